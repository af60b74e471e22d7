import type {InspectionOutcome} from '../../../data/eicrRecord.ts';
import type {StatusColour, StatusIcon} from '../../status/statusRules.ts';

export interface ScheduleOutcomeLook {
  outcome: InspectionOutcome;
  label: string;
  icon: StatusIcon;
  colour: StatusColour | 'amber';
  isObservation: boolean;
}

/** The outcomes of a schedule item, in menu order. */
export const SCHEDULE_OUTCOMES: readonly ScheduleOutcomeLook[] = [
  {outcome: 'OK', label: 'Satisfactory', icon: 'check', colour: 'green', isObservation: false},
  {outcome: 'NA', label: 'N/A', icon: 'ban', colour: 'gray', isObservation: false},
  {outcome: 'LIM', label: 'Limitation', icon: 'alert-circle', colour: 'amber', isObservation: false},
  {outcome: 'C1', label: 'C1 - Danger Present', icon: 'alert-triangle', colour: 'red', isObservation: true},
  {outcome: 'C2', label: 'C2 - Potentially Dangerous', icon: 'alert-circle', colour: 'orange', isObservation: true},
  {outcome: 'C3', label: 'C3 - Impr Recommended', icon: 'info', colour: 'blue', isObservation: true},
  {outcome: 'FI', label: 'FI - Further Investigation', icon: 'search', colour: 'purple', isObservation: true},
];

const BY_OUTCOME = new Map(SCHEDULE_OUTCOMES.map((o) => [o.outcome as string, o]));

export function scheduleOutcomeLook(outcome: unknown): ScheduleOutcomeLook | undefined {
  return typeof outcome === 'string' ? BY_OUTCOME.get(outcome) : undefined;
}

export function scheduleBadgeText(outcome: string): string {
  return outcome === 'OK' ? 'SAT' : outcome === 'NA' ? 'N/A' : outcome;
}

/** "Section 4.0" from "4.0 Distribution equipment"; the whole title when it has no number. */
export function sectionLabel(title: string): string {
  const match = /^(\d+\.\d+)/.exec(title);
  return match ? `Section ${match[1]}` : title;
}

export const BULK_CHOICE_LABELS = {OK: 'Satisfactory', NA: 'N/A', LIM: 'Limitation', RESET: 'Reset'} as const;
export type BulkChoice = keyof typeof BULK_CHOICE_LABELS;

/** The estimated height of a section before it is measured. */
export function estimateSectionHeight(rows: number, width: number): number {
  return 130 + rows * (width < 640 ? 108 : 76);
}
