import {describe, expect, it} from 'vitest';
import {
  associatedKeyMove,
  buildAssociatedCertificates,
  filterAssociatedCertificates,
  formatAssociatedDate,
  formatAssociatedSerial,
} from './associatedCertificates.ts';

const summary = (id: string, extra: Record<string, unknown>) => ({
  id,
  reportType: 'EICR',
  serial_number: `${id}-SER`,
  lockReferenceNumber: 'L',
  createdAt: '2026-01-01',
  clientId: 'c1',
  ...extra,
});

describe('associated certificates', () => {
  it('lists only locked EIC, EICR and MW with a serial, newest first, under their printed number', () => {
    const entries = buildAssociatedCertificates([
      summary('unlocked', {lockReferenceNumber: null}),
      summary('noserial', {serial_number: ''}),
      summary('pat', {reportType: 'PAT'}),
      {...summary('a', {certificateRevision: 'AM3', serial_number: '24123-AB', createdAt: '2026-01-02'})},
      {...summary('b', {reportType: 'MW', certificateRevision: 'AM4', serial_number: '25001-9Z', updatedAt: '2026-03-01'})},
      {...summary('c', {reportType: 'EIC', certificateRevision: 'AM4', serial_number: '25002-AA', createdAt: '2026-02-01'})},
    ]);
    expect(entries.map((e) => e.formattedSerial)).toEqual(['MWC18_4-25001-9Z', 'EIC18_4-25002-AA', 'CR18-A3S-24123-AB']);
  });

  it.each([
    ['EICR', 'AM4', 'EICR18_4-1'],
    ['EICR', 'AM3', 'CR18-A3S-1'],
    ['EIC', 'AM4', 'EIC18_4-1'],
    ['EIC', undefined, 'EIC-1'],
    ['MW', 'AM4', 'MWC18_4-1'],
    ['MW', 'AM3', 'MW-1'],
  ] as const)('formatAssociatedSerial(%s, %s) → %s', (type, revision, want) => expect(formatAssociatedSerial(type, '1', revision)).toBe(want));

  it('searches serial, address, client name and type label', () => {
    const entries = buildAssociatedCertificates([summary('a', {siteAddress: '1 High St'}), summary('b', {reportType: 'MW', clientId: 'c2'})]);
    const names = new Map([['c2', 'Acme Ltd']]);
    expect(filterAssociatedCertificates(entries, ' minor ', names).map((e) => e.id)).toEqual(['b']);
    expect(filterAssociatedCertificates(entries, 'acme', names).map((e) => e.id)).toEqual(['b']);
    expect(filterAssociatedCertificates(entries, 'HIGH', names).map((e) => e.id)).toEqual(['a']);
    expect(filterAssociatedCertificates(entries, '', names)).toHaveLength(2);
  });

  it.each([
    [{key: 'PageDown'}, 0, 3],
    [{key: 'End'}, 0, 4],
    [{key: 'ArrowDown'}, 4, 4],
    [{key: 'PageUp'}, 1, 0],
    [{key: 'Home'}, 3, 0],
    [{key: 'n', ctrlKey: true}, 1, 2],
    [{key: 'K', ctrlKey: true}, 1, 0],
    [{key: 'Home', ctrlKey: true}, 3, null],
    [{key: 'Enter'}, 2, 'choose'],
    [{key: 'ArrowDown', isComposing: true}, 0, null],
    [{key: 'ArrowDown', altKey: true}, 0, null],
    [{key: 'a'}, 0, null],
  ])('key %j at %i of five → %s', (key, index, want) => expect(associatedKeyMove(key, index, 5)).toBe(want));

  it('formats dates the British way and leaves a bad one blank', () => {
    expect(formatAssociatedDate('2025-03-05T10:00:00.000Z')).toBe('05 Mar 2025');
    expect(formatAssociatedDate('not a date')).toBe('');
    expect(associatedKeyMove({key: 'ArrowDown'}, 0, 0)).toBeNull();
  });
});
