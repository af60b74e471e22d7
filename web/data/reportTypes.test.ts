import {describe, expect, it} from 'vitest';
import {
  CERTIFICATE_TYPE_TITLES, getReportPath, getReportTypeShortLabel, needsClientDetails, normalizeEicrRevision, REPORT_ROUTE_SLUGS,
  REPORT_TABLE_LABELS, REPORT_TYPE_CODE_BY_LABEL, toCertificateClientDetails,
} from './reportTypes.ts';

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

describe('titles, routes and client details', () => {
  it('has a title for each of the thirteen header keys', () => {
    expect(Object.keys(CERTIFICATE_TYPE_TITLES)).toHaveLength(13);
    expect(CERTIFICATE_TYPE_TITLES.COC).toMatchObject({label: 'Certificate of Construction (Scotland)', mobileLabel: 'COC'});
    expect(CERTIFICATE_TYPE_TITLES['EV Charger'].mobileLabel).toBe('EVC');
  });

  it.each([
    ['EICR', ['/eicr/new', '/eicr/:id', '/eicr/new/step/:step?', '/eicr/:id/step/:step?']],
    ['COC', ['/coc/new', '/coc/:id']],
    ['EL_LOGBOOK', ['/el-logbook/:id']],
  ] as const)('%s routes', (code, routes) => expect(REPORT_ROUTE_SLUGS[code]).toEqual(routes));

  it.each([
    ['no client', {clientId: '', part1_details: {}}, false],
    ['locked', {clientId: 'c', lockReferenceNumber: 'L', part1_details: {}}, false],
    ['only empty strings and nulls', {clientId: 'c', part1_details: {clientDetails: {name: '', email: null, city: undefined}}}, true],
    ['no part 1 at all', {clientId: 'c', part1_details: null}, true],
    ['a filled value', {clientId: 'c', part1_details: {clientDetails: {name: '', postcode: 'AB1'}}}, false],
  ])('needsClientDetails: %s → %s', (_name, report, want) => expect(needsClientDetails(report)).toBe(want));

  it('fills client details from a client row with telNo from phone', () => {
    expect(toCertificateClientDetails({name: 'Acme', phone: '0123', address: null})).toEqual({
      name: 'Acme', address: '', postcode: '', email: '', contactPerson: '', contractorRefNo: '', telNo: '0123',
    });
  });
});
