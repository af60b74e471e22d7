import {jwtVerify, SignJWT, errors as joseErrors} from 'jose';

/** What the access token says about the member; the sync context is derived from it. */
export interface AccessClaims {
  sub: string;
  name: string;
  role: string | null;
  companyId: string | null;
  position?: string | null;
  mfaEnabled?: boolean;
  companyRequiresMfa?: boolean;
  /** The refresh session the token was issued for, so sign-out can end it. */
  sid?: string;
}

export const ACCESS_TOKEN_ISSUER = 'kelvanor-api';
export const ACCESS_TOKEN_AUDIENCE = 'kelvanor';
/** Well above the client's ten-minute refresh margin. */
export const ACCESS_TOKEN_LIFETIME_S = 60 * 60;

export class TokenService {
  private readonly key: Uint8Array;

  constructor(secret: string) {
    this.key = new TextEncoder().encode(secret);
  }

  async sign(claims: AccessClaims, lifetimeSeconds = ACCESS_TOKEN_LIFETIME_S): Promise<string> {
    const {sub, ...rest} = claims;
    return new SignJWT({...rest})
      .setProtectedHeader({alg: 'HS256', typ: 'JWT'})
      .setSubject(sub)
      .setIssuer(ACCESS_TOKEN_ISSUER)
      .setAudience(ACCESS_TOKEN_AUDIENCE)
      .setIssuedAt()
      .setExpirationTime(Math.floor(Date.now() / 1000) + lifetimeSeconds)
      .sign(this.key);
  }

  /** Returns the claims of a valid token, or null for a missing, expired or tampered one. */
  async verify(token: string | undefined | null): Promise<(AccessClaims & {exp: number}) | null> {
    if (!token) return null;
    try {
      const {payload} = await jwtVerify(token, this.key, {
        algorithms: ['HS256'],
        issuer: ACCESS_TOKEN_ISSUER,
        audience: ACCESS_TOKEN_AUDIENCE,
      });
      if (typeof payload.sub !== 'string' || !payload.sub) return null;
      return {
        sub: payload.sub,
        name: typeof payload.name === 'string' ? payload.name : '',
        role: typeof payload.role === 'string' ? payload.role : null,
        companyId: typeof payload.companyId === 'string' ? payload.companyId : null,
        position: typeof payload.position === 'string' ? payload.position : null,
        mfaEnabled: payload.mfaEnabled === true,
        companyRequiresMfa: payload.companyRequiresMfa === true,
        ...(typeof payload.sid === 'string' ? {sid: payload.sid} : {}),
        exp: payload.exp ?? 0,
      };
    } catch (error) {
      if (error instanceof joseErrors.JOSEError) return null;
      throw error;
    }
  }
}

export function bearerToken(header: string | undefined): string | null {
  if (!header) return null;
  const match = /^Bearer\s+(\S+)$/i.exec(header.trim());
  return match ? match[1]! : null;
}
