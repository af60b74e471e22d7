// The lock endpoint checks an EICR's required details with the same rule the
// editor applies; this proves the rule loads and answers under plain Node.
import {describe, expect, it} from 'vitest';
import {getMissingEicrRequiredDetails} from '../../web/domain/officeRules.ts';
import {COMPLETE_EICR} from './eicrFixture.ts';

describe('EICR required details in Node', () => {
  it('names what a bare report lacks and passes a complete one', () => {
    expect(typeof window).toBe('undefined');
    expect(getMissingEicrRequiredDetails({}).map((d) => d.id)).toHaveLength(12);
    expect(getMissingEicrRequiredDetails(COMPLETE_EICR)).toEqual([]);
  });
});
