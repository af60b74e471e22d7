// What smart labels and the public page share: the display of report kinds
// and reading a label id out of whatever a QR code held.

export type ReportKind =
  'EICR' | 'MW' | 'SATR' | 'EVC' | 'EIC' | 'COC' | 'FA' | 'DN' | 'PAT' | 'SMOKE' | 'EM_LIGHT' | 'EL_LOGBOOK' | 'EL_TEST' | 'EL_INSTALL' | 'VTC';

export type KindIcon = 'file-text' | 'clipboard-check' | 'sun' | 'zap' | 'flame' | 'triangle-alert' | 'siren';

export interface ReportKindEntry {
  label: string;
  shortLabel: string;
  icon: KindIcon;
  colour: string;
}

export const REPORT_KIND_DISPLAY: Readonly<Record<ReportKind, ReportKindEntry>> = {
  EICR: {label: 'Electrical Condition Report', shortLabel: 'EICR', icon: 'file-text', colour: 'blue'},
  MW: {label: 'Minor Works Certificate', shortLabel: 'Minor Works', icon: 'clipboard-check', colour: 'emerald'},
  SATR: {label: 'Solar Array Test Report', shortLabel: 'Solar Array Test', icon: 'sun', colour: 'amber'},
  EVC: {label: 'EV Charging Equipment Installation Certificate', shortLabel: 'EV Charger', icon: 'zap', colour: 'violet'},
  EIC: {label: 'Electrical Installation Certificate', shortLabel: 'EIC', icon: 'file-text', colour: 'sky'},
  COC: {label: 'Certificate of Construction (Scotland)', shortLabel: 'COC', icon: 'clipboard-check', colour: 'fuchsia'},
  FA: {label: 'Fire Alarm Certificate', shortLabel: 'Fire Alarm', icon: 'flame', colour: 'red'},
  DN: {label: 'Electrical Danger Notification', shortLabel: 'Danger Notice', icon: 'triangle-alert', colour: 'red-strong'},
  PAT: {label: 'Portable Appliance Testing Certificate', shortLabel: 'PAT Testing', icon: 'clipboard-check', colour: 'cyan'},
  SMOKE: {label: 'Fire Detection & Alarm', shortLabel: 'Fire Alarm', icon: 'flame', colour: 'red'},
  EM_LIGHT: {label: 'Emergency Lighting', shortLabel: 'Emerg. Light', icon: 'siren', colour: 'amber'},
  EL_LOGBOOK: {label: 'Emergency Lighting Logbook', shortLabel: 'EL Logbook', icon: 'siren', colour: 'amber'},
  EL_TEST: {label: 'Emergency Lighting Test', shortLabel: 'EL Test', icon: 'siren', colour: 'green'},
  EL_INSTALL: {label: 'Emergency Lighting Installation', shortLabel: 'EL Install', icon: 'siren', colour: 'emerald'},
  VTC: {label: 'Ventilation Test Certificate', shortLabel: 'Ventilation', icon: 'clipboard-check', colour: 'teal'},
};

const KIND_BY_NAME: Readonly<Record<string, ReportKind>> = {
  MW: 'MW',
  'Minor Works': 'MW',
  SATR: 'SATR',
  'Solar Array Test': 'SATR',
  EVC: 'EVC',
  'EV Charger': 'EVC',
  EIC: 'EIC',
  'Electrical Installation Certificate': 'EIC',
  COC: 'COC',
  'Certificate of Construction': 'COC',
  'Certificate of Construction (Scotland)': 'COC',
  FA: 'FA',
  'Fire Alarm': 'FA',
  DN: 'DN',
  'Danger Notice': 'DN',
  PAT: 'PAT',
  'PAT Testing': 'PAT',
  EL_LOGBOOK: 'EL_LOGBOOK',
  'Emergency Lighting Logbook': 'EL_LOGBOOK',
  EL_TEST: 'EL_TEST',
  'EL Test': 'EL_TEST',
  ELI: 'EL_INSTALL',
  'EL Install': 'EL_INSTALL',
  VTC: 'VTC',
  'Ventilation Test': 'VTC',
};

/** The display of a type code or label; anything not known shows as an EICR. */
export function reportKindDisplay(typeOrLabel: string | null | undefined): ReportKindEntry & {kind: ReportKind} {
  const kind = KIND_BY_NAME[typeOrLabel ?? ''] ?? 'EICR';
  return {kind, ...REPORT_KIND_DISPLAY[kind]};
}

export const LABEL_PREFIX = 'sl_';

/** The label id in a scanned text: what follows its last "/", or the whole text. */
export function labelIdFromScan(text: string): string {
  const trimmed = text.trim();
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

export const isLabelId = (id: string) => id.startsWith(LABEL_PREFIX);
