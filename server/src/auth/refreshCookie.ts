import type {FastifyReply, FastifyRequest} from 'fastify';

export const REFRESH_COOKIE_NAME = 'kelvanor_refresh';
/** Only the refresh and logout calls need it. */
const COOKIE_PATH = '/api';
export const REFRESH_SESSION_LIFETIME_S = 30 * 24 * 60 * 60;

/** "auto": Secure exactly when the API itself is reached over HTTPS. */
export type CookieSecureSetting = 'auto' | 'always' | 'never';

export interface CookieAttributes {
  sameSite: 'Lax' | 'None';
  secure: boolean;
}

function hostnameOf(hostHeader: string | undefined): string | null {
  if (!hostHeader) return null;
  try {
    return new URL(`http://${hostHeader}`).hostname;
  } catch {
    return null;
  }
}

/**
 * Whether the page that sent the request belongs to another site than the API.
 * The desktop shell's own scheme is always another site; for http(s) pages the
 * host decides (ports do not make another site).
 */
export function isCrossSiteOrigin(origin: string | undefined, hostHeader: string | undefined): boolean {
  if (!origin) return false;
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    return true;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return true;
  return url.hostname !== hostnameOf(hostHeader);
}

/**
 * Whether the page that sent the request is the API's own origin (host and
 * port; the scheme is left out, as a proxy in front may end TLS). Another port
 * of the same host is the same site for cookies but not the same origin.
 */
export function isOwnOrigin(origin: string, hostHeader: string | undefined): boolean {
  if (!hostHeader) return false;
  try {
    const url = new URL(origin);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
    // Read the Host header under the page's scheme, so default ports compare equal.
    return url.host === new URL(`${url.protocol}//${hostHeader}`).host;
  } catch {
    return false;
  }
}

/**
 * A cross-site page (the desktop shell) only gets the cookie back with
 * SameSite=None. Over HTTPS that goes with Secure. Over plain-http loopback
 * Secure would make WebKitGTK drop the cookie, so it is left off there; a
 * same-site browser page gets the stricter Lax.
 */
export function refreshCookieAttributes(request: Pick<FastifyRequest, 'headers' | 'protocol'>, setting: CookieSecureSetting): CookieAttributes {
  const secure = setting === 'always' || (setting === 'auto' && request.protocol === 'https');
  const crossSite = isCrossSiteOrigin(request.headers.origin, request.headers.host);
  return {sameSite: crossSite ? 'None' : 'Lax', secure};
}

function serialise(value: string, maxAge: number, attrs: CookieAttributes): string {
  const parts = [`${REFRESH_COOKIE_NAME}=${value}`, `Path=${COOKIE_PATH}`, `Max-Age=${maxAge}`, 'HttpOnly', `SameSite=${attrs.sameSite}`];
  if (attrs.secure) parts.push('Secure');
  return parts.join('; ');
}

export function setRefreshCookie(request: FastifyRequest, reply: FastifyReply, value: string, setting: CookieSecureSetting): void {
  reply.header('Set-Cookie', serialise(value, REFRESH_SESSION_LIFETIME_S, refreshCookieAttributes(request, setting)));
}

export function clearRefreshCookie(request: FastifyRequest, reply: FastifyReply, setting: CookieSecureSetting): void {
  reply.header('Set-Cookie', serialise('', 0, refreshCookieAttributes(request, setting)));
}

export function readRefreshCookie(request: Pick<FastifyRequest, 'headers'>): string | null {
  const header = request.headers.cookie;
  if (!header) return null;
  for (const part of header.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === REFRESH_COOKIE_NAME) {
      const value = part.slice(eq + 1).trim();
      return value || null;
    }
  }
  return null;
}
