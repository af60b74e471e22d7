// The ventilation certificate page's own words and question lists. Its lock
// and print flows speak for themselves; nothing here is shared with other kinds.

export const VENTILATION_LABEL = 'Ventilation Test';

export const VTC_TEXT = {
  registrationTitle: 'Scheme Registration Incomplete',
  registrationAdmin: 'Please complete the company registration details before locking or issuing this certificate.',
  registrationOther: 'Ask an administrator to complete the company registration details.',
  goToSettings: 'Go to Settings',
  offlinePdf: 'You must be online to generate a PDF.',
  profileMissing: 'Company profile data is missing.',
  saveFirst: 'Save the certificate before locking and printing.',
  generating: 'Generating ventilation certificate...',
  pdfFailed: 'Failed to generate PDF.',
  locking: 'Locking report...',
  unlocking: 'Unlocking report...',
  lockedPrinting: 'Ventilation certificate locked. Generating PDF...',
  locked: 'Ventilation certificate locked.',
  unlocked: 'Ventilation certificate unlocked.',
  actionFailed: 'Report action failed.',
} as const;

export const VTC_CONFIRM = {
  lock: {
    title: 'Lock this ventilation certificate?',
    text: 'Locking snapshots the contractor details and marks this issue as complete.',
    button: 'Lock certificate',
  },
  unlock: {
    title: 'Unlock this ventilation certificate?',
    text: 'Unlocking returns the certificate to draft state so it can be edited again.',
    button: 'Unlock certificate',
  },
} as const;

export type Outcome = 'Yes' | 'No' | 'N/A';

export const OUTCOMES: ReadonlyArray<{value: Outcome; badge: string; tone: 'green' | 'red' | 'gray'}> = [
  {value: 'Yes', badge: '✓', tone: 'green'},
  {value: 'No', badge: 'No', tone: 'red'},
  {value: 'N/A', badge: 'N/A', tone: 'gray'},
];

/** The shown outcome: an absent, empty or unknown value reads as "N/A". */
export function outcomeOf(stored: unknown): (typeof OUTCOMES)[number] {
  return OUTCOMES.find((o) => o.value === stored) ?? OUTCOMES[2]!;
}

export interface InspectionGroup {
  title: string;
  description: string;
  questions: ReadonlyArray<readonly [key: string, question: string]>;
}

export const INSPECTION_GROUPS: readonly InspectionGroup[] = [
  {
    title: '2b.1 Visual inspections - general (all systems)',
    description: 'Background ventilation, extract terminals and accessibility.',
    questions: [
      ['totalVentilatorAreaCompliant', 'Does the installed equivalent ventilator area meet Table 1.7 or paragraph 1.57, as appropriate?'],
      ['backgroundVentilatorsOpen', 'Have all background ventilators been left in the open position?'],
      ['extractFansCorrect', 'Are the correct number and location of extract fans or terminals installed for Table 1.1 or Table 1.2?'],
      ['installationComplete', 'Is the installation complete, with no obvious defects?'],
      ['internalDoorUndercutsAdequate', 'Do internal doors provide the air-transfer undercut required by paragraph 1.25?'],
      ['packagingRemoved', 'Has all protection and packaging been removed so the system is fully functional?'],
      ['systemsClean', 'Are the systems clean internally and externally?'],
      ['maintenanceAccessProvided', 'Is access provided for routine maintenance and component repair or replacement?'],
    ],
  },
  {
    title: '2b.2 Continuous mechanical systems',
    description: 'Continuous extract and mechanical ventilation with heat recovery systems only.',
    questions: [
      ['terminalDevicesAllowBalancing', 'Are appropriate air terminal devices installed to allow system balance?'],
      ['heatRecoveryAndDuctworkInsulated', 'Are the heat recovery unit and ductwork effectively insulated and sealed in heated and unheated spaces?'],
      ['condensateConnectionComplete', 'Is the condensate connection complete and draining appropriately (MVHR only)?'],
      ['filtersInstalled', 'Are filters installed?'],
      ['ductworkResistanceMinimised', 'For ducted systems, is air resistance and leakage kept to a minimum?'],
    ],
  },
  {
    title: '2b.3 Other inspections - general',
    description: 'Start-up and continuous-operation observations.',
    questions: [
      ['noAbnormalStartupIssues', 'At initial start-up, was the system free from abnormal sound, vibration or unusual smell?'],
      ['noExcessiveContinuousNoise', 'During continuous operation, was the system free from excessive noise?'],
    ],
  },
];

export const NO_INSTRUMENTS = 'No ventilation test instruments registered. Add one in Settings > Equipment.';
