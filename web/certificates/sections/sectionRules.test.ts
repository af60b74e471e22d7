import {describe, expect, it} from 'vitest';
import {
  collectPreviousInstallations,
  extractInstallationAddress,
  formatScheduledDate,
  installationAddressPatch,
  planCopyFromClient,
  shownStatus,
  splitClientAddress,
  statusChoicePatch,
  userInitials,
} from './sectionRules.ts';

const withInstallation = (details: Record<string, unknown>) => ({part1_details: {installationDetails: details}});

describe('section rules', () => {
  it.each([
    ['Jane Smith', 'JS'],
    ['jane', 'JA'],
    ['Mary Ann Lee', 'ML'],
    ['', '??'],
    [null, '??'],
    ['Jane ', 'JA'],
  ])('userInitials(%s) → %s', (name, want) => expect(userInitials(name)).toBe(want));

  it.each([
    ['12 High St, Flat 2, Reading', '12 High St, Flat 2', 'Reading', '12 High St, Flat 2, Reading'],
    ['12 High St', '12 High St', '', '12 High St'],
    [null, '', '', ''],
  ])('splits the client address %s', (address, line, city, full) => expect(splitClientAddress(address)).toEqual({line, city, full}));

  it('writes the address line, the city and the display address that names the report', () => {
    expect(installationAddressPatch(withInstallation({address: '3 Old Rd', city: 'Leeds'}), {city: 'York'})).toEqual({
      'part1_details.installationDetails.addressLine1': '3 Old Rd',
      'part1_details.installationDetails.city': 'York',
      'part1_details.installationDetails.address': '3 Old Rd, York',
      siteAddress: '3 Old Rd, York',
    });
    expect(installationAddressPatch({}, {addressLine1: '1 New St '}).siteAddress).toBe('1 New St');
  });

  const client = {name: 'Acme', address: '12 High St, Reading', postcode: 'RG1 1AA', phone: '0118'};
  it.each([
    ['all empty: writes at once', {}, 5, 0],
    ['only an empty occupier differs', {addressLine1: '12 High St', city: 'Reading', postcode: 'RG1 1AA', telNo: '0118'}, 1, 0],
    ['everything matches after trimming', {occupier: ' Acme', addressLine1: '12 High St ', city: 'Reading', postcode: 'RG1 1AA', telNo: '0118'}, 0, 0],
    ['a typed postcode differs: ask first', {postcode: 'RG2 2BB'}, 5, 1],
  ])('Copy from Client, %s', (_name, details, differing, overwriting) => {
    const plan = planCopyFromClient(withInstallation(details), client);
    expect(plan.differing).toHaveLength(differing);
    expect(plan.overwriting).toHaveLength(overwriting);
    expect(plan.patch).toMatchObject({siteAddress: '12 High St, Reading', 'part1_details.installationDetails.telNo': '0118'});
  });

  it('archiving keeps the status; a column clears the flag and stamps the placement', () => {
    const now = new Date('2025-03-05T10:00:00Z');
    expect(statusChoicePatch('archived', now)).toEqual({isArchived: true});
    expect(statusChoicePatch('col-1', now)).toEqual({status: 'col-1', isArchived: false, columnPlacedAt: '2025-03-05T10:00:00.000Z'});
    expect(statusChoicePatch('none', now)).toMatchObject({status: null});
    expect(shownStatus({isArchived: true, status: 'col-1'})).toBe('archived');
    expect(shownStatus({status: ''})).toBe('none');
    expect(formatScheduledDate('2025-03-05')).toBe('5 March 2025');
    expect(formatScheduledDate(null)).toBe('Not Scheduled');
  });
});

describe('previous installations', () => {
  const s = (id: string, siteAddress: string, updatedAt: number, extra: Record<string, unknown> = {}) => ({
    reportId: id,
    companyId: 'co',
    clientId: 'cl',
    siteAddress,
    reportType: 'EICR',
    updatedAt,
    ...extra,
  });

  it('groups one client’s addresses newest first, leaving out this report, other clients and unknown types', () => {
    const found = collectPreviousInstallations(
      [
        s('a', '12 High St, Reading', 1),
        s('b', '12 high st.  reading', 5, {reportType: 'MW'}),
        s('c', '3 Low Rd', 3),
        s('me', '9 This Rd', 9),
        s('x', '4 Other', 9, {clientId: 'other'}),
        s('y', '5 Odd', 9, {reportType: 'LABEL'}),
        s('z', '  ', 9),
      ],
      'co',
      'cl',
      'me',
    );
    expect(found.map((p) => [p.address, p.sources.map((x) => x.id)])).toEqual([
      ['12 high st.  reading', ['b', 'a']],
      ['3 Low Rd', ['c']],
    ]);
  });

  it.each([
    [
      {addressLine1: ' 1 New St ', city: 'York', postcode: 'YO1'},
      {addressLine1: '1 New St', city: 'York', postcode: 'YO1'},
    ],
    [
      {address: '2 Old Rd,', city: ''},
      {addressLine1: '2 Old Rd', city: '', postcode: ''},
    ],
    [
      {address: '12 High Street, LEEDS', city: 'Leeds', postcode: 'LS1 1AA'},
      {addressLine1: '12 High Street', city: 'Leeds', postcode: 'LS1 1AA'},
    ],
    [{city: 'York'}, null],
  ])('extractInstallationAddress(%j)', (details, want) => expect(extractInstallationAddress(withInstallation(details))).toEqual(want));
});
