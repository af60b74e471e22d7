/** The running web app's version; equal to "/version.json" and to the shell's version. */
export const RUNNING_APP_VERSION: string = __KELVANOR_VERSION__;

const DEFAULT_API = 'http://127.0.0.1:8000';
const DEFAULT_SYNC = 'http://127.0.0.1:8765';

function pageOrigin(): string | null {
  if (typeof location === 'undefined') return null;
  return location.protocol === 'http:' || location.protocol === 'https:' ? location.origin : null;
}

/**
 * The REST API's base address. A build setting wins; otherwise a page served
 * over http(s) by the API server talks to its own origin, and the desktop
 * shell (its own application origin) talks to the API address it was built
 * for, by default the local API server.
 */
export const API_BASE_URL: string = (
  import.meta.env.VITE_API_BASE_URL ||
  pageOrigin() ||
  import.meta.env.VITE_DESKTOP_API_BASE_URL ||
  DEFAULT_API
).replace(/\/+$/, '');

export const SYNC_SERVER_URL: string = (import.meta.env.VITE_SYNC_SERVER_URL || DEFAULT_SYNC).replace(/\/+$/, '');
