// The path of a tree's page, and the way back from the route parameter to the tree's name.
//
// The router decodes the whole path with decodeURI before matching: that turns "%25" into "%" but
// leaves the escapes of reserved characters ("%23", "%3F", "%2F", ...) as they are. A link made of
// encodeURIComponent(name) alone would therefore lose the difference between a "%" in the name and
// an escape. The link escapes the "%" of every escape once more, so that after the router's
// decoding exactly encodeURIComponent(name) remains, which the tree page decodes.

export function treeLink(name: string): string {
  return `/tree/${encodeURIComponent(name).replace(/%25/g, "%2525")}`;
}

/** The tree's name for the router's `id` parameter; a parameter that is no valid escape stays as it is. */
export function treeNameFromParameter(parameter: string): string {
  try {
    return decodeURIComponent(parameter);
  } catch {
    return parameter;
  }
}
