// The rules of the Presetta library page that need no page: which snippets each tab lists,
// the structured forms of the field keys that hold JSON, and the card previews.
import {
  CHECKLIST_PRESET_FIELD_PATH,
  CIRCUIT_TEMPLATE_FIELD_PATH,
  OBSERVATION_TEMPLATE_FIELD_PATH,
  PAT_APPLIANCE_TEMPLATE_FIELD_PATH,
  describeCircuitTemplate,
  getSnippetFields,
} from '../domain/snippetCatalogue.ts';
import {toPassFail} from '../certificates/pat/passFail.ts';

type Row = Record<string, unknown>;

export type PresettaTab = 'text' | 'observation' | 'circuit' | 'appliance' | 'checklist';

export interface SnippetRecord {
  id: string;
  companyId?: string | null;
  createdBy?: string | null;
  title?: string | null;
  content?: string | null;
  reportType?: string | null;
  fieldPath?: string | null;
  premiseType?: string | null;
  outcomeType?: string | null;
  createdAt?: string | null;
}

const ROW_TEMPLATE_PATHS = new Set([
  CIRCUIT_TEMPLATE_FIELD_PATH,
  PAT_APPLIANCE_TEMPLATE_FIELD_PATH,
  CHECKLIST_PRESET_FIELD_PATH,
  OBSERVATION_TEMPLATE_FIELD_PATH,
]);

export function initialPresettaTab(search: string): PresettaTab {
  return new URLSearchParams(search).get('tab') === 'checklist' ? 'checklist' : 'text';
}

/** Each tab's snippets; the text tab before its report-type filter. */
export function presettaTabLists(snippets: readonly SnippetRecord[]): Record<PresettaTab, SnippetRecord[]> {
  return {
    text: snippets.filter((s) => !ROW_TEMPLATE_PATHS.has(s.fieldPath ?? '')),
    observation: snippets.filter((s) => s.fieldPath === OBSERVATION_TEMPLATE_FIELD_PATH),
    circuit: snippets.filter((s) => s.fieldPath === CIRCUIT_TEMPLATE_FIELD_PATH),
    appliance: snippets.filter((s) => s.fieldPath === PAT_APPLIANCE_TEMPLATE_FIELD_PATH),
    checklist: snippets.filter((s) => s.reportType === 'EICR' && s.fieldPath === CHECKLIST_PRESET_FIELD_PATH),
  };
}

/**
 * A new circuit template. A template describes how a circuit is built; it holds no test
 * readings, because a reading nobody measured must never reach a certificate. Only the
 * insulation test voltage, a setting of the tester, is suggested.
 */
export const CIRCUIT_TEMPLATE_DEFAULTS = {
  description: '',
  wiringType: '',
  referenceMethod: '',
  pointsServed: '',
  conductorLiveCsa: '',
  conductorCpcCsa: '',
  maxDisconnectionTimeSecs: '',
  opdDetails: {bsEn: '', type: '', ratingA: '', capacityKa: '', maxZsOhms: ''},
  rcdDetails: {bsEn: '', type: '', ratingA: '', operatingCurrentMa: ''},
  insulationResistanceResults: {testVoltageVDC: '500'},
} as const;

export type CircuitTemplateForm = {
  [K in keyof typeof CIRCUIT_TEMPLATE_DEFAULTS]: (typeof CIRCUIT_TEMPLATE_DEFAULTS)[K] extends string ? string : Record<string, string>;
};

const isRow = (value: unknown): value is Row => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const parse = (content: unknown): Row | null => {
  if (typeof content !== 'string') return null;
  try {
    const value = JSON.parse(content) as unknown;
    return isRow(value) ? value : null;
  } catch {
    return null;
  }
};
const str = (value: unknown) => (value === undefined || value === null ? '' : String(value));

/**
 * A stored template laid over the defaults. Only the fields the form offers are read, so
 * readings an older template may hold (insulation values, polarity, the RCD test button)
 * are neither shown nor saved back.
 */
export function circuitTemplateForm(content: unknown): CircuitTemplateForm {
  const stored = parse(content) ?? {};
  const form = structuredClone(CIRCUIT_TEMPLATE_DEFAULTS) as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(CIRCUIT_TEMPLATE_DEFAULTS)) {
    if (typeof value === 'string') {
      if (stored[key] !== undefined) form[key] = str(stored[key]);
    } else {
      const nested = isRow(stored[key]) ? stored[key] : {};
      const out = form[key] as Record<string, string>;
      for (const inner of Object.keys(value)) if (nested[inner] !== undefined) out[inner] = str(nested[inner]);
    }
  }
  return form as CircuitTemplateForm;
}

