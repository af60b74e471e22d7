import type {EICRReport} from './schema.ts';
import type {ReportBoard} from './boardRecords.ts';
import type {ReportObservation} from './schema.ts';

/** Part 2 purposes, in the order the form offers them. */
export const EICR_PURPOSE_OPTIONS = [
  'Initial verification',
  'Periodic inspection',
  'Condition report for insurance purposes',
  'Condition report for mortgage purposes',
  'Condition report for change of occupancy',
  'Other (specify)',
] as const;

export const OBSERVATION_CODES = ['C1', 'C2', 'C3', 'FI', 'N/A'] as const;
export type ObservationCode = (typeof OBSERVATION_CODES)[number];

export const INSPECTION_OUTCOMES = ['OK', 'LIM', 'NA', 'C1', 'C2', 'C3', 'FI'] as const;
export type InspectionOutcome = (typeof INSPECTION_OUTCOMES)[number];

/** Outcomes that make a schedule entry an observation (observation id = entry id). */
export const CODED_OUTCOMES: ReadonlySet<string> = new Set(['C1', 'C2', 'C3', 'FI']);

export interface ScheduleEntry {
  id: string;
  outcome: InspectionOutcome;
  comment?: string;
  location?: string;
  photos?: string[];
  sourceText?: string;
}

/** An observation in the editor: the row's fields, loosely typed while it is being built. */
export type EicrObservation = Partial<ReportObservation> & {id: string; sourcePath?: string; [key: string]: unknown};

/** The document the EICR editor holds: the report row with its observations and boards. */
export type EicrReportDocument = EICRReport & {
  observations: EicrObservation[];
  boards: ReportBoard[];
};
