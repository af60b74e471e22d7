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
export const API_BASE_URL: string = (import.meta.env.VITE_API_BASE_URL || pageOrigin() || import.meta.env.VITE_DESKTOP_API_BASE_URL || DEFAULT_API).replace(
  /\/+$/,
  '',
);

/**
 * The page names its sync server in a meta tag. The build writes the address it
 * was built for; the API server rewrites it when it serves the page to a
 * browser, so one build works against a sync server on another port. The
 * desktop shell serves its embedded page unchanged.
 */
function pageSyncUrl(): string | null {
  if (typeof document === 'undefined') return null;
  const content = document.querySelector('meta[name="kelvanor-sync-url"]')?.getAttribute('content')?.trim();
  return content && /^https?:\/\//.test(content) ? content : null;
}

export const SYNC_SERVER_URL: string = (pageSyncUrl() || import.meta.env.VITE_SYNC_SERVER_URL || DEFAULT_SYNC).replace(/\/+$/, '');

/** The map search a site visit's "Map" button opens, with the address as its q parameter. */
export const MAP_SEARCH_URL: string = (import.meta.env.VITE_MAP_SEARCH_URL || 'https://www.google.com/maps').replace(/\/+$/, '');

/** Whether the solar array test report is offered; off unless the build turns it on. */
export const SOLAR_ARRAY_TEST_ENABLED: boolean = import.meta.env.VITE_SOLAR_ARRAY_TEST_ENABLED === 'true';
