import {describe, expect, it} from 'vitest';
import {photoAttentionNeeded, photoCountLabel, photoExplanation} from './PhotoSyncStatus.tsx';
import {MSG} from './photoPass.ts';

const item = (over: object = {}) => ({localId: 'p', observationId: 'o1', reportId: 'r1', timestamp: 1, ...over});
const attention = item({state: 'needs-attention', lastError: MSG.linkNeedsAttention});

describe('photo status pill', () => {
  it('shows only when photos are counted and something needs the user, not while uploads merely wait', () => {
    const cases: [number, object[], string | null, boolean, boolean][] = [
      [0, [attention], 'Photo upload timed out. It will retry when the connection is stable.', false, false],
      [1, [attention], null, true, true],
      [1, [item()], MSG.needsAttention, true, true],
      [1, [item()], MSG.linkSaving, false, false],
      [1, [item()], MSG.timedOut, false, false],
      [1, [item()], MSG.rejectedAfterRenew, false, true],
      [1, [item()], MSG.rejectedAfterRenew, true, false],
    ];
    for (const [count, items, message, syncing, shown] of cases) {
      expect(photoAttentionNeeded(count, items as never, message, syncing), `${count} ${message} ${syncing}`).toBe(shown);
    }
    expect([photoCountLabel(1), photoCountLabel(3)]).toEqual(['1 photo needs attention', '3 photos need attention']);
  });

  it('explains what to do, restore first', () => {
    expect(photoExplanation([attention], null)).toBe('Restore saved photos below to link them to their observation and resume uploading.');
    expect(photoExplanation([item({state: 'needs-attention', lastError: MSG.fileGone})], null)).toMatch(/^Retry photo sync to check these photos/);
    expect(photoExplanation([item({state: 'needs-attention', targetType: 'pat-asset'})], null)).toMatch(/^Open the affected observation below/);
    expect(photoExplanation([item()], MSG.sessionExpired)).toBe('Sign in again to upload these photos. They remain saved on this device.');
    expect(photoExplanation([item()], 'Photo attach failed (HTTP 500)')).toBe(
      'These photos could not upload. Retry, or open the affected certificate to review them.',
    );
  });
});
