import {describe, expect, it} from 'vitest';
import type {ReportSummaryRow} from '../../data/schema.ts';
import {
  EMPTY_FILTERS,
  activeFilterCount,
  assessmentBadge,
  buildCertificateRows,
  certificateFiltersKey,
  certificateRowPath,
  certificatesReturnPath,
  confirmationMatches,
  deleteConfirmationToken,
  effectiveFilterQuery,
  filtersFromQuery,
  filtersToQuery,
  nameInitials,
  offersMarkSatisfactory,
  quickResults,
  sortRows,
  visibleRows,
  type CertificateListFilters,
  type CertificateListRow,
  type ListSources,
  type LocalReportSummary,
} from './certificateList.ts';

function summary(over: Partial<ReportSummaryRow> & {id: string}): ReportSummaryRow {
  return {
    reportType: 'EICR',
    creatorId: 'u1',
    clientId: 'c1',
    companyId: 'co1',
    createdAt: '2024-03-01T10:00:00.000Z',
    ...over,
  } as ReportSummaryRow;
}

const sources = (over: Partial<ListSources> = {}): ListSources => ({
  summaries: [],
  localReports: [],
  columns: [{id: 'k1', title: 'In progress', color: 'blue'}],
  users: [
    {id: 'u1', name: 'Sam de la Cruz'},
    {id: 'u2', name: 'Priya'},
  ],
  clients: [{id: 'c1', name: 'Acme Lettings', email: 'office@acme.test'}],
  ...over,
});

function row(over: Partial<CertificateListRow> & {id: string}): CertificateListRow {
  return {
    createdAt: '2024-03-01T10:00:00.000Z',
    type: 'EICR',
    reportTypeCode: 'EICR',
    isLocked: false,
    clientName: 'Acme',
    assigneeInitials: '??',
    isClientAccessUnlocked: false,
    readyForQs: false,
    isPendingSync: false,
    ...over,
  };
}

const filters = (over: Partial<CertificateListFilters>): CertificateListFilters => ({...EMPTY_FILTERS, ...over});

describe('filters in the URL', () => {
  it('round-trips every filter in the fixed parameter order and keeps other parameters', () => {
    const all = filters({
      searchTerm: '12 High St',
      statusId: 'k1',
      assigneeId: 'u1',
      clientId: 'c1',
      createdDate: {from: '2024-01-31', to: '2024-02-29'},
      lockState: 'locked',
      assessment: 'investigation',
      certType: 'Minor Works',
    });
    const query = filtersToQuery(all, 'tab=2&q=old');
    expect(query).toBe(
      'tab=2&q=12+High+St&status=k1&assignee=u1&client=c1&from=2024-01-31&to=2024-02-29&lock=locked&assessment=investigation&type=Minor+Works',
    );
    expect(filtersFromQuery(query)).toEqual(all);
    expect(filtersToQuery(EMPTY_FILTERS, 'tab=2&lock=locked')).toBe('tab=2');
  });

  it.each([
    ['from=2024-02-30', {createdDate: {from: undefined, to: undefined}}],
    ['to=2023-02-29', {createdDate: {from: undefined, to: undefined}}],
    ['from=2024-2-01', {createdDate: {from: undefined, to: undefined}}],
    ['from=2024-02-29&to=2024-13-01', {createdDate: {from: '2024-02-29', to: undefined}}],
    ['type=Unknown', {certType: undefined}],
    ['type=EL+Install', {certType: 'EL Install'}],
    ['lock=maybe', {lockState: undefined}],
    ['assessment=Satisfactory', {assessment: undefined}],
    ['assessment=satisfactory', {assessment: 'satisfactory'}],
  ])('reads %s leniently', (query, expected) => {
    expect(filtersFromQuery(query)).toMatchObject(expected);
  });

  it('lets a URL that names a filter win over the stored filters', () => {
    const stored = filtersToQuery(filters({certType: 'EICR'}));
    expect(effectiveFilterQuery('lock=locked', stored)).toBe('lock=locked');
  });

  it('restores the stored filters into a bare URL, keeping its own parameters and dropping stored junk', () => {
    expect(effectiveFilterQuery('', 'type=EICR&status=k1')).toBe('status=k1&type=EICR');
    expect(effectiveFilterQuery('tab=1', 'type=Unknown&lock=locked&evil=1')).toBe('tab=1&lock=locked');
    expect(effectiveFilterQuery('', null)).toBe('');
  });

  it('keys storage by company and user and builds the return path', () => {
    expect(certificateFiltersKey('co1', 'u1')).toBe('kelvanor:certificate-filters:v1:["co1","u1"]');
    expect(certificateFiltersKey(null, undefined)).toBe('kelvanor:certificate-filters:v1:["",""]');
    expect(certificatesReturnPath('')).toBe('/certificates');
    expect(certificatesReturnPath('lock=locked')).toBe('/certificates?lock=locked');
  });

  it('counts the search, the status and any advanced filters as one', () => {
    expect(activeFilterCount(EMPTY_FILTERS)).toBe(0);
    expect(activeFilterCount(filters({searchTerm: '  '}))).toBe(0);
    expect(activeFilterCount(filters({searchTerm: 'x', statusId: 'k1', lockState: 'locked', certType: 'EIC'}))).toBe(3);
  });
});

