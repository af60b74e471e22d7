/** The access token's claims, read without checking the signature: the server checks it. */
export interface AccessTokenClaims {
  sub: string;
  name: string;
  role: string | null;
  companyId: string | null;
  position: string | null;
  mfaEnabled: boolean;
  companyRequiresMfa: boolean;
  exp: number;
}

export interface SessionUser {
  id: string;
  name: string;
  role: string | null;
  companyId: string | null;
  position: string | null;
  mfaEnabled: boolean;
  companyRequiresMfa: boolean;
}

function base64UrlDecode(part: string): string {
  const padded = part
    .replace(/-/g, '+')
    .replace(/_/g, '/')
    .padEnd(Math.ceil(part.length / 4) * 4, '=');
  const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}

/** A non-empty text, else null: how claims and stored profiles carry an absent value. */
export const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The claims of a token, or null when it is not a readable JWT with a subject. */
export function decodeAccessToken(token: string | null | undefined): AccessTokenClaims | null {
  if (!token) return null;
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  let payload: unknown;
  try {
    payload = JSON.parse(base64UrlDecode(parts[1]!));
  } catch {
    return null;
  }
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.sub !== 'string' || !p.sub) return null;
  return {
    sub: p.sub,
    name: typeof p.name === 'string' ? p.name : '',
    role: textOrNull(p.role),
    companyId: textOrNull(p.companyId),
    position: textOrNull(p.position),
    mfaEnabled: p.mfaEnabled === true,
    companyRequiresMfa: p.companyRequiresMfa === true,
    exp: typeof p.exp === 'number' ? p.exp : Number.NaN,
  };
}

export function sessionUserFromClaims(claims: AccessTokenClaims): SessionUser {
  return {
    id: claims.sub,
    name: claims.name,
    role: claims.role,
    companyId: claims.companyId,
    position: claims.position,
    mfaEnabled: claims.mfaEnabled,
    companyRequiresMfa: claims.companyRequiresMfa,
  };
}
