import type {CertificateFormValue} from '../shell/createCertificateForm.tsx';

// The fire alarm form as its cards see it. The provider fills it; the cards and
// their tests read it through the hook.

export const FIRE_ALARM_FORM_MISSING = 'useFireAlarmForm must be used within a FireAlarmFormProvider';

type Row = Record<string, unknown>;

/** One row of fire_alarm_reports as the form holds it; the JSON parts stay open objects. */
export interface FireAlarmReport {
  id: string;
  creatorId: string;
  assigneeId?: string | null;
  clientId: string;
  companyId: string;
  createdAt?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  completedAt?: string | null;
  lockReferenceNumber?: string | null;
  updatedAt?: string | null;
  isClientAccessUnlocked?: boolean | null;
  part1_details?: Row | null;
  part2_system_details?: Row | null;
  part3_grade_category?: Row | null;
  part4_commissioning?: Row | null;
  part5_user_instructions?: Row | null;
  part6_certification?: Row | null;
  [key: string]: unknown;
}

export type FireAlarmFormContextValue = CertificateFormValue<FireAlarmReport>;