describe('rows', () => {
  it('merges a summary with its local copy: local values win and the row is pending', () => {
    const local: LocalReportSummary = {
      id: 'r1',
      type: 'EICR',
      createdAt: '2024-03-01T10:00:00.000Z',
      siteAddress: '5 New Road',
      serialNumber: 'S-2',
      rawReport: {part1_details: {installationDetails: {postcode: '  LS1 4AB '}}, certificateRevision: 'AM4'},
    };
    const [merged] = buildCertificateRows(
      sources({
        summaries: [summary({id: 'r1', siteAddress: '1 Old Road', sitePostcode: 'OLD', serial_number: 'S-1', assigneeId: 'u1', status: 'k1'})],
        localReports: [local],
      }),
    );
    expect(merged).toMatchObject({
      siteAddress: '5 New Road',
      sitePostcode: 'LS1 4AB',
      serialNumber: 'S-2',
      isPendingSync: true,
      clientName: 'Acme Lettings',
      assigneeName: 'Sam de la Cruz',
      assigneeInitials: 'SC',
      statusName: 'In progress',
      statusColor: 'blue',
      certificateRevision: 'AM4',
    });
  });

  it('takes a local copy with part 1 but no postcode as having none', () => {
    const [merged] = buildCertificateRows(
      sources({
        summaries: [summary({id: 'r1', sitePostcode: 'OLD'})],
        localReports: [{id: 'r1', type: 'EICR', createdAt: '2024-03-01T10:00:00.000Z', rawReport: {part1_details: {}}}],
      }),
    );
    expect(merged?.sitePostcode).toBeUndefined();
  });

  it('shows a device-only report with an unknown client as "Pending sync"', () => {
    const rows = buildCertificateRows(
      sources({
        localReports: [{id: 'l1', type: 'EV Charger', createdAt: '2024-03-02T10:00:00.000Z', clientId: 'nobody', isLocked: true, assigneeId: 'u2'}],
      }),
    );
    expect(rows).toEqual([
      expect.objectContaining({
        id: 'l1',
        clientName: 'Pending sync',
        isPendingSync: true,
        reportTypeCode: 'EVC',
        isLocked: true,
        assigneeInitials: 'PR',
        certificateRevision: undefined,
        readyForQs: false,
      }),
    ]);
  });

  it.each([
    [
      {reportType: 'MW', lockReferenceNumber: 'L-1', certificateRevision: 'AM4' as const},
      {type: 'Minor Works', isLocked: true, certificateRevision: 'AM4'},
    ],
    [
      {reportType: 'EIC', certificateRevision: null},
      {type: 'EIC', certificateRevision: 'AM3'},
    ],
    [{reportType: 'FA'}, {type: 'Fire Alarm', certificateRevision: undefined}],
    [
      {isArchived: true, status: 'k1'},
      {statusName: 'Archived', statusColor: undefined},
    ],
    [
      {clientId: 'gone', assigneeId: null},
      {clientName: 'Unknown Client', assigneeInitials: '??', assigneeName: undefined},
    ],
    [
      {readyForQs: null, isClientAccessUnlocked: true},
      {readyForQs: false, isClientAccessUnlocked: true},
    ],
  ])('builds a summary row from %o', (over, expected) => {
    expect(buildCertificateRows(sources({summaries: [summary({id: 'r', ...over} as ReportSummaryRow)]}))[0]).toMatchObject(expected);
  });

  it.each([
    ['Sam de la Cruz', 'SC'],
    ['priya', 'PR'],
    ['  ', '??'],
    [null, '??'],
    ['Ó Briain Séan', 'ÓS'],
  ])('initials of %s', (name, initials) => {
    expect(nameInitials(name)).toBe(initials);
  });
});

