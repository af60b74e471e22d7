import {Loader2Icon, SaveIcon, SparklesIcon} from 'lucide-react';
import {useMemo, useState, type ReactNode} from 'react';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {mutators} from '../../data/mutators.ts';
import {namedQueries} from '../../data/queries.ts';
import {isPlainObject, type PlainObject} from '../../base/merge.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../offline/journal.ts';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Input} from '../../ui/input.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {useReadOnly} from '../../ui/read-only.tsx';
import {toast} from '../../ui/toast.tsx';
import {
  canSaveSnippets,
  isDwellingSnippet,
  parseJsonObject,
  snippetMatchesContext,
  snippetMatchesPremise,
  VULNERABLE_EQUIPMENT_FIELD_PATH,
  type SnippetContext,
} from '../../domain/snippetCatalogue.ts';
import {createId} from '../../base/createId.ts';

// The "Fill" pickers that certificate sections share: a button opening a
// popover that lists the company's snippets of one field key, applies one
// with a click, and saves the current value as a new snippet. Snippet titles
// and contents are company text and are rendered as text.

const NO_COMPANY = 'no-company';

interface SnippetRow {
  id: string;
  title?: string | null;
  content?: string | null;
  premiseType?: string | null;
  outcomeType?: string | null;
}

interface Chip {
  label: string;
  destructive?: boolean;
}

export interface PickerSpec {
  reportType: string;
  fieldPath: string;
  buttonLabel: string;
  buttonTitle: string;
  heading: string;
  saveTitle: string;
  /** The empty-list hint, with and without a value to save. */
  emptyHints: [string, string];
  chips: readonly Chip[];
  keep(row: SnippetRow): boolean;
  /** What a new snippet stores, or null when there is nothing to save. */
  saveable: {content: string; premiseType?: string | null; outcomeType?: string} | null;
  describe(row: SnippetRow): string;
  /** Applies a chosen row; false keeps the popover open (content unreadable). */
  apply(row: SnippetRow): boolean;
  disabled?: boolean;
  /** Escape in the name field closes the name field, not the popover. */
  escapeEndsNaming: boolean;
  /** Two-line descriptions for free text. */
  clampLines?: boolean;
  /**
   * Whose snippets these are: the company's only (the default), or the
   * user's own when they have no company.
   */
  owner?: 'company' | 'companyOrUser';
  /** Error toasts for a save without a user, a blank name or nothing to save; silent where not given. */
  refusals?: {signedOut?: string; blankName?: string; nothingToSave?: string};
  /** Keeps an open name field and its text when the popover closes. */
  keepNamingOnClose?: boolean;
  /** The success toast; by default an offline save says it waits on this device. */
  announceSaved?: (result: 'queued' | 'acknowledged') => void;
}

function defaultAnnounceSaved(result: 'queued' | 'acknowledged') {
  // Offline the write waits in the journal: say so rather than claim the server has it.
  if (result === 'queued') toast.success('Template saved on this device', {description: 'It will sync when the connection returns.'});
  else toast.success('Template saved!');
}

