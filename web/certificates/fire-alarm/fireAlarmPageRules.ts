import type {LockConfirmText, RegistrationTexts} from '../shell/pageRules.ts';

// The fire alarm page's own words.

export const FIRE_ALARM_LABEL = 'Fire Alarm';

const ASK_ADMIN_FOR_DETAILS = 'Company registration details are missing. Please contact an administrator.';
export const FA_REGISTRATION_TEXT: RegistrationTexts = {
  lock: {
    adminDescription: 'Please set your certification body and registration number in Settings > Company Profile.',
    otherDescription: "The company's scheme registration is incomplete. Please ask an administrator to update the Company Profile.",
  },
  print: {adminDescription: 'Please update Company Profile settings before generating a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
  email: {adminDescription: 'Please update Company Profile settings before emailing a PDF.', otherDescription: ASK_ADMIN_FOR_DETAILS},
};

export const FA_LOCK_CONFIRM_TEXT: LockConfirmText = {
  title: 'Are you sure?',
  lock: 'Locking will make the report read-only and generate a reference number. Proceed only if complete.',
  unlock: 'Unlocking will remove the reference number and allow editing.',
};

export const FA_PROFILE_MISSING = 'Company profile data is missing.';
export const FA_PDF_FAILED = 'Failed to save PDF.';

export const NO_SOUND_METERS = 'No Sound Pressure Level Meters registered. Add one in Settings → Equipment.';
