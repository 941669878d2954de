// Both halves of a tree link: the route that opens a tree, and the tree's name read back from that
// route. The router decodes a path with decodeURI before matching, which keeps the escapes of
// reserved characters ("%23" for "#", "%3F" for "?", "%2F" for "/") and turns "%25" into "%". The
// link therefore escapes the name as a component after doubling every "%" of it: the router's
// decoding then leaves a text that one decodeURIComponent turns back into the exact name (as the
// tree page does), and plain names (letters, digits, spaces) come out of the router as they are.

/** The path that opens the tree named `name`. */
export function treePath(name: string): string {
  try {
    return `/tree/${encodeURIComponent(name.replaceAll("%", "%25"))}`;
  } catch {
    // A name with a lone surrogate cannot be escaped; it is joined as it stands.
    return `/tree/${name}`;
  }
}

/** `path` as the router sees it: decoded with decodeURI, or left whole when that fails. */
export function routerPath(path: string): string {
  try {
    return path.includes("%") ? decodeURI(path) : path;
  } catch {
    return path;
  }
}

/**
 * The tree's name from the route parameter of "/tree/:id", as the router leaves it. A parameter
 * that is no valid escape (typed by hand) is used as it stands.
 */
export function treeNameFromParameter(parameter: string): string {
  try {
    return decodeURIComponent(parameter);
  } catch {
    return parameter;
  }
}