/** The results an appliance template may preset, as PASS or FAIL. */
export const APPLIANCE_RESULT_FIELDS = [
  ['visual', 'Visual'],
  ['polarity', 'Polarity'],
  ['overallStatus', 'Overall status'],
] as const;
/** The readings an appliance template may preset, as typed. */
export const APPLIANCE_READING_FIELDS = [
  ['earthContinuityOhms', 'Earth continuity (Ω)'],
  ['insulationMOhms', 'Insulation (MΩ)'],
  ['loadKva', 'Load (kVA)'],
  ['leakageMa', 'Leakage (mA)'],
] as const;
export type ApplianceDefaultKey = (typeof APPLIANCE_RESULT_FIELDS)[number][0] | (typeof APPLIANCE_READING_FIELDS)[number][0];
const APPLIANCE_RESULT_KEYS: ReadonlySet<string> = new Set(APPLIANCE_RESULT_FIELDS.map(([key]) => key));

const isUnset = (value: unknown) => value === undefined || value === null || value === '';

/**
 * A stored appliance template laid over an empty description. A preset result is shown
 * as PASS or FAIL; an absent one, or one stored empty, is no default at all, so nothing
 * is written to an appliance that nobody tested.
 */
export function applianceTemplateForm(content: unknown): Row {
  const stored = parse(content) ?? {};
  const form: Row = {description: '', ...stored};
  for (const [key] of APPLIANCE_RESULT_FIELDS) {
    if (isUnset(form[key])) delete form[key];
    else form[key] = toPassFail(form[key]);
  }
  for (const [key] of APPLIANCE_READING_FIELDS) {
    if (isUnset(form[key])) delete form[key];
    else form[key] = str(form[key]);
  }
  return form;
}

/** Sets or clears one default: "No default" (null) or an emptied reading removes its key. */
export function withApplianceDefault(form: Row, key: ApplianceDefaultKey, value: string | null): Row {
  const next = {...form};
  if (value === null || value.trim() === '') delete next[key];
  else next[key] = APPLIANCE_RESULT_KEYS.has(key) ? toPassFail(value) : value;
  return next;
}

const APPLIANCE_PREVIEW: ReadonlyArray<[key: string, label: string, unit: string]> = [
  ['visual', 'Visual', ''],
  ['polarity', 'Polarity', ''],
  ['earthContinuityOhms', 'Earth', ' Ω'],
  ['insulationMOhms', 'Insulation', ' MΩ'],
  ['loadKva', 'Load', ' kVA'],
  ['leakageMa', 'Leakage', ' mA'],
  ['overallStatus', 'Overall', ''],
];

/** The two spellings of the main switch and conductor keys: EICR Part 8 and EIC Part 6. */
export type FormKind = 'part6' | 'mainSwitch' | 'supplyDevice' | 'conductors' | 'circuit' | 'appliance' | 'text';

export function formKindOf(fieldPath: string): FormKind {
  if (fieldPath === 'part6_details.*') return 'part6';
  if (fieldPath.endsWith('.mainSwitch.*')) return 'mainSwitch';
  if (fieldPath.endsWith('.supplyProtectiveDevice.*')) return 'supplyDevice';
  if (fieldPath.endsWith('.conductors.*')) return 'conductors';
  if (fieldPath === CIRCUIT_TEMPLATE_FIELD_PATH) return 'circuit';
  if (fieldPath === PAT_APPLIANCE_TEMPLATE_FIELD_PATH) return 'appliance';
  return 'text';
}

export const PART6_FIELDS = [
  ['inspectionStandardDate', 'BS 7671:2018 Amended to (Date)'],
  ['agreedWith', 'Agreed with (Print Name)'],
  ['extentOfInstallationCovered', 'Details of the electrical installation covered'],
  ['extentOfSampling', 'Extent of sampling'],
  ['agreedLimitations', 'Agreed limitations (653.2)'],
  ['operationalLimitations', 'Operational limitations'],
] as const;
export const MAIN_SWITCH_FIELDS = [
  ['location', 'Location'],
  ['bsEn', 'BS/EN Standard'],
  ['type', 'Type'],
  ['poles', 'Number of Poles'],
  ['voltageRatingV', 'Voltage Rating (V)'],
  ['currentRatingA', 'Current Rating (A)'],
  ['ratingSettingA', 'Rating/Setting (A)'],
] as const;
export const SUPPLY_DEVICE_FIELDS = [
  ['bsEn', 'BS/EN Standard'],
  ['type', 'Type'],
  ['ratedCurrentA', 'Rated Current (A)'],
] as const;

const isEic = (fieldPath: string) => fieldPath.startsWith('part6_particulars.');

