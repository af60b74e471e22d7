import {describe, expect, it} from 'vitest';
import {applySplice, spliceBetween} from './textSplice.ts';

const long = (n: number, c = 'a') => c.repeat(n);

describe('text splices', () => {
  it.each([
    ['a character typed in the middle', '{"a":"Fai","b":1}', '{"a":"Fair","b":1}'],
    ['a character deleted', '{"a":"Fair","b":1}', '{"a":"Fai","b":1}'],
    ['a change at the start', 'xbc', 'ybc'],
    ['a change at the end', 'abc', 'abd'],
    ['from empty', '', 'abc'],
    ['to empty', 'abc', ''],
    ['a repeated character added, where prefix and suffix overlap', 'aaaa', 'aaaaa'],
    ['a repeated character removed', 'aaaaa', 'aaaa'],
    ['two changes far apart', `x${long(10_000)}y`, `X${long(10_000)}Y`],
    ['an edit past a whole block', `${long(9_000)}q${long(9_000, 'b')}`, `${long(9_000)}Q!${long(9_000, 'b')}`],
    ['an edit at a block boundary', `${long(4096)}${long(4096, 'b')}`, `${long(4096)}c${long(4096, 'b')}`],
  ])('turns one text into the other: %s', (_name, from, to) => {
    const splice = spliceBetween(from, to)!;
    expect(applySplice(from, splice)).toBe(to);
    expect(splice.insert.length).toBeLessThanOrEqual(to.length);
  });

  it('keeps a keystroke small in a large text', () => {
    const from = `{"head":"${long(50_000)}","field":"Fai","tail":"${long(50_000, 'z')}"}`;
    const splice = spliceBetween(from, from.replace('"Fai"', '"Fair"'))!;
    expect(splice).toMatchObject({remove: 0, insert: 'r'});
  });

  it('gives nothing for the same text, and refuses a splice that does not fit', () => {
    expect(spliceBetween('same', 'same')).toBeNull();
    const splice = spliceBetween('abcdef', 'abXdef')!;
    expect(applySplice('abcdefg', splice)).toBeNull();
    expect(applySplice('ab', splice)).toBeNull();
  });
});