/** The popover every Fill picker is: its snippets of one field key, applied with a click, and Save for the current value. */
export function SnippetPicker(spec: PickerSpec) {
  const {user} = useAuth();
  const syncClient = useSyncClient();
  const [open, setOpen] = useState(false);
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const ownerId = spec.owner === 'companyOrUser' ? user?.companyId || user?.id || '' : user?.companyId || '';
  const [rows = []] = useSyncQuery(namedQueries.snippets_d837e229({p0: ownerId || NO_COMPANY, p1: spec.reportType, p2: spec.fieldPath}), {
    ...LIST_QUERY_OPTIONS,
    enabled: open && !!ownerId,
  });
  const listed = useMemo(() => (rows as unknown as SnippetRow[]).filter(spec.keep), [rows, spec.keep]);
  // Only the roles the snippets row permission accepts are offered Save, so no write is queued to be refused later.
  const mayWrite = canSaveSnippets(user);
  const offerSave = mayWrite && spec.saveable !== null;
  const refusals = spec.refusals ?? {blankName: 'Please enter a template name'};

  const changeOpen = (next: boolean) => {
    setOpen(next);
    if (!next && !spec.keepNamingOnClose) {
      setNaming(false);
      setName('');
    }
  };

  const save = async () => {
    if (saving) return;
    // Signed out while the name was being typed: say so rather than do nothing.
    if (!user || !ownerId) return void (refusals.signedOut && toast.error(refusals.signedOut));
    if (!mayWrite) return;
    if (!spec.saveable) return void (refusals.nothingToSave && toast.error(refusals.nothingToSave));
    const title = name.trim();
    if (!title) return void (refusals.blankName && toast.error(refusals.blankName));
    setSaving(true);
    try {
      const {content, premiseType, outcomeType} = spec.saveable;
      const row: PlainObject = {
        id: createId(),
        companyId: ownerId,
        createdBy: user.id,
        title,
        content,
        reportType: spec.reportType,
        fieldPath: spec.fieldPath,
        createdAt: new Date().toISOString(),
      };
      if (premiseType !== undefined) row.premiseType = premiseType;
      if (outcomeType !== undefined) row.outcomeType = outcomeType;
      const result = await runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.snippets.insert(row as never));
      (spec.announceSaved ?? defaultAnnounceSaved)(result);
      setNaming(false);
      setName('');
    } catch (error) {
      console.error('Failed to save template:', error);
      toast.error('Failed to save template');
    } finally {
      setSaving(false);
    }
  };

  const choose = (row: SnippetRow) => {
    if (spec.disabled) return;
    if (spec.apply(row)) changeOpen(false);
  };

  return (
    <Popover open={open} onOpenChange={changeOpen}>
      <PopoverTrigger asChild>
        <Button type="button" variant="outline" size="sm" title={spec.buttonTitle} disabled={spec.disabled} data-snippet-field={spec.fieldPath}>
          <SparklesIcon aria-hidden />
          {spec.buttonLabel}
        </Button>
      </PopoverTrigger>
      <PopoverContent
        align="end"
        className="w-80 p-0"
        aria-label={spec.heading}
        onEscapeKeyDown={(event) => {
          // In the section pickers Escape first leaves the name field; the list stays open.
          if (naming && spec.escapeEndsNaming) {
            event.preventDefault();
            setNaming(false);
            setName('');
          }
        }}
      >
        <div className="flex items-center justify-between gap-2 border-b px-3 py-2">
          <h4 className="text-sm font-medium">{spec.heading}</h4>
          {offerSave && !naming ? (
            <Button type="button" variant="ghost" size="sm" title={spec.saveTitle} onClick={() => setNaming(true)}>
              <SaveIcon aria-hidden />
              Save
            </Button>
          ) : null}
        </div>
        {naming ? (
          <form
            className="flex gap-2 border-b px-3 py-2"
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
          >
            <Input
              autoFocus
              aria-label="Template name"
              placeholder="Template name..."
              value={name}
              onChange={(event) => setName(event.target.value)}
              onKeyDown={(event) => {
                // Enter saves even with a blank name, which is then refused with its message.
                if (event.key === 'Enter') {
                  event.preventDefault();
                  void save();
                }
              }}
            />
            <Button type="submit" size="sm" disabled={saving || !name.trim()}>
              {saving ? <Loader2Icon className="animate-spin" aria-hidden /> : null}
              {saving ? '...' : 'Save'}
            </Button>
          </form>
        ) : spec.chips.length > 0 ? (
          <div className="flex flex-wrap gap-1 border-b px-3 py-2">
            {spec.chips.map((chip) => (
              <span
                key={chip.label}
                data-chip
                className={cn('rounded px-1.5 py-0.5 text-xs', chip.destructive ? 'bg-destructive/10 text-destructive' : 'bg-muted')}
              >
                {chip.label}
              </span>
            ))}
          </div>
        ) : null}
        <ul className="max-h-64 overflow-y-auto p-1" role="list">
          {listed.length === 0 ? (
            <li className="px-2 py-3 text-center text-sm text-muted-foreground">
              <p>No templates found</p>
              <p className="text-xs">{offerSave ? spec.emptyHints[0] : spec.emptyHints[1]}</p>
            </li>
          ) : (
            listed.map((row) => (
              <li key={row.id}>
                <button
                  type="button"
                  className="w-full rounded px-2 py-1.5 text-left hover:bg-accent disabled:opacity-50"
                  disabled={spec.disabled}
                  onClick={() => choose(row)}
                >
                  <span className="block text-sm font-medium">{row.title}</span>
                  <span className={cn('block text-xs text-muted-foreground', spec.clampLines && 'line-clamp-2')}>{spec.describe(row)}</span>
                </button>
              </li>
            ))
          )}
        </ul>
      </PopoverContent>
    </Popover>
  );
}