describe('order, search and filters', () => {
  it('sorts by "Last Edited" with a never-edited row placed by its creation', () => {
    const rows = [
      row({id: 'old-edited', createdAt: '2024-01-01T00:00:00Z', updatedAt: '2024-03-05T00:00:00Z'}),
      row({id: 'never-edited', createdAt: '2024-03-03T00:00:00Z'}),
      row({id: 'new', createdAt: '2024-03-04T00:00:00Z', updatedAt: '2024-03-04T01:00:00Z'}),
    ];
    expect(sortRows(rows, 'updatedAt').map((r) => r.id)).toEqual(['old-edited', 'new', 'never-edited']);
    expect(sortRows(rows).map((r) => r.id)).toEqual(['new', 'never-edited', 'old-edited']);
  });

  const assessed = ['Satisfactory', 'Unsatisfactory', 'Further investigation required without delay', 'Further investigation required', undefined].map(
    (assessment, i) => row({id: `a${i}`, assessment}),
  );

  it.each([
    ['satisfactory', ['a0']],
    ['unsatisfactory', ['a1']],
    ['investigation', ['a2', 'a3']],
  ] as const)('keeps the rows assessed %s', (assessment, ids) => {
    expect(visibleRows(assessed, filters({assessment})).map((r) => r.id)).toEqual(ids);
  });

  it('ends the to-day at 23:59:59.999 local time and starts the from-day at local midnight', () => {
    const at = (y: number, m: number, d: number, h: number, min: number, sec: number, ms: number) => new Date(y, m, d, h, min, sec, ms).toISOString();
    const rows = [
      row({id: 'before', createdAt: at(2024, 2, 9, 23, 59, 59, 999)}),
      row({id: 'first', createdAt: at(2024, 2, 10, 0, 0, 0, 0)}),
      row({id: 'last', createdAt: at(2024, 2, 12, 23, 59, 59, 999)}),
      row({id: 'after', createdAt: at(2024, 2, 13, 0, 0, 0, 0)}),
    ];
    const kept = visibleRows(rows, filters({createdDate: {from: '2024-03-10', to: '2024-03-12'}})).map((r) => r.id);
    expect(kept.sort()).toEqual(['first', 'last']);
  });

  it.each([
    [{statusId: 'uncategorized'}, ['none']],
    [{statusId: 'k1'}, ['k1']],
    [{lockState: 'locked' as const}, ['k1']],
    [{lockState: 'unlocked' as const}, ['none']],
    [{certType: 'Minor Works'}, ['none']],
    [{assigneeId: 'u1', clientId: 'c1'}, ['k1']],
  ])('applies %o', (over, ids) => {
    const rows = [
      row({id: 'k1', statusId: 'k1', isLocked: true, assigneeId: 'u1', clientId: 'c1'}),
      row({id: 'none', type: 'Minor Works', reportTypeCode: 'MW', clientId: 'c1'}),
    ];
    expect(visibleRows(rows, filters(over)).map((r) => r.id)).toEqual(ids);
  });

  it('searches every field, the address and postcode together, best match first', () => {
    const rows = [
      row({id: 'postcode', siteAddress: '3 Mill Lane', sitePostcode: 'LS1 4AB', createdAt: '2024-03-09T00:00:00Z'}),
      row({id: 'exact', serialNumber: 'LS1 4A', createdAt: '2024-03-01T00:00:00Z'}),
      row({id: 'email', clientEmail: 'qs@builder.test'}),
      row({id: 'none', siteAddress: '9 Elm Road'}),
    ];
    expect(visibleRows(rows, filters({searchTerm: 'LS1 4A'})).map((r) => r.id)).toEqual(['exact', 'postcode']);
    expect(visibleRows(rows, filters({searchTerm: 'mill lane ls1'})).map((r) => r.id)).toEqual(['postcode']);
    expect(visibleRows(rows, filters({searchTerm: 'builder'})).map((r) => r.id)).toEqual(['email']);
  });

  it('offers at most four quick results from two characters, only while the list is out of view', () => {
    const rows = Array.from({length: 6}, (_, i) => row({id: `r${i}`, siteAddress: `${i} Leeds Road`, createdAt: `2024-03-0${i + 1}T00:00:00Z`}));
    expect(quickResults(rows, 'L', false)).toEqual([]);
    expect(quickResults(rows, 'Le', true)).toEqual([]);
    expect(quickResults(rows, 'Le', false).map((r) => r.id)).toEqual(['r5', 'r4', 'r3', 'r2']);
    expect(quickResults(rows, '3 leeds road', false)[0]?.id).toBe('r3');
  });
});

