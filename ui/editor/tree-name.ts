// The tree's name from the route parameter of "/tree/:id". The router has already decoded the path
// with decodeURI, which keeps the escapes of reserved characters ("%23" for "#", "%3F" for "?",
// "%2F" for "/"); tree links escape the name so that one decodeURIComponent of what the router
// leaves gives the exact name back. A parameter that is no valid escape (typed by hand) is used as
// it stands.

export function treeNameFromParameter(parameter: string): string {
  try {
    return decodeURIComponent(parameter);
  } catch {
    return parameter;
  }
}