// ---- Content helpers --------------------------------------------------------------------

const text = (value: unknown): string => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));
const isSet = (value: unknown): boolean => text(value).trim() !== '';

const textApply = (onApply: (text: string) => void) => (row: SnippetRow) => {
  onApply(text(row.content));
  return true;
};

/** The keys of a JSON template, each as a string ("" when not set). */
function pickStrings(values: PlainObject | null | undefined, keys: readonly string[]): Record<string, string> {
  return Object.fromEntries(keys.map((key) => [key, text(values?.[key])]));
}

function jsonApply(onApply: (value: PlainObject) => void, invalidMessage: string) {
  return (row: SnippetRow) => {
    const parsed = parseJsonObject(row.content);
    if (!parsed) {
      console.error(invalidMessage);
      return false;
    }
    onApply(parsed);
    return true;
  };
}

function jsonLine(describe: (value: PlainObject) => string) {
  return (row: SnippetRow) => {
    const parsed = parseJsonObject(row.content);
    return parsed ? describe(parsed) : 'Invalid format';
  };
}

const premiseLabel = (value: string) => value.charAt(0).toUpperCase() + value.slice(1);
const DWELLING = [{label: 'Dwelling'}] as const;
/** What the Part 7 and Part 8 group pickers share: domestic templates, saved from the group's form. */
const DOMESTIC_GROUP = {
  chips: DWELLING,
  keep: isDwellingSnippet,
  escapeEndsNaming: true,
  saveTitle: 'Save current form as template',
  emptyHints: ['Click Save to create one', 'Fill in the fields first'] as [string, string],
} as const;

// ---- The generic picker -------------------------------------------------------------------

export interface SnippetFillButtonProps extends SnippetContext {
  reportType: string;
  fieldPath: string;
  currentValue: unknown;
  onApply(content: string): void;
}

/** "Fill" for one text field, offering the snippets that fit the report's premise and outcome. */
export function SnippetFillButton({reportType, fieldPath, premiseType, outcomeType, currentValue, onApply}: SnippetFillButtonProps) {
  const readOnly = useReadOnly();
  const context = useMemo(() => ({premiseType, outcomeType}), [premiseType, outcomeType]);
  const keep = useMemo(() => (row: SnippetRow) => snippetMatchesContext(row, context), [context]);
  const value = text(currentValue);
  const chips: Chip[] = [
    ...(premiseType ? [{label: premiseLabel(premiseType)}] : []),
    ...(outcomeType ? [{label: premiseLabel(outcomeType), destructive: outcomeType !== 'satisfactory'}] : []),
  ];
  return (
    <SnippetPicker
      reportType={reportType}
      fieldPath={fieldPath}
      buttonLabel="Fill"
      buttonTitle="Presetta - Quick fill with snippets"
      heading="Templates"
      saveTitle="Save current value as template"
      emptyHints={['Click Save to create one from current value', 'Fill in the field first, then save as template']}
      chips={chips}
      keep={keep}
      disabled={readOnly}
      escapeEndsNaming={false}
      clampLines
      saveable={value.trim() ? {content: value, ...(premiseType ? {premiseType} : {}), ...(outcomeType ? {outcomeType} : {})} : null}
      describe={(row) => text(row.content)}
      apply={textApply(onApply)}
    />
  );
}

