import {describe, expect, it} from 'vitest';
import {deriveTwinEarthConductorSizes, deviceAliasToStandard} from './circuitEntry.ts';
import {circuitColumnIndex, circuitGridColumnWidths, CIRCUIT_GRID_COLUMNS, CIRCUIT_GRID_NESTED_HEADERS} from './circuitGridColumns.ts';
import {CIRCUIT_FIELDS, CIRCUIT_TEST_FIELDS} from '../data/boardRecords.ts';
import {formatSystemTypeCode, getEarthingFamily, getSystemTypeCode} from './earthingSystem.ts';

describe('deriveTwinEarthConductorSizes', () => {
  it.each([
    ['2.5 over an existing cpc', {referenceMethod: '101', conductorLiveCsa: '2.5', conductorCpcCsa: '4.0'}, ['conductorLiveCsa'], {conductorCpcCsa: '1.5'}],
    ['2x4 counted', {referenceMethod: '101', conductorLiveCsa: '2x4'}, ['conductorLiveCsa'], {conductorLiveCsa: '2x4.0', conductorCpcCsa: '2x1.5'}],
    [
      '2X2.50 upper-case count',
      {referenceMethod: ' 102 ', conductorLiveCsa: '2X2.50'},
      ['conductorLiveCsa'],
      {conductorLiveCsa: '2x2.5', conductorCpcCsa: '2x1.5'},
    ],
    ['1 gains .0', {referenceMethod: '101', conductorLiveCsa: '1'}, ['conductorLiveCsa'], {conductorLiveCsa: '1.0', conductorCpcCsa: '1.0'}],
    ['untabled 3', {referenceMethod: '101', conductorLiveCsa: '3', conductorCpcCsa: ''}, ['conductorLiveCsa'], {}],
    [
      'method change fills an empty cpc',
      {referenceMethod: '100', conductorLiveCsa: '6', conductorCpcCsa: ''},
      ['referenceMethod'],
      {conductorLiveCsa: '6.0', conductorCpcCsa: '2.5'},
    ],
    ['method change keeps a filled cpc', {referenceMethod: '100', conductorLiveCsa: '6.0', conductorCpcCsa: '4.0'}, ['referenceMethod'], {}],
    [
      'a cpc typed in the same edit wins',
      {referenceMethod: '101', conductorLiveCsa: '2.5', conductorCpcCsa: '2.5'},
      ['conductorLiveCsa', 'conductorCpcCsa'],
      {},
    ],
    ['other methods do nothing', {referenceMethod: 'C', conductorLiveCsa: '2.5'}, ['conductorLiveCsa'], {}],
    ['other keys do nothing', {referenceMethod: '101', conductorLiveCsa: '2.5'}, ['description'], {}],
    ['unparsable size', {referenceMethod: '101', conductorLiveCsa: '2.5mm'}, ['conductorLiveCsa'], {}],
  ])('%s', (_name, row, keys, want) => expect(deriveTwinEarthConductorSizes(row, keys)).toEqual(want));
});

describe('deviceAliasToStandard', () => {
  it.each([
    ['MCB ', '60898'],
    ['rcbo', '61009'],
    ['AFDD', '62606'],
    ['Mcb-B', 'Mcb-B'],
    [' 60898 ', ' 60898 '],
    [null, null],
  ])('%s → %s', (value, want) => expect(deviceAliasToStandard(value)).toBe(want));
});

describe('grid columns', () => {
  it('has 32 columns, a 13-cell first header spanning them, and every field group in it', () => {
    expect(CIRCUIT_GRID_COLUMNS).toHaveLength(32);
    expect(CIRCUIT_GRID_NESTED_HEADERS[0]).toHaveLength(13);
    expect(CIRCUIT_GRID_NESTED_HEADERS[0].reduce((n, c) => n + c.colspan, 0)).toBe(32);
    expect(CIRCUIT_GRID_NESTED_HEADERS[1]).toHaveLength(32);
    for (const key of [...CIRCUIT_FIELDS, ...CIRCUIT_TEST_FIELDS, 'testComplete']) expect(circuitColumnIndex(key)).toBeGreaterThanOrEqual(0);
    expect(circuitColumnIndex('rcdTest_testButtonOk')).toBe(28);
    expect(circuitColumnIndex('feedsBoardId')).toBe(-1);
  });

  it.each([
    ['mobile', '1', [35, 200, 70], 30],
    ['mobile', '3', [46, 200, 70], 30],
    ['desktop', '3', [50, 350, 100], 40],
  ] as const)('%s widths, phase %s', (layout, phase, firstThree, last) => {
    const widths = circuitGridColumnWidths(layout, phase);
    expect(widths.slice(0, 3)).toEqual(firstThree);
    expect(widths[31]).toBe(last);
    expect(widths).toHaveLength(32);
  });
});

describe('earthing system', () => {
  it.each([
    [{tt: true, tns: true}, 'TN', 'TT'],
    [{tncsPme: '✓'}, 'TN', 'TNCS'],
    [{tt: 'true'}, 'TT', 'TT'],
    [{it: true, tt: false}, 'IT', 'IT'],
    [{tnc: 'yes'}, 'Unknown', null],
    [null, 'Unknown', null],
  ])('%j → %s / %s', (ticks, family, code) => {
    expect(getEarthingFamily(ticks)).toBe(family);
    expect(getSystemTypeCode(ticks)).toBe(code);
  });

  it.each([
    ['TNS', 'TN-S'],
    ['TNCS', 'TN-C-S'],
    ['TNC', 'TN-C'],
    ['TT', 'TT'],
  ])('%s displays as %s', (code, want) => {
    expect(formatSystemTypeCode(code)).toBe(want);
  });
});
