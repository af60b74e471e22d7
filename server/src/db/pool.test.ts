import {describe, expect, it} from 'vitest';
import {isConnectionLoss, reconnectBackoffSeconds} from './pool.ts';

describe('reconnectBackoffSeconds', () => {
  it('stays within a second however many attempts failed, and starts short', () => {
    for (const retries of [0, 1, 5, 10, 40, 1_000]) {
      const wait = reconnectBackoffSeconds(retries);
      expect(wait).toBeGreaterThan(0);
      expect(wait).toBeLessThanOrEqual(1);
    }
    expect(reconnectBackoffSeconds(0)).toBeLessThanOrEqual(0.05);
  });
});

describe('isConnectionLoss', () => {
  it.each([
    ['the driver saw the socket close', {code: 'CONNECTION_CLOSED'}, true],
    ['the database refused the connection', {code: 'ECONNREFUSED'}, true],
    ['the backend was terminated', {code: '57P01'}, true],
    ['the database is starting up', {code: '57P03'}, true],
    ['a connection failure class error', {code: '08006'}, true],
    ['a protocol violation leaves the connection usable', {code: '08P01'}, false],
    ['a statement timeout leaves the connection usable', {code: '57014'}, false],
    ['a unique violation', {code: '23505'}, false],
    ['no code at all', new Error('boom'), false],
    ['not an error', null, false],
  ])('%s', (_case, error, lost) => {
    expect(isConnectionLoss(error)).toBe(lost);
  });
});
