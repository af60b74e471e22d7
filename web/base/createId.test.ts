import {afterEach, describe, expect, it, vi} from 'vitest';
import {createId} from './createId.ts';

describe('createId', () => {
  afterEach(() => vi.restoreAllMocks());

  it('gives 21 URL-safe characters, different each time', () => {
    const ids = new Set(Array.from({length: 200}, createId));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^[A-Za-z0-9_-]{21}$/);
  });

  it('maps every byte value onto the alphabet evenly (each character from exactly four byte values)', () => {
    const seen = new Map<string, number>();
    let next = 0;
    vi.spyOn(crypto, 'getRandomValues').mockImplementation(<T extends ArrayBufferView | null>(array: T): T => {
      const bytes = array as unknown as Uint8Array;
      for (let i = 0; i < bytes.length; i++) bytes[i] = next++ % 256;
      return array;
    });
    for (let round = 0; round < 256; round++) {
      for (const ch of createId()) seen.set(ch, (seen.get(ch) ?? 0) + 1);
    }
    expect(seen.size).toBe(64);
    expect(new Set(seen.values())).toEqual(new Set([84]));
  });
});
