import {describe, expect, it} from 'vitest';
import {needsStatusChangeConfirmation, toStatusKey} from './statusRules.ts';

describe('toStatusKey', () => {
  it.each([
    [true, 'true'],
    ['true', 'true'],
    [undefined, 'N/A'],
    [null, 'N/A'],
    ['', 'N/A'],
    ['N/A', 'N/A'],
    ['LIM', 'LIM'],
    ['C2', 'C2'],
    [false, 'false'],
    [3, '3'],
  ])('%j reads as %s', (value, key) => expect(toStatusKey(value)).toBe(key));

  it.each([
    ['a coded value with the guard on', 'C2', true, true],
    ['a coded value with the guard off', 'C2', false, false],
    ['a limitation with the guard on', 'LIM', true, false],
    ['satisfactory with the guard on', true, true, false],
    ['nothing with the guard on', undefined, true, false],
  ])('confirmation for %s: %s', (_name, value, guard, want) => expect(needsStatusChangeConfirmation(value, guard)).toBe(want));
});