// ---- Section pickers ----------------------------------------------------------------------

export const PART6_TEMPLATE_KEYS = [
  'inspectionStandardDate',
  'agreedWith',
  'extentOfInstallationCovered',
  'extentOfSampling',
  'agreedLimitations',
  'operationalLimitations',
] as const;
export const SUPPLY_DEVICE_TEMPLATE_KEYS = ['bsEn', 'type', 'ratedCurrentA'] as const;
export const MAIN_SWITCH_TEMPLATE_KEYS = ['location', 'bsEn', 'type', 'poles', 'voltageRatingV', 'currentRatingA', 'ratingSettingA'] as const;

export interface SectionPickerProps {
  currentValues: PlainObject | null | undefined;
  onApply(values: PlainObject): void;
}

export function Part6SnippetPicker({premiseType, currentValues, onApply}: SectionPickerProps & {premiseType?: string}) {
  const keep = useMemo(() => (row: SnippetRow) => snippetMatchesPremise(row, premiseType), [premiseType]);
  const values = pickStrings(currentValues, PART6_TEMPLATE_KEYS);
  const any = Object.values(values).some(isSet);
  return (
    <SnippetPicker
      reportType="EICR"
      fieldPath="part6_details.*"
      buttonLabel="Fill All"
      buttonTitle="Fill all Part 6 fields with a template"
      heading="Part 6 Templates"
      saveTitle="Save current form as template"
      emptyHints={['Click Save to create one from current form', 'Fill in the form first, then save as template']}
      chips={[...(premiseType ? [{label: premiseLabel(premiseType)}] : []), {label: 'All outcomes'}]}
      keep={keep}
      escapeEndsNaming
      saveable={any ? {content: JSON.stringify(values), ...(premiseType ? {premiseType} : {})} : null}
      describe={() => 'Fills all Part 6 fields'}
      apply={jsonApply(onApply, 'Invalid Part 6 snippet content format')}
    />
  );
}

export function SupplyDeviceSnippetPicker({currentValues, onApply}: SectionPickerProps) {
  const values = pickStrings(currentValues, SUPPLY_DEVICE_TEMPLATE_KEYS);
  return (
    <SnippetPicker
      reportType="EICR"
      fieldPath="part7_supply_earthing.supplyProtectiveDevice.*"
      buttonLabel="Fill"
      buttonTitle="Fill supply protective device fields"
      heading="Supply Device Templates"
      {...DOMESTIC_GROUP}
      saveable={Object.values(values).some(isSet) ? {content: JSON.stringify(values), premiseType: 'dwelling'} : null}
      describe={jsonLine((v) => `BS ${text(v.bsEn)} Type ${text(v.type)} - ${text(v.ratedCurrentA)}A`)}
      apply={jsonApply(onApply, 'Invalid Part 7 snippet content format')}
    />
  );
}

function conductorOf(value: unknown) {
  const c = isPlainObject(value) ? value : {};
  return {material: text(c.material), csaMm2: text(c.csaMm2), connectionVerified: c.connectionVerified === true};
}

