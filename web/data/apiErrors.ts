/** Turns error answers of the REST API into the messages that screens show. */

export const INVALID_EMAIL_MESSAGE = 'Enter a valid email address.';

/** A failed or expired MFA challenge: the sign-in page starts again from the form. */
export class MfaChallengeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'MfaChallengeError';
  }
}

function endsInEmail(item: unknown): boolean {
  if (typeof item !== 'object' || item === null) return false;
  const loc = (item as {loc?: unknown}).loc;
  return Array.isArray(loc) && loc.length > 0 && loc[loc.length - 1] === 'email';
}

export async function readApiErrorMessage(response: Response, fallback: string): Promise<string> {
  // Server errors never show the server's own text.
  if (response.status >= 500) return fallback;
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  const detail = typeof body === 'object' && body !== null ? (body as {detail?: unknown}).detail : undefined;
  if (response.status === 422 && Array.isArray(detail) && detail.some(endsInEmail)) return INVALID_EMAIL_MESSAGE;
  if (typeof detail !== 'string') return fallback;
  const text = detail.trim();
  return !text || text.includes('[object Object]') ? fallback : text;
}

export async function readAuthError(response: Response, fallback: string): Promise<Error> {
  const message = await readApiErrorMessage(response, fallback);
  return response.status === 401 || response.status === 409 ? new MfaChallengeError(message) : new Error(message);
}
