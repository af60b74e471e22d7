import {useMemo} from 'react';
import {isPlainObject, type PlainObject} from '../../base/merge.ts';
import {toast} from '../../ui/toast.tsx';
import {SnippetPicker, type PickerSpec} from '../core/SnippetFillPickers.tsx';
import {parseJsonObject, WORK_TYPE_OPTIONS} from '../../domain/snippetCatalogue.ts';
import type {EICWorkType} from './details/workType.ts';

// The EIC's Presetta pickers. They keep the company's snippets under report
// type "EIC" (a user without a company keeps them under their own id) and,
// unlike the EICR's section pickers, offer Save to every role: a write the
// server refuses ends in the failure toast.

export const EIC_DESCRIPTION_FIELD_PATH = 'part2_work_details.descriptionExtent';
export const SUPPLY_DEVICE_FIELD_PATH = 'part5_supply.supplyProtectiveDevice.*';
export const CONDUCTOR_FIELD_PATH = 'part6_particulars.conductors.*';
export const MAIN_SWITCH_FIELD_PATH = 'part6_particulars.mainSwitch.*';

interface SnippetRow {
  id: string;
  title?: string | null;
  content?: string | null;
  premiseType?: string | null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));
const isSet = (value: unknown): boolean => text(value).trim() !== '';
/** An empty value in a list line. */
const shown = (value: unknown): string => (isSet(value) ? text(value) : '—');

const FAMILY = {
  reportType: 'EIC',
  buttonLabel: 'Fill',
  buttonTitle: 'Presetta - Quick fill with snippets',
  escapeEndsNaming: true,
  owner: 'companyOrUser',
  announceSaved: (result: 'queued' | 'acknowledged') =>
    // Offline the row waits in the journal; the toast says where it is.
    result === 'queued' ? toast.success('Template saved!', {description: 'It will sync when the connection returns.'}) : toast.success('Template saved!'),
} as const satisfies Partial<PickerSpec>;

const TECHNICAL = {
  ...FAMILY,
  saveTitle: 'Save current values as template',
  emptyHints: ['Click Save to create one', 'Fill in the fields first'] as [string, string],
  chips: [],
  keep: () => true,
  keepNamingOnClose: true,
  refusals: {signedOut: 'You must be logged in.', blankName: 'Title is required.', nothingToSave: 'Fill in at least one field before saving.'},
} as const satisfies Partial<PickerSpec>;

function pickStrings<K extends string>(values: unknown, keys: readonly K[]): Record<K, string> {
  const source = isPlainObject(values) ? values : {};
  return Object.fromEntries(keys.map((key) => [key, text(source[key])])) as Record<K, string>;
}

/** A technical snippet's content: unreadable JSON reads as an empty object, so applying it clears the fields. */
function contentOf(row: SnippetRow): PlainObject {
  return parseJsonObject(row.content) ?? {};
}

function appliedWith<T>(onApply: (values: T) => void, parse: (row: SnippetRow) => T) {
  return (row: SnippetRow) => {
    onApply(parse(row));
    toast.success(`Applied: ${text(row.title)}`);
    return true;
  };
}

// ---- Description ------------------------------------------------------------------------

export interface EICDescriptionTemplatePickerProps {
  currentValue: unknown;
  installationType: EICWorkType | null | undefined;
  onApply(text: string): void;
  fieldPath?: string;
}

/** Fills the description (or comments) text from the snippets of the chosen work type, and of no work type. */
export function EICDescriptionTemplatePicker({
  currentValue,
  installationType,
  onApply,
  fieldPath = EIC_DESCRIPTION_FIELD_PATH,
}: EICDescriptionTemplatePickerProps) {
  const workType = installationType || null;
  const keep = useMemo(() => (row: SnippetRow) => !row.premiseType || !workType || row.premiseType === workType, [workType]);
  const label = WORK_TYPE_OPTIONS.find((o) => o.value === workType)?.label ?? 'New';
  const content = text(currentValue).trim();
  return (
    <SnippetPicker
      {...FAMILY}
      fieldPath={fieldPath}
      heading="Description Templates"
      saveTitle="Save current text as template"
      emptyHints={['Click Save to create one from current text', 'Fill in the description first, then save as template']}
      chips={[{label}]}
      keep={keep}
      clampLines
      saveable={content ? {content, ...(workType ? {premiseType: workType} : {})} : null}
      describe={(row) => text(row.content)}
      apply={(row) => {
        onApply(text(row.content));
        return true;
      }}
    />
  );
}

// ---- Supply protective device -----------------------------------------------------------

const SUPPLY_DEVICE_KEYS = ['bsEn', 'type', 'ratedCurrentA'] as const;
export type SupplyDeviceValues = Record<(typeof SUPPLY_DEVICE_KEYS)[number], string>;

export interface TemplatePickerProps<T> {
  // The form's object as it stands; fields beyond the template's are ignored.
  currentValues: Readonly<Record<string, unknown>> | null | undefined;
  onApply(values: T): void;
}

