import {describe, expect, it} from 'vitest';
import {loggedPath} from './logger.ts';

describe('logged request paths', () => {
  it.each([
    ['/api/verify-email?token=secret', '/api/verify-email'],
    ['/api/assets/upload/capability-token', '/api/assets/upload/[redacted]'],
    ['/api/assets/co-1/logo-a.png', '/api/assets/co-1/logo-a.png'],
    ['/api/places/details/ChIJ-place?sessionToken=t', '/api/places/details/[redacted]'],
  ])('%s is logged as %s', (url, path) => {
    expect(loggedPath(url)).toBe(path);
  });
});