export function EarthingConductorsSnippetPicker({currentValues, onApply}: SectionPickerProps) {
  const values = {
    earthingConductor: conductorOf(currentValues?.earthingConductor),
    protectiveBondingConductors: conductorOf(currentValues?.protectiveBondingConductors),
  };
  const any = [values.earthingConductor, values.protectiveBondingConductors].some((c) => isSet(c.material) || isSet(c.csaMm2));
  return (
    <SnippetPicker
      reportType="EICR"
      fieldPath="part8_earthing_arrangements.conductors.*"
      buttonLabel="Fill All"
      buttonTitle="Fill earthing and bonding conductor fields"
      heading="Conductor Templates"
      {...DOMESTIC_GROUP}
      saveable={any ? {content: JSON.stringify(values), premiseType: 'dwelling'} : null}
      describe={jsonLine((v) => {
        const parts: string[] = [];
        const earth = conductorOf(v.earthingConductor);
        const bond = conductorOf(v.protectiveBondingConductors);
        if (isSet(earth.material)) parts.push(`Earth: ${earth.material} ${earth.csaMm2}mm²`);
        if (isSet(bond.material)) parts.push(`Bond: ${bond.material} ${bond.csaMm2}mm²`);
        return parts.length > 0 ? parts.join(' | ') : 'Conductors template';
      })}
      apply={jsonApply(onApply, 'Invalid Part 8 conductors snippet content format')}
    />
  );
}

export function MainSwitchSnippetPicker({currentValues, onApply}: SectionPickerProps) {
  const values = pickStrings(currentValues, MAIN_SWITCH_TEMPLATE_KEYS);
  const any = [values.location, values.bsEn, values.type, values.currentRatingA].some(isSet);
  return (
    <SnippetPicker
      reportType="EICR"
      fieldPath="part8_earthing_arrangements.mainSwitch.*"
      buttonLabel="Fill"
      buttonTitle="Fill main switch fields"
      heading="Main Switch Templates"
      {...DOMESTIC_GROUP}
      saveable={any ? {content: JSON.stringify(values), premiseType: 'dwelling'} : null}
      describe={jsonLine((v) => {
        const parts = [
          isSet(v.location) ? text(v.location) : null,
          isSet(v.bsEn) ? `BS ${text(v.bsEn)}` : null,
          isSet(v.currentRatingA) ? `${text(v.currentRatingA)}A` : null,
        ].filter((p): p is string => p !== null);
        return parts.length > 0 ? parts.join(' | ') : 'Main switch template';
      })}
      apply={jsonApply(onApply, 'Invalid Part 8 main switch snippet content format')}
    />
  );
}

export interface VulnerableEquipmentSnippetPickerProps {
  reportType?: 'EICR' | 'EIC';
  fieldPath?: string;
  currentValue: unknown;
  onApply(text: string): void;
}

export function VulnerableEquipmentSnippetPicker({
  reportType = 'EICR',
  fieldPath = VULNERABLE_EQUIPMENT_FIELD_PATH,
  currentValue,
  onApply,
}: VulnerableEquipmentSnippetPickerProps) {
  const value = text(currentValue).trim();
  const eicr = reportType === 'EICR';
  return (
    <SnippetPicker
      reportType={reportType}
      fieldPath={fieldPath}
      buttonLabel="Fill"
      buttonTitle="Fill vulnerable equipment field"
      heading="Vulnerable Equipment"
      saveTitle="Save current text as template"
      emptyHints={['Click Save to create one', 'Fill in the field first']}
      chips={[{label: eicr ? 'Dwelling' : 'New'}]}
      keep={isDwellingSnippet}
      escapeEndsNaming
      clampLines
      saveable={value ? {content: value, premiseType: eicr ? 'dwelling' : null} : null}
      describe={(row) => text(row.content)}
      apply={textApply(onApply)}
    />
  );
}

/** A section heading with its Fill picker at the right. */
export function HeadingWithPicker({title, picker}: {title: ReactNode; picker: ReactNode}) {
  return (
    <div className="flex items-center justify-between gap-2">
      <h3 className="text-sm font-medium">{title}</h3>
      {picker}
    </div>
  );
}
