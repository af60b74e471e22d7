import {describe, expect, it} from 'vitest';
import {eicWorkType} from './workType.ts';

describe('eicWorkType', () => {
  it.each([
    [{addition: true, alteration: true}, 'addition'],
    [{new: true, replacementDistributionBoard: true}, 'new'],
    [{alteration: true, replacementDistributionBoard: true}, 'alteration'],
    [{replacementDistributionBoard: true}, 'replacementDistributionBoard'],
    [{new: false, addition: 'true'}, undefined],
    [{}, undefined],
    [null, undefined],
  ])('%o gives %s', (installationType, expected) => {
    expect(eicWorkType({part2_work_details: {installationType}})).toBe(expected);
  });

  it('has none for a record without Part 2', () => {
    expect(eicWorkType({})).toBeUndefined();
    expect(eicWorkType(null)).toBeUndefined();
  });
});
