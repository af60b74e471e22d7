import {generateSerialNumber} from '../../ui/serial-number.ts';
import type {CertificateRevision} from '../../data/reportTypes.ts';

/** Draws beyond the first when a serial is already used on this device. */
export const SERIAL_REDRAWS = 5;

/**
 * A serial no report of the company on this device carries. Serials hold two
 * random characters per day, so a busy company can draw one twice; it is
 * drawn again up to five times (the server still has the last word).
 */
export function drawUniqueSerial(taken: ReadonlySet<string>, generate: () => string = generateSerialNumber): string {
  let serial = generate();
  for (let i = 0; i < SERIAL_REDRAWS && taken.has(serial); i++) serial = generate();
  return serial;
}

export interface RecordOwner {
  id: string;
  companyId?: string | null;
}

export interface NewReportOptions {
  revision?: CertificateRevision;
  takenSerials?: ReadonlySet<string>;
  now?: Date;
}

/**
 * The common columns of a new certificate record: no identity until its first
 * save (id ""), no client yet, and the type's empty Part 1.
 */
export function createReportRecord(user: RecordOwner, options: NewReportOptions = {}): Record<string, unknown> {
  const record: Record<string, unknown> = {
    id: '',
    creatorId: user.id,
    assigneeId: user.id,
    companyId: user.companyId ?? '',
    clientId: '',
    createdAt: (options.now ?? new Date()).toISOString(),
    serial_number: drawUniqueSerial(options.takenSerials ?? new Set()),
    completedAt: null,
    lockReferenceNumber: null,
    updatedAt: null,
    part1_details: {clientDetails: {}, contractorDetails: {}, installationDetails: {}},
  };
  if (options.revision) record.certificateRevision = options.revision;
  return record;
}
