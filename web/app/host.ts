/** Which host the web app runs in; the desktop shell marks itself before any page script. */
export type HostKind = 'desktop-shell' | 'browser';

export function detectHost(win: {__KELVANOR_SHELL__?: unknown} = globalThis as never): HostKind {
  return win.__KELVANOR_SHELL__ === true ? 'desktop-shell' : 'browser';
}