/** The flat form of a structured key, accepting either key name of the two certificate kinds. */
export function structuredForm(fieldPath: string, content: unknown): Record<string, unknown> {
  const stored = parse(content) ?? {};
  switch (formKindOf(fieldPath)) {
    case 'part6':
      return Object.fromEntries(PART6_FIELDS.map(([k]) => [k, str(stored[k])]));
    case 'mainSwitch':
      return {
        ...Object.fromEntries(MAIN_SWITCH_FIELDS.map(([k]) => [k, str(stored[k])])),
        poles: str(stored.poles ?? stored.noOfPoles),
        ratingSettingA: str(stored.ratingSettingA ?? stored.ratingSettingOfDeviceA),
      };
    case 'supplyDevice':
      return Object.fromEntries(SUPPLY_DEVICE_FIELDS.map(([k]) => [k, str(stored[k])]));
    case 'conductors': {
      const conductor = (value: unknown) => {
        const c = isRow(value) ? value : {};
        return {material: str(c.material), csaMm2: str(c.csaMm2), verified: c.connectionVerified === true || c.connectionContinuityVerified === true};
      };
      return {earthingConductor: conductor(stored.earthingConductor), protectiveBondingConductors: conductor(stored.protectiveBondingConductors)};
    }
    default:
      return {};
  }
}

/** The stored JSON of a structured form, in the key names of the field's certificate. */
export function structuredContent(fieldPath: string, form: Record<string, unknown>): Row {
  switch (formKindOf(fieldPath)) {
    case 'mainSwitch': {
      const {poles, ratingSettingA, ...rest} = form;
      return isEic(fieldPath) ? {...rest, noOfPoles: poles, ratingSettingOfDeviceA: ratingSettingA} : {...rest, poles, ratingSettingA};
    }
    case 'conductors': {
      const key = isEic(fieldPath) ? 'connectionContinuityVerified' : 'connectionVerified';
      const conductor = (value: unknown) => {
        const {verified, ...rest} = (isRow(value) ? value : {}) as Row;
        return {...rest, [key]: verified === true};
      };
      return {earthingConductor: conductor(form.earthingConductor), protectiveBondingConductors: conductor(form.protectiveBondingConductors)};
    }
    default:
      return {...form};
  }
}

/** The report type's first catalogue field, or none (Minor Works has no catalogue). */
export function firstFieldOf(reportType: string): string {
  return getSnippetFields(reportType)[0]?.path ?? '';
}

const joined = (values: unknown[], separator: string) => values.map(str).filter(Boolean).join(separator);

function conductorLine(label: string, value: unknown): string | null {
  if (!isRow(value)) return null;
  const body = joined([value.material, value.csaMm2 ? `${str(value.csaMm2)}mm²` : ''], ' - ');
  if (!body) return null;
  const verified = value.connectionVerified === true || value.connectionContinuityVerified === true;
  return `${label} ${body}${verified ? ' ✓' : ''}`;
}

/** The lines a card shows for a snippet's content. */
export function snippetPreview(snippet: SnippetRecord): string[] {
  const content = snippet.content ?? '';
  const path = snippet.fieldPath ?? '';
  const kind = formKindOf(path);
  if (kind === 'text') return [content];
  const value = parse(content);
  if (!value) return [content];
  const lines: Array<string | null> = [];
  switch (kind) {
    case 'part6':
      lines.push(value.inspectionStandardDate ? `Standard: ${str(value.inspectionStandardDate)}` : null);
      lines.push(value.extentOfInstallationCovered ? `Coverage: ${str(value.extentOfInstallationCovered)}` : null);
      break;
    case 'mainSwitch': {
      lines.push(value.location ? `Location: ${str(value.location)}` : null);
      const type = joined([value.bsEn, value.type], ' - ');
      lines.push(type ? `Type: ${type}` : null);
      lines.push(value.currentRatingA || value.voltageRatingV ? `Rating: ${str(value.currentRatingA)}A @ ${str(value.voltageRatingV)}V` : null);
      const poles = value.noOfPoles ?? value.poles;
      lines.push(poles ? `Poles: ${str(poles)}` : null);
      break;
    }
    case 'supplyDevice': {
      const type = joined([value.bsEn, value.type], ' - ');
      lines.push(type ? `Type: ${type}` : null);
      lines.push(value.ratedCurrentA ? `Rated Current: ${str(value.ratedCurrentA)}A` : null);
      break;
    }
    case 'conductors':
      lines.push(conductorLine('Earthing:', value.earthingConductor), conductorLine('Bonding:', value.protectiveBondingConductors));
      break;
    case 'circuit':
      if (!str(value.description)) return [content];
      lines.push(describeCircuitTemplate(value));
      if (value.wiringType) lines.push(`Wiring: ${str(value.wiringType)}${value.referenceMethod ? ` | Ref: ${str(value.referenceMethod)}` : ''}`);
      break;
    case 'appliance': {
      // The card reads the results as the editor's selects show them, whatever older data stored.
      const form = applianceTemplateForm(content);
      const set = APPLIANCE_PREVIEW.filter(([key]) => !isUnset(form[key])).map(([key, label, unit]) => `${label} ${str(form[key])}${unit}`);
      lines.push(str(value.description) || null, set.length > 0 ? set.join(' · ') : 'Appliance name only');
      break;
    }
  }
  return lines.filter((l): l is string => Boolean(l));
}

export const CURATED_OBSERVATIONS_PAGE_SIZE = 60;
