import type {LockAnswerTexts} from '../shell/certificateKind.ts';
import type {LockConfirmText, RegistrationTexts} from '../shell/pageRules.ts';

// The solar array test page's own words.

export const SOLAR_ARRAY_TEST_LABEL = 'Solar Array Test';
export const SATR_NOT_AVAILABLE_TITLE = 'This Solar Array Test Report is not available.';

const ASK_ADMIN_FOR_DETAILS = 'Company registration details are missing. Please contact an administrator.';
const before = (phrase: string) => ({adminDescription: `Please update Company Profile settings before ${phrase}.`, otherDescription: ASK_ADMIN_FOR_DETAILS});

export const SATR_REGISTRATION_TEXT: RegistrationTexts = {
  lock: before('locking this report'),
  print: before('generating a PDF'),
  email: before('emailing a PDF'),
};

export const SATR_LOCK_CONFIRM_TEXT: LockConfirmText = {
  title: 'Lock this report?',
  unlockTitle: 'Unlock this report?',
  lock: 'Locking makes the report read-only and generates its immutable certificate reference.',
  unlock: 'Unlocking removes the reference and allows the report to be edited again.',
};

// The report's words have no "already" variants: a repeated lock or unlock reads the same.
export const SATR_LOCK_RESULTS: LockAnswerTexts = {
  locked: 'Report locked successfully.',
  alreadyLocked: 'Report locked successfully.',
  lockedPrinting: 'Report locked. Generating PDF...',
  alreadyLockedPrinting: 'Report locked. Generating PDF...',
  unlocked: 'Report unlocked successfully.',
  alreadyUnlocked: 'Report unlocked successfully.',
  lockFailed: 'Failed to lock report.',
  unlockFailed: 'Failed to unlock report.',
};

export const SATR_PROFILE_MISSING = 'Company profile data is missing.';
export const SATR_PDF_FAILED = 'Failed to generate PDF.';

export const SOLAR_DETAILS_TEXT = {
  title: 'Details of the Solar PV System',
  description: 'Define the extent covered by this report and identify the isolation points.',
  extent: 'Extent of the electrical installation covered by this report',
  extentPlaceholder: 'Describe the PV array, circuits, equipment and boundaries included in the inspection and test.',
  isolator: 'Location of main isolator',
  isolatorPlaceholder: 'e.g. Utility room, adjacent to consumer unit',
  inverter: 'Location of inverter',
  inverterPlaceholder: 'e.g. Loft, north wall',
} as const;

export const SOLAR_ROWS_TEXT = {
  title: 'Array Test Results',
  description: 'Record one row for each tested array or string grouping from the solar PV system.',
  add: 'Add array',
  otherTests: 'Other tests',
  removeTitle: 'Remove this array test row?',
  removeText: 'All module, protective-device, wiring, test and inverter values in this row will be removed.',
  removeConfirm: 'Remove array',
} as const;

export const SOLAR_DECLARATION_TEXT =
  'I, being the person responsible for the inspection and testing of the solar PV system (as indicated by the signature below), particulars of which are described above, having exercised reasonable skill and care when carrying out the inspection and testing, hereby certify that the said work for which I have been responsible is, to the best of my knowledge and belief, in accordance with BS 7671 and BS EN 62446. The extent of liability of the signatory is limited to the work described above.';

export const SOLAR_DECLARATION_CARD_TEXT = {
  title: 'Inspection Declaration',
  description: 'Certification, authorisation and the recommended next inspection date.',
  inspector: 'Inspected and tested by',
  reviewer: 'Report authorised by',
  recorded: 'Signature recorded',
  pending: 'Signature pending',
  nextInspection: 'Recommended next inspection',
  bulkInspector: 'Signs this declaration; the report is authorised only in its own block',
  bulkReviewer: 'Signs only the authorisation: it is never signed with another block',
} as const;
