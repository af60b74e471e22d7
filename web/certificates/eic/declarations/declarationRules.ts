import {addYearsRollingLeapDay, NEXT_INSPECTION_INTERVALS} from '../../../domain/nextInspection.ts';

// The wording that changes with the certificate's amendment, and the
// next-inspection arithmetic of the declarations.

export {NEXT_INSPECTION_INTERVALS};

/** The completion date n years on; 29 February lands on 1 March in a common year. */
export const nextInspectionFrom = addYearsRollingLeapDay;

/** Part 4A's list of regulations after "120.3,". */
export function part4aRegulations(am4: boolean): string {
  return am4 ? ' 133.1.2, 133.1.3 and 133.5' : ' 133.1.3 and 133.5';
}

/** The design declaration's regulations, from "120.3, " on. */
export function designRegulations(am4: boolean): string {
  return `(Regulations 120.3, ${am4 ? '133.1.2, ' : ''}133.1.3 and 133.5).`;
}

/** The construction and inspection declarations' regulations: an AM3 certificate names 120.3 and 133.5 only. */
export function workRegulations(am4: boolean): string {
  return `(Regulations 120.3, ${am4 ? '133.1.2, 133.1.3 and ' : ''}133.5).`;
}

/** The amendment date as the separate-party declarations print it. */
export function amendmentDateText(value: unknown): string {
  return typeof value === 'string' && value.trim() !== '' ? value : '____';
}
