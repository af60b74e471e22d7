import {describe, expect, it} from 'vitest';
import {getReportPath, getReportTypeShortLabel, normalizeEicrRevision, REPORT_TABLE_LABELS, REPORT_TYPE_CODE_BY_LABEL} from './reportTypes.ts';

describe('report type registry', () => {
  it.each([
    ['EICR', '/eicr/r1', 'EICR'],
    ['COC', '/coc/r1', 'COC'],
    ['SATR', '/solar-array-test/r1', 'Solar Array'],
    ['EL_LOGBOOK', '/el-logbook/r1', 'EL Logbook'],
    ['ELI', '/el-install/r1', 'EL Install'],
  ])('%s routes to %s', (code, path, short) => {
    expect(getReportPath(code, 'r1')).toBe(path);
    expect(getReportTypeShortLabel(code)).toBe(short);
  });

  it('knows nothing of unknown codes and keeps EIC as the label of eic_reports', () => {
    expect(getReportPath('XYZ', 'r1')).toBeUndefined();
    expect(REPORT_TABLE_LABELS.eic_reports).toBe('EIC');
    expect(Object.keys(REPORT_TABLE_LABELS)).toHaveLength(12);
    expect(REPORT_TYPE_CODE_BY_LABEL['Minor Works']).toBe('MW');
  });

  it.each([['AM4', 'AM4'], ['AM4 ', 'AM3'], [undefined, 'AM3'], ['AM2', 'AM3']])('revision %s reads as %s', (v, want) => {
    expect(normalizeEicrRevision(v)).toBe(want);
  });
});