describe('row presentation and actions', () => {
  it.each([
    [{reportTypeCode: 'EIC', assessment: 'Satisfactory'}, 'N/A'],
    [{reportTypeCode: 'EICR'}, 'Not Assessed'],
    [{reportTypeCode: 'EICR', assessment: 'Further investigation required'}, 'Investigation'],
    [{reportTypeCode: 'EICR', assessment: 'Limited'}, 'Limited'],
  ])('assessment badge of %o', (r, label) => {
    expect(assessmentBadge(r).label).toBe(label);
  });

  it.each([
    ['EICR', '/eicr/x'],
    ['MW', '/minor-works/x'],
    ['EL_LOGBOOK', '/el-logbook/x'],
    ['VTC', '/ventilation-test/x'],
  ])('opens %s at %s', (code, path) => {
    expect(certificateRowPath({reportTypeCode: code, id: 'x'})).toBe(path);
  });

  it.each([
    ['12 High St, Leeds', '12 high st', '12HIGHST', true],
    ['Flat 1\nBlock A', 'flat 1', 'FLAT1', true],
    ['A very long first part of an address, Leeds', 'a very long first pa', 'a very long first part', false],
    ['Café Row, York', 'café row', 'cafe\u0301 row', true],
  ])('asks %j for %j', (address, token, typed, matches) => {
    expect(deleteConfirmationToken(address)).toBe(token);
    expect(confirmationMatches(typed, deleteConfirmationToken(address))).toBe(matches);
  });

  it('needs no typing without a site address', () => {
    expect(deleteConfirmationToken('   ')).toBeUndefined();
    expect(confirmationMatches('', deleteConfirmationToken(null))).toBe(true);
  });

  it.each([
    ['Unsatisfactory ', true],
    ['unsatisfactory', true],
    ['Satisfactory', false],
  ])('offers mark satisfactory for %j: %s', (assessment, offered) => {
    expect(offersMarkSatisfactory({reportTypeCode: 'EICR', assessment})).toBe(offered);
    expect(offersMarkSatisfactory({reportTypeCode: 'EIC', assessment})).toBe(false);
  });
});
