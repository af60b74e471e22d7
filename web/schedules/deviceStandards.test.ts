import {describe, expect, it} from 'vitest';
import {
  deriveRcboRcdFields,
  hasStandardNumber,
  isAfddDevice,
  isRcboStandard,
  isRcdDevice,
  normalizeDeviceStandards,
  stripStandardPrefix,
} from './deviceStandards.ts';

describe('device standard texts', () => {
  it.each([
    ['BS EN 61009-1', '61009', true],
    ['BS EN 61009‑1', '61009', true],
    ['610091', '61009', false],
    ['BS EN 60898', '61009', false],
  ])('%s contains %s on its own: %s', (text, number, expected) => {
    expect(hasStandardNumber(text, number)).toBe(expected);
  });

  it('tells RCBOs, RCDs and AFDDs apart', () => {
    expect(isRcboStandard('Rcbo')).toBe(true);
    expect(isRcboStandard('61008')).toBe(false);
    expect(isRcdDevice({opd_bsEn: '60898', rcd_bsEn: '61008'})).toBe(true);
    expect(isRcdDevice({opd_bsEn: 'RCCB'})).toBe(true);
    expect(isRcdDevice({rcd_bsEn: '60947-2'})).toBe(true);
    expect(isRcdDevice({opd_bsEn: '60898'})).toBe(false);
    expect(isAfddDevice({opd_bsEn: '62606'})).toBe(true);
    expect(isAfddDevice({opd_bsEn: 'AFDD combo'})).toBe(true);
    expect(isAfddDevice({opd_bsEn: 'afddx'})).toBe(false);
  });

  it.each([
    ['BS EN 60898', '60898'],
    ['BS-EN-61009-1', '61009-1'],
    ['EN 61008', '61008'],
    ['BS EN IEC 62606', '62606'],
    ['bs (en) 61009', '61009'],
    ['IEC 60898', 'IEC 60898'],
  ])('stripStandardPrefix(%s) is %s', (text, expected) => {
    expect(stripStandardPrefix(text)).toBe(expected);
  });

  it('normalises both standard columns of an imported row and leaves others', () => {
    expect(normalizeDeviceStandards({opd_bsEn: ' BS EN 60898 ', rcd_bsEn: 'BS EN 61008', description: 'BS EN x'})).toEqual({
      opd_bsEn: '60898',
      rcd_bsEn: '61008',
      description: 'BS EN x',
    });
  });
});

describe('deriveRcboRcdFields', () => {
  it.each([
    ['61009', '61009'],
    ['BS EN 61009-1', 'BS EN 61009-1'],
    ['RCBO', '61009'],
    ['61009-1/62606', '61009-1'],
  ])('an RCBO of %s gives the RCD standard %s', (opd, rcd) => {
    expect(deriveRcboRcdFields({opd_bsEn: opd, opd_ratingA: '32'}, ['opd_bsEn'])).toEqual({rcd_bsEn: rcd, rcd_ratingA: '32'});
  });

  it('keeps what the same edit typed, and does nothing for other devices or fields', () => {
    expect(deriveRcboRcdFields({opd_bsEn: '61009', opd_ratingA: '20', rcd_bsEn: '61008', rcd_ratingA: '16'}, ['opd_bsEn', 'rcd_bsEn', 'rcd_ratingA'])).toEqual(
      {},
    );
    expect(deriveRcboRcdFields({opd_bsEn: '61009', opd_ratingA: '20', rcd_bsEn: '61008'}, ['opd_ratingA'])).toEqual({rcd_bsEn: '61009', rcd_ratingA: '20'});
    expect(deriveRcboRcdFields({opd_bsEn: '60898', opd_ratingA: '20'}, ['opd_bsEn'])).toEqual({});
    expect(deriveRcboRcdFields({opd_bsEn: '61009', opd_ratingA: '20'}, ['comments'])).toEqual({});
    expect(deriveRcboRcdFields({opd_bsEn: '61009', rcd_bsEn: '61009'}, ['opd_bsEn'])).toEqual({});
  });
});
