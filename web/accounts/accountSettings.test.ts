import {describe, expect, it} from 'vitest';
import {deviceLabel, readSessionList, sessionStart, signatureFileRefusal} from './accountSettings.ts';

describe('account settings helpers', () => {
  it.each([
    [null, 'Unknown device'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) Mobile/15E148', 'Mobile phone'],
    ['Mozilla/5.0 (Linux; Android 14) Mobile Safari', 'Mobile phone'],
    ['Mozilla/5.0 (Linux; Android 14) Safari', 'Tablet'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', 'Tablet'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Computer'],
    ['curl/8.0', 'Browser session'],
  ])('labels %s as %s', (agent, label) => {
    expect(deviceLabel(agent)).toBe(label);
  });

  it('reads a start time in British English, and "Unknown" for a missing or broken one', () => {
    expect(sessionStart('2026-03-05T09:07:00Z')).toMatch(/05 Mar.*\d{2}:07/);
    expect(sessionStart('not a date')).toBe('Unknown');
    expect(sessionStart(null)).toBe('Unknown');
  });

  it('defaults a thin session answer', () => {
    expect(readSessionList({})).toEqual({sessions: [], maxActiveSessions: 2});
  });

  it.each([
    [{type: 'image/jpeg', size: 12 * 1024 * 1024}, 'Image is too large'],
    [{type: 'image/webp', size: 9 * 1024 * 1024}, null],
    [{type: 'image/gif', size: 10}, 'Unsupported image'],
  ])('signature file %o', (file, title) => {
    expect(signatureFileRefusal(file)?.[0] ?? null).toBe(title);
  });
});
