/**
 * Calls `callback` whenever the app returns to the foreground. Only the mobile
 * shell has such a lifecycle, and this build never runs inside it: in the
 * desktop shell and the browser there is nothing to follow (focus and
 * visibility events cover those hosts).
 */
export function onAppResume(_callback: () => void): () => void {
  return () => {};
}
