import {createId} from '../../base/createId.ts';
import {newBoardRecord} from '../../data/boardRecords.ts';
import {drawUniqueSerial, type RecordOwner} from '../core/newReportRecord.ts';
import {DEFAULT_EICR_REVISION, type CertificateRevision} from '../../data/reportTypes.ts';
import {createDefaultInspectionSchedule} from './defaultSchedule.ts';
import type {EicrReportDocument} from '../../data/eicrRecord.ts';

export interface NewEicrOptions {
  takenSerials?: ReadonlySet<string>;
  now?: Date;
}

/** A new EICR: nothing without a user of a company; its schedule is the shared default (copied on first write). */
export function createEmptyEicrReport(
  user: RecordOwner | null | undefined,
  revision: CertificateRevision = DEFAULT_EICR_REVISION,
  options: NewEicrOptions = {},
): EicrReportDocument | null {
  if (!user?.companyId) return null;
  const record = {
    id: '',
    creatorId: user.id,
    assigneeId: user.id,
    companyId: user.companyId,
    clientId: '',
    createdAt: (options.now ?? new Date()).toISOString(),
    certificateRevision: revision,
    serial_number: drawUniqueSerial(options.takenSerials ?? new Set()),
    status: null,
    completedAt: null,
    scheduledDate: null,
    siteAddress: null,
    dateOfReport: null,
    nextInspectionDate: null,
    lockReferenceNumber: null,
    kanbanOrder: null,
    columnPlacedAt: null,
    updatedAt: null,
    ai_observation_draft: null,
    isClientAccessUnlocked: false,
    isArchived: false,
    ai_input_history: [],
    circuits: [],
    circuit_tests: [],
    observations: [],
    part1_details: null,
    part2_details: null,
    part3_details: null,
    part4_details: null,
    part5_summary: null,
    part6_details: null,
    part8_earthing_arrangements: null,
    part10_schedule_pages: null,
    part11a_db_details: null,
    part11b_test_summary: null,
    part7_supply_earthing: {supplyParameters: {nominalVoltageLineToEarthV: 230, nominalFrequencyHz: 50}},
    part9_inspection_schedule: createDefaultInspectionSchedule(),
    boards: [newBoardRecord({reportId: ''}, 1, createId())],
  };
  return record as unknown as EicrReportDocument;
}
