// The issued certificates another certificate may refer to: which summaries qualify, the
// certificate number as printed, the search and the keyboard moves of the picker's list.

type Row = Record<string, unknown>;

export type AssociatedType = 'EICR' | 'EIC' | 'MW';

export const ASSOCIATED_TYPE_LABELS: Readonly<Record<AssociatedType, string>> = {EICR: 'EICR', EIC: 'EIC', MW: 'Minor Works'};
export const ASSOCIATED_ROW_HEIGHT = 80;
export const ASSOCIATED_LIST_HEIGHT = 300;
export const ASSOCIATED_PAGE_STEP = Math.max(1, Math.floor(ASSOCIATED_LIST_HEIGHT / ASSOCIATED_ROW_HEIGHT));

/** The printed prefix of each type: the revision decides the scheme. */
const PREFIXES: Readonly<Record<AssociatedType, {AM4: string; other: string}>> = {
  EICR: {AM4: 'EICR18_4', other: 'CR18-A3S'},
  EIC: {AM4: 'EIC18_4', other: 'EIC'},
  MW: {AM4: 'MWC18_4', other: 'MW'},
};

export function formatAssociatedSerial(type: AssociatedType, serial: string, revision: unknown): string {
  return `${revision === 'AM4' ? PREFIXES[type].AM4 : PREFIXES[type].other}-${serial}`;
}

export interface AssociatedCertificate {
  id: string;
  type: AssociatedType;
  serialNumber: string;
  formattedSerial: string;
  siteAddress: string;
  clientId: string;
  createdAt: string;
  updatedAt: string | null;
  lockReferenceNumber: string;
}

const isAssociatedType = (value: unknown): value is AssociatedType => value === 'EICR' || value === 'EIC' || value === 'MW';
const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** Locked certificates of an accepted type that have a serial, newest first. */
export function buildAssociatedCertificates(summaries: readonly Row[]): AssociatedCertificate[] {
  const entries: AssociatedCertificate[] = [];
  for (const s of summaries) {
    const serial = text(s.serial_number);
    const lock = text(s.lockReferenceNumber);
    if (!lock || !serial || !isAssociatedType(s.reportType)) continue;
    entries.push({
      id: String(s.id),
      type: s.reportType,
      serialNumber: serial,
      formattedSerial: formatAssociatedSerial(s.reportType, serial, s.certificateRevision),
      siteAddress: text(s.siteAddress),
      clientId: text(s.clientId),
      createdAt: text(s.createdAt),
      updatedAt: text(s.updatedAt) || null,
      lockReferenceNumber: lock,
    });
  }
  const when = (e: AssociatedCertificate) => e.updatedAt ?? e.createdAt;
  return entries.sort((a, b) => when(b).localeCompare(when(a)));
}

export function filterAssociatedCertificates(
  entries: readonly AssociatedCertificate[],
  query: string,
  clientNames: ReadonlyMap<string, string>,
): AssociatedCertificate[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...entries];
  return entries.filter((e) =>
    [e.formattedSerial, e.serialNumber, e.siteAddress, clientNames.get(e.clientId) ?? '', ASSOCIATED_TYPE_LABELS[e.type]].some((v) =>
      v.toLowerCase().includes(needle),
    ),
  );
}

export interface ListKey {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  isComposing?: boolean;
}

/**
 * Where a key moves the active entry of a list of `count`: the new index, "choose" for
 * Enter, or null when the key is not the list's.
 */
export function associatedKeyMove(event: ListKey, index: number, count: number): number | 'choose' | null {
  if (event.isComposing || event.altKey || event.metaKey || count === 0) return null;
  let key = event.key;
  if (event.ctrlKey) {
    const lower = key.toLowerCase();
    if (lower === 'n' || lower === 'j') key = 'ArrowDown';
    else if (lower === 'p' || lower === 'k') key = 'ArrowUp';
    else return null;
  }
  const clamp = (n: number) => Math.min(count - 1, Math.max(0, n));
  switch (key) {
    case 'ArrowDown':
      return clamp(index + 1);
    case 'ArrowUp':
      return clamp(index - 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'PageDown':
      return clamp(index + ASSOCIATED_PAGE_STEP);
    case 'PageUp':
      return clamp(index - ASSOCIATED_PAGE_STEP);
    case 'Enter':
      return 'choose';
    default:
      return null;
  }
}

const DATE = new Intl.DateTimeFormat('en-GB', {day: '2-digit', month: 'short', year: 'numeric'});

/** "05 Mar 2025", or nothing for a date that cannot be read. */
export function formatAssociatedDate(value: string | null | undefined): string {
  if (!value) return '';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '' : DATE.format(date);
}
