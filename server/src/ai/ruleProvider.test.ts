import {describe, expect, it} from 'vitest';
import rawTable from './observationRules.json' with {type: 'json'};
import {answerableItems} from './builderLines.ts';
import {compileRuleTable, locationOf, tidyNote} from './ruleProvider.ts';

describe('the observation rule table', () => {
  it('names only answerable schedule items, never a subheading or a plain reference', () => {
    const items = answerableItems();
    for (const rule of rawTable.rules) {
      if (rule.itemId !== 'manual') expect(items.has(rule.itemId), rule.itemId).toBe(true);
    }
    expect(items.has('finalCircuits.rcdProtection')).toBe(false);
    expect(items.has('4.13')).toBe(false);
    expect(items.size).toBe(140);
  });

  it('refuses a table that names an item the schedule does not answer', () => {
    const broken = {...rawTable, rules: [{match: [['socket']], code: 'C2', itemId: 'finalCircuits.rcdProtection'}]};
    expect(() => compileRuleTable(broken)).toThrow(/not an answerable schedule item/);
  });

  it.each([
    ['socket in bedroom 2 cracked', 'Bedroom 2'],
    ['Bedroom socket and kitchen light', 'Bedroom'],
    ['loose lid on the fuseboard', 'Consumer unit'],
    ['nothing here', undefined],
  ])('finds the location of %j', (note, location) => {
    expect(locationOf(compileRuleTable(rawTable), note)).toBe(location);
  });

  it('tidies a note into a comment', () => {
    expect(tidyNote('  kitchen   socket cracked.  ')).toBe('Kitchen socket cracked');
  });
});