export function SupplyDeviceTemplatePicker({currentValues, onApply}: TemplatePickerProps<SupplyDeviceValues>) {
  const values = pickStrings(currentValues, SUPPLY_DEVICE_KEYS);
  return (
    <SnippetPicker
      {...TECHNICAL}
      fieldPath={SUPPLY_DEVICE_FIELD_PATH}
      heading="Supply Device Templates"
      saveable={Object.values(values).some(isSet) ? {content: JSON.stringify(values)} : null}
      describe={(row) => {
        const v = pickStrings(contentOf(row), SUPPLY_DEVICE_KEYS);
        return `BS(EN): ${shown(v.bsEn)} · Type: ${shown(v.type)} · ${shown(v.ratedCurrentA)}A`;
      }}
      apply={appliedWith(onApply, (row) => pickStrings(contentOf(row), SUPPLY_DEVICE_KEYS))}
    />
  );
}

// ---- Earthing and bonding conductors ----------------------------------------------------

export interface ConductorValues {
  material: string;
  csaMm2: string;
  connectionContinuityVerified: boolean;
}

export interface ConductorTemplateValues {
  earthingConductor: ConductorValues;
  protectiveBondingConductors: ConductorValues;
}

export interface ConductorCurrentValues {
  earthingMaterial?: unknown;
  earthingCsaMm2?: unknown;
  earthingVerified?: unknown;
  bondingMaterial?: unknown;
  bondingCsaMm2?: unknown;
  bondingVerified?: unknown;
}

function conductorOf(value: unknown): ConductorValues {
  const c = isPlainObject(value) ? value : {};
  return {material: text(c.material), csaMm2: text(c.csaMm2), connectionContinuityVerified: c.connectionContinuityVerified === true};
}

/** The content a conductor snippet holds; a missing or unreadable one gives empty texts and unverified. */
export function parseConductorTemplate(content: unknown): ConductorTemplateValues {
  const parsed = parseJsonObject(content) ?? {};
  return {earthingConductor: conductorOf(parsed.earthingConductor), protectiveBondingConductors: conductorOf(parsed.protectiveBondingConductors)};
}

const ticked = (value: unknown) => value === true || value === '✓';

export function ConductorTemplatePicker({
  currentValues,
  onApply,
}: {
  currentValues: ConductorCurrentValues | null | undefined;
  onApply(values: ConductorTemplateValues): void;
}) {
  const current = currentValues ?? {};
  const values: ConductorTemplateValues = {
    earthingConductor: {
      material: text(current.earthingMaterial),
      csaMm2: text(current.earthingCsaMm2),
      connectionContinuityVerified: ticked(current.earthingVerified),
    },
    protectiveBondingConductors: {
      material: text(current.bondingMaterial),
      csaMm2: text(current.bondingCsaMm2),
      connectionContinuityVerified: ticked(current.bondingVerified),
    },
  };
  const any = [values.earthingConductor, values.protectiveBondingConductors].some((c) => isSet(c.material) || isSet(c.csaMm2));
  return (
    <SnippetPicker
      {...TECHNICAL}
      fieldPath={CONDUCTOR_FIELD_PATH}
      heading="Conductor Templates"
      saveable={any ? {content: JSON.stringify(values)} : null}
      describe={(row) => {
        const {earthingConductor: e, protectiveBondingConductors: b} = parseConductorTemplate(row.content);
        return `Earth: ${shown(e.material)} ${shown(e.csaMm2)}mm² · Bond: ${shown(b.material)} ${shown(b.csaMm2)}mm²`;
      }}
      apply={appliedWith(onApply, (row) => parseConductorTemplate(row.content))}
    />
  );
}

// ---- Main switch ------------------------------------------------------------------------

const MAIN_SWITCH_KEYS = ['location', 'bsEn', 'type', 'noOfPoles', 'voltageRatingV', 'currentRatingA', 'ratingSettingOfDeviceA'] as const;
export type MainSwitchValues = Record<(typeof MAIN_SWITCH_KEYS)[number], string>;

export function MainSwitchTemplatePicker({currentValues, onApply}: TemplatePickerProps<MainSwitchValues>) {
  const values = pickStrings(currentValues, MAIN_SWITCH_KEYS);
  const any = [values.location, values.bsEn, values.currentRatingA].some(isSet);
  return (
    <SnippetPicker
      {...TECHNICAL}
      fieldPath={MAIN_SWITCH_FIELD_PATH}
      heading="Main Switch Templates"
      saveable={any ? {content: JSON.stringify(values)} : null}
      describe={(row) => {
        const v = pickStrings(contentOf(row), MAIN_SWITCH_KEYS);
        return `${shown(v.location)} · BS ${shown(v.bsEn)} Type ${shown(v.type)} · ${shown(v.currentRatingA)}A`;
      }}
      apply={appliedWith(onApply, (row) => pickStrings(contentOf(row), MAIN_SWITCH_KEYS))}
    />
  );
}
