import {describe, expect, it} from 'vitest';
import {INVALID_EMAIL_MESSAGE, MfaChallengeError, readApiErrorMessage, readAuthError} from './apiErrors.ts';

const answer = (status: number, body: unknown) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), {status, headers: {'Content-Type': 'application/json'}});

describe('readApiErrorMessage', () => {
  it.each([
    ['a 422 whose loc ends in email', answer(422, {detail: [{loc: ['body', 'email'], msg: 'bad'}]}), INVALID_EMAIL_MESSAGE],
    ['a 422 on another field', answer(422, {detail: [{loc: ['body', 'password'], msg: 'bad'}]}), 'Fallback'],
    ['a text detail with blanks', answer(400, {detail: '  Email not verified  '}), 'Email not verified'],
    ['an object detail', answer(400, {detail: {code: 1}}), 'Fallback'],
    ['an empty detail', answer(400, {detail: '   '}), 'Fallback'],
    ['an "[object Object]" detail', answer(400, {detail: 'Error: [object Object]'}), 'Fallback'],
    ['a 502 with a JSON detail', answer(502, {detail: 'upstream exploded at 10.0.0.3'}), 'Fallback'],
    ['a body that is not JSON', answer(400, '<html>'), 'Fallback'],
  ])('reads %s', async (_label, response, expected) => {
    expect(await readApiErrorMessage(response, 'Fallback')).toBe(expected);
  });
});

describe('readAuthError', () => {
  it.each([
    [401, true],
    [409, true],
    [400, false],
  ])('a %i answer is a challenge error: %s', async (status, isChallenge) => {
    const error = await readAuthError(answer(status, {detail: 'Nope'}), 'MFA verification failed');
    expect(error).toBeInstanceOf(Error);
    expect(error instanceof MfaChallengeError).toBe(isChallenge);
    expect(error.message).toBe('Nope');
  });
});
