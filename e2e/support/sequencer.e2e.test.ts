import {describe, expect, it} from 'vitest';
import {shardByTime, type TimedFile} from './sequencer.ts';

const files: TimedFile[] = [
  {path: 'a.ts', seconds: 300},
  {path: 'b.ts', seconds: 200},
  {path: 'c.ts', seconds: 200},
  {path: 'd.ts', seconds: 100},
  {path: 'e.ts', seconds: 90},
  {path: 'f.ts', seconds: 10},
  {path: 'g.ts', seconds: 10},
];

describe('browser test shards', () => {
  it.each([1, 2, 3, 4])('every file runs in exactly one of %i shards, longest first in each', (count) => {
    const shards = Array.from({length: count}, (_, i) => shardByTime(files, i + 1, count));
    expect(
      shards
        .flat()
        .map((f) => f.path)
        .sort(),
    ).toEqual(files.map((f) => f.path));
    for (const shard of shards) expect(shard.map((f) => f.seconds)).toEqual([...shard.map((f) => f.seconds)].sort((x, y) => y - x));
  });

  it('balances the work and gives the same answer for files listed in any order', () => {
    const totals = [1, 2, 3].map((i) => shardByTime(files, i, 3).reduce((sum, f) => sum + f.seconds, 0));
    // Dealt longest first: a+g 310, b+d 300, c+e+f 300; a hash split could put a, b and c together.
    expect(totals).toEqual([310, 300, 300]);
    expect(shardByTime([...files].reverse(), 2, 3)).toEqual(shardByTime(files, 2, 3));
  });
});
