import {describe, expect, it} from 'vitest';
import {isLabelId, labelIdFromScan, reportKindDisplay} from './labelKinds.ts';

describe('labelIdFromScan', () => {
  it.each([
    ['https://app.example.com/verify/sl_abc123', 'sl_abc123', true],
    ['  sl_bare  ', 'sl_bare', true],
    ['ABC', 'ABC', false],
    ['https://elsewhere.example/path/', '', false],
  ])('%s → %s', (text, id, valid) => {
    expect(labelIdFromScan(text)).toBe(id);
    expect(isLabelId(labelIdFromScan(text))).toBe(valid);
  });
});

describe('reportKindDisplay', () => {
  it.each([
    ['MW', 'MW', 'Minor Works'],
    ['Minor Works', 'MW', 'Minor Works'],
    ['ELI', 'EL_INSTALL', 'EL Install'],
    ['EL Install', 'EL_INSTALL', 'EL Install'],
    ['Certificate of Construction (Scotland)', 'COC', 'COC'],
    ['EICR', 'EICR', 'EICR'],
    ['something new', 'EICR', 'EICR'],
    [undefined, 'EICR', 'EICR'],
  ])('%s', (input, kind, shortLabel) => {
    expect(reportKindDisplay(input)).toMatchObject({kind, shortLabel});
  });
});
