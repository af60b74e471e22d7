import {describe, expect, it} from 'vitest';
import {fuzzyFilter, fuzzyMatchScore} from './fuzzy-search.ts';

describe('fuzzyMatchScore', () => {
  it.each([
    {query: 'smith', text: 'Smith', score: 1},
    {query: ' SMITH ', text: 'smith', score: 1},
    {query: 'smi', text: 'Smith', score: 0.9 + (0.09 * 3) / 5},
    {query: "o'neil", text: 'ONeil Electrical', score: 0.8 + (0.09 * 5) / 15},
    {query: 'main board', text: 'Board - Main', score: 0.79},
    {query: 'main garage', text: 'Board - Main', score: 0},
    {query: '...', text: 'Anything', score: 0.8 + 0 / 8},
    {query: '', text: 'Smith', score: 0},
    {query: 'smith', text: '', score: 0},
    {query: 'xyz', text: 'Smith', score: 0},
  ])('$query against $text scores $score', ({query, text, score}) => {
    expect(fuzzyMatchScore(query, text)).toBeCloseTo(score, 10);
  });

  it('keeps its tiers apart', () => {
    expect(fuzzyMatchScore('a', 'a'.repeat(1000))).toBeGreaterThanOrEqual(0.9);
    expect(fuzzyMatchScore('ab', 'a-b' + 'c'.repeat(1000))).toBeGreaterThanOrEqual(0.8);
    expect(fuzzyMatchScore('ab', 'a-b' + 'c'.repeat(1000))).toBeLessThan(0.9);
  });
});

describe('fuzzyFilter', () => {
  const clients = [
    {name: 'Board - Main', town: 'Leeds'},
    {name: 'Smithson Ltd', town: ''},
    {name: 'Smith', town: 'York'},
    {name: 'Jones', town: 'Smithfield'},
    {name: 'Nobody', town: 'Hull'},
  ];
  const fields = (client: (typeof clients)[number]) => [client.name, client.town];

  it('returns the list unchanged for a blank query', () => {
    const result = fuzzyFilter(clients, '  ', fields);
    expect(result).toEqual(clients);
    expect(result).not.toBe(clients);
  });

  it('keeps matches best first and ties in input order', () => {
    const names = fuzzyFilter(clients, 'smith', fields).map((c) => c.name);
    // Smith (1), Jones via Smithfield (0.95), Smithson Ltd (0.9 + 0.09 × 5/12 ≈ 0.9375).
    expect(names).toEqual(['Smith', 'Jones', 'Smithson Ltd']);
    const tied = fuzzyFilter([{n: 'b x'}, {n: 'a x'}], 'x', (item) => [item.n]);
    expect(tied.map((item) => item.n)).toEqual(['b x', 'a x']);
  });

  it('applies the threshold and drops items without fields', () => {
    expect(fuzzyFilter(clients, 'main board', fields, 0.79).map((c) => c.name)).toEqual(['Board - Main']);
    expect(fuzzyFilter(clients, 'main board', fields, 0.8)).toEqual([]);
    expect(fuzzyFilter([{f: [] as string[]}], 'x', (item) => item.f, 0)).toEqual([]);
  });
});
