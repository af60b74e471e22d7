import {describe, expect, it} from 'vitest';
import {
  ALL_FILTER_VALUE,
  countSummaryItems,
  effectiveFilter,
  filterObservations,
  fitText,
  fittedLength,
  groupObservations,
  locationOptions,
  severityOptions,
  UNASSIGNED_LOCATION,
} from './observationListRules.ts';

const obs = (id: string, code: string | undefined, locationReference?: string) => ({id, code, locationReference});

describe('grouped list order', () => {
  const list = [
    obs('a', 'FI', 'Loft'),
    obs('b', 'ZZ'),
    obs('c', 'C3', 'kitchen'),
    obs('d', ' c1 ', 'Bedroom 10'),
    obs('e', '', 'Bedroom 2'),
    obs('f', 'C2'),
    obs('g', 'N/A', 'Kitchen'),
    obs('h', 'AB'),
    obs('i', 'C1', '  '),
  ];
  it('by severity: C1, C2, C3, FI, N/A (blank with it), then unknown codes alphabetically, stable within a code', () => {
    expect(groupObservations(list, 'severity').map((o) => o.id)).toEqual(['d', 'i', 'f', 'c', 'a', 'e', 'g', 'h', 'b']);
  });
  it('by location: numeric, case-blind, stable, and observations without a location last', () => {
    expect(groupObservations(list, 'location').map((o) => o.id)).toEqual(['e', 'd', 'c', 'g', 'a', 'b', 'f', 'h', 'i']);
  });
  it('ungrouped keeps the given order', () => {
    expect(groupObservations(list, null).map((o) => o.id)).toEqual(list.map((o) => o.id));
  });
});

describe('filter options and effective filters', () => {
  const list = [obs('1', 'C2', 'Kitchen'), obs('2', 'C3', 'kitchen '), obs('3', 'XX'), obs('4', 'c3', 'Garage 10'), obs('5', 'C1', 'Garage 9')];
  it('shares one location option between spellings, labelled as first met, with "No location" last', () => {
    expect(locationOptions(list)).toEqual([
      {value: 'location:garage 9', label: 'Garage 9'},
      {value: 'location:garage 10', label: 'Garage 10'},
      {value: 'location:kitchen', label: 'Kitchen'},
      {value: UNASSIGNED_LOCATION, label: 'No location'},
    ]);
  });
  it('labels severities by code and puts unknown codes last', () => {
    expect(severityOptions(list).map((o) => o.label)).toEqual(['Critical (C1)', 'Urgent (C2)', 'Improvements (C3)', 'XX']);
  });
  it('falls back to all when the filters are hidden or the value has no observation left', () => {
    const options = locationOptions(list);
    expect(effectiveFilter('location:kitchen', options, true)).toBe('location:kitchen');
    expect(effectiveFilter('location:kitchen', options, false)).toBe(ALL_FILTER_VALUE);
    expect(effectiveFilter('location:loft', options, true)).toBe(ALL_FILTER_VALUE);
    expect(filterObservations(list, 'location:kitchen', 'C3', true).map((o) => o.id)).toEqual(['2']);
    expect(filterObservations(list, 'location:kitchen', 'C3', false)).toHaveLength(5);
  });
});

describe('summary boxes and fitted text', () => {
  it.each([
    ['1, 4, ', 2],
    ['', 0],
    [undefined, 0],
    ['3', 1],
    [' , ,7', 1],
  ])('%j holds %i items', (items, n) => {
    expect(countSummaryItems(items)).toBe(n);
  });
  it.each([
    [null, 100],
    [700, 97],
    [210, 27],
    [143, 20],
    [0, 20],
  ])('width %s fits %i characters', (width, n) => {
    expect(fittedLength(width)).toBe(n);
  });
  it('cuts only longer text and marks the cut', () => {
    expect(fitText('abcdef', 3)).toBe('abc...');
    expect(fitText('abc', 3)).toBe('abc');
    expect(fittedLength(100, 5, 10, 0)).toBe(20);
  });
});
