import {CopyIcon, MoreHorizontalIcon, PlusIcon, Trash2Icon} from 'lucide-react';
import {memo, useCallback, useId, useMemo, useState, type ReactNode} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Label} from '../../ui/label.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {MwPartCard, NAVIGABLE, SubHeading, TextField, textOf} from '../minor-works/cards/mwCardParts.tsx';
import {useShownRowCount} from '../shell/useShownRowCount.ts';
import {SignAsPicker, type SignerUser} from '../signing/SignAsPicker.tsx';
import {TestInstrumentPicker} from '../signing/TestInstrumentPicker.tsx';
import {VentilationTestFormStore} from './VentilationTestFormProvider.tsx';
import {INSPECTION_GROUPS, NO_INSTRUMENTS, OUTCOMES, outcomeOf, type Outcome} from './ventilationPageRules.ts';
import {
  applyRowOperation,
  instrumentFields,
  LIST_PART,
  shownRows,
  signVentilationDeclaration,
  VENTILATION_INSTRUMENT,
  type RowOperation,
  type VentilationListKey,
  type VentilationRow,
  type VentilationSignatureBlock,
} from './ventilationRecord.ts';

type Row = Record<string, unknown>;
type Write = (part: string, changes: Row) => void;

const TONES = {
  green: 'border-emerald-200 bg-emerald-100 text-emerald-900',
  red: 'border-red-200 bg-red-100 text-red-900',
  gray: 'border-slate-200 bg-slate-100 text-slate-700',
};

/** A stored outcome's badge and the "Quick Status" panel that sets it. */
export function OutcomeControl({
  label,
  shortName,
  value,
  onChange,
  disabled,
}: {
  label: ReactNode;
  shortName: string;
  value: unknown;
  onChange(v: Outcome): void;
  disabled: boolean;
}) {
  const [open, setOpen] = useState(false);
  const shown = outcomeOf(value);
  return (
    <div className="flex items-center justify-between gap-2 rounded-md border px-3 py-2">
      <span className="text-sm">{label}</span>
      <span className="flex shrink-0 items-center gap-1.5">
        <span data-slot="status-badge" className={cn('rounded-md border px-2 py-0.5 text-xs font-semibold', TONES[shown.tone])}>
          {shown.badge}
        </span>
        <Popover open={open && !disabled} onOpenChange={setOpen}>
          <PopoverTrigger asChild>
            <button
              type="button"
              aria-label={`Set status for ${shortName}`}
              disabled={disabled}
              className="flex size-7 items-center justify-center rounded-full border text-muted-foreground hover:bg-accent disabled:opacity-50"
            >
              <MoreHorizontalIcon className="size-4" aria-hidden />
            </button>
          </PopoverTrigger>
          <PopoverContent align="end" className="w-40 p-1">
            <p className="px-2 py-1 text-xs font-medium text-muted-foreground">Quick Status</p>
            <div role="menu" className="grid">
              {OUTCOMES.map((option) => (
                <button
                  key={option.value}
                  type="button"
                  role="menuitem"
                  className="flex items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent"
                  onClick={() => {
                    onChange(option.value);
                    setOpen(false);
                  }}
                >
                  <span className={cn('rounded border px-1 text-[10px] font-semibold', TONES[option.tone])}>{option.badge}</span>
                  {option.value}
                </button>
              ))}
            </div>
          </PopoverContent>
        </Popover>
      </span>
    </div>
  );
}

interface ListField {
  key: string;
  label: (n: number) => string;
  /** Shown, never stored, while the field holds nothing. */
  shownDefault?: (n: number, stored: unknown) => string | undefined;
  decimal?: boolean;
}

interface ListSpec {
  title: string;
  add: string;
  empty: string;
  item: string;
  fields: readonly ListField[];
}

const RATE = (label: string): ListField => ({key: '', label: () => label, decimal: true});
const AIRFLOW: ListSpec = {
  title: 'Airflow measurement',
  add: 'Add airflow measurement',
  empty: 'Add an airflow measurement to include it in the certificate and PDF.',
  item: 'airflow measurement',
  fields: [
    {key: 'roomReference', label: (n) => `Room reference ${n}`},
    {...RATE('Measured high rate (l/s)'), key: 'measuredHighRateLs'},
    {...RATE('Design high rate (l/s)'), key: 'designHighRateLs'},
    {...RATE('Measured continuous (l/s)'), key: 'measuredContinuousRateLs'},
    {...RATE('Design continuous (l/s)'), key: 'designContinuousRateLs'},
  ],
};

export const LIST_SPECS: Readonly<Record<VentilationListKey, ListSpec>> = {
  intermittentFans: {
    title: 'Fan detail',
    add: 'Add fan detail',
    empty: 'Add a fan detail to include it in the certificate and PDF.',
    item: 'fan detail',
    fields: [
      // The row number shows only while no reference was ever stored; one emptied by the user stays empty.
      {key: 'reference', label: () => 'Reference', shownDefault: (n, stored) => (stored === undefined || stored === null ? String(n) : undefined)},
      {key: 'manufacturer', label: () => 'Manufacturer'},
      {key: 'model', label: () => 'Model'},
      {key: 'serialNumber', label: () => 'Serial number'},
      {key: 'location', label: () => 'Fan location'},
    ],
  },
  extractFanMeasurements: {
    title: 'Fan measurement',
    add: 'Add fan measurement',
    empty: 'Add a fan measurement to include it in the certificate and PDF.',
    item: 'fan measurement',
    fields: [
      {key: 'fanReference', label: () => 'Fan reference', shownDefault: (n, stored) => (textOf(stored) === '' ? `Extract fan ${n}` : undefined)},
      {...RATE('Measured extract rate (l/s)'), key: 'measuredExtractRateLs'},
      {...RATE('Design extract rate (l/s)'), key: 'designExtractRateLs'},
    ],
  },
  extractAirflowMeasurements: AIRFLOW,
  supplyAirflowMeasurements: AIRFLOW,
};

// Rows of each list shown in the first render; the others follow in a transition.
const FIRST_ROWS = 1;

function RowList({part, listKey, disabled, write}: {part: Row; listKey: VentilationListKey; disabled: boolean; write: Write}) {
  const spec = LIST_SPECS[listKey];
  // The fresh row shown while none is stored keeps its id across renders, so a first edit stores one row.
  const [fresh] = useState<VentilationRow[]>(() => shownRows(undefined, listKey));
  const rows = Array.isArray(part[listKey]) ? (part[listKey] as VentilationRow[]) : fresh;
  const apply = (operation: RowOperation) => {
    if (!disabled) write(LIST_PART[listKey], {[listKey]: applyRowOperation(rows, operation)});
  };
  const shown = useShownRowCount(rows.length, FIRST_ROWS);
  return (
    <div className="grid gap-3" data-slot={`list-${listKey}`}>
      {rows.length === 0 ? <p className="text-sm text-muted-foreground">{spec.empty}</p> : null}
      {rows.slice(0, shown).map((row, index) => {
        const n = index + 1;
        return (
          <section key={row.id} className="grid gap-3 rounded-lg border p-3" aria-label={`${spec.title} ${n}`}>
            <div className="flex items-center justify-between">
              <h4 className="text-sm font-semibold">{`${spec.title} ${n}`}</h4>
              <span className="flex gap-1">
                <Button
                  type="button"
                  variant="ghost"
                  size="icon"
                  aria-label={`Duplicate ${spec.item} ${n}`}
                  disabled={disabled}
                  onClick={() => apply({op: 'duplicate', id: row.id})}
                >
                  <CopyIcon aria-hidden />
                </Button>
                <Button
                  type="button"
                  variant="ghost"
                  size="icon"
                  aria-label={`Remove ${spec.item} ${n}`}
                  disabled={disabled}
                  onClick={() => apply({op: 'remove', id: row.id})}
                >
                  <Trash2Icon aria-hidden />
                </Button>
              </span>
            </div>
            <div className="grid gap-3 md:grid-cols-3">
              {spec.fields.map((f) => {
                const shownDefault = f.shownDefault?.(n, row[f.key]);
                return (
                  <TextField
                    key={f.key}
                    label={f.label(n)}
                    value={shownDefault === undefined ? row[f.key] : undefined}
                    shownDefault={shownDefault}
                    inputMode={f.decimal ? 'decimal' : undefined}
                    disabled={disabled}
                    onChange={(text) => apply({op: 'change', index, changes: {[f.key]: text}})}
                  />
                );
              })}
            </div>
          </section>
        );
      })}
      <Button type="button" variant="outline" className="justify-self-start" disabled={disabled} onClick={() => apply({op: 'add'})}>
        <PlusIcon aria-hidden />
        {spec.add}
      </Button>
    </div>
  );
}

const partOf = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {});

function Heading({title, hint}: {title: string; hint?: string}) {
  return (
    <div className="grid gap-1">
      <SubHeading>{title}</SubHeading>
      {hint ? <p className="text-sm text-muted-foreground">{hint}</p> : null}
    </div>
  );
}

function SystemCard({part, disabled, write}: {part: Row; disabled: boolean; write: Write}) {
  const set = (key: string) => ({value: part[key], disabled, onChange: (text: string) => write('part2_system_details', {[key]: text})});
  return (
    <MwPartCard
      id="part-1"
      title="Part 1: System details and installation"
      description="Approved Document F system classification, work scope, fan details and controls."
      isContentLocked={disabled}
    >
      <TextField
        label="System classification"
        placeholder="e.g. System 1 - Background ventilators and intermittent extract fans"
        {...set('systemClassification')}
      />
      <TextField label="Details of the work covered by this certificate" rows={4} {...set('workDetails')} />
      <Heading title="Intermittent extract fan details" hint="Record each fan referenced by the commissioning measurements." />
      <RowList part={part} listKey="intermittentFans" disabled={disabled} write={write} />
      <OutcomeControl
        label="Installed in accordance with the manufacturer's requirements?"
        shortName="Manufacturer requirements outcome"
        value={part.installedToManufacturerRequirements}
        disabled={disabled}
        onChange={(v) => write('part2_system_details', {installedToManufacturerRequirements: v})}
      />
      <OutcomeControl
        label="Have Approved Document F paragraphs 1.12 to 1.83 been followed, where relevant?"
        shortName="Approved Document F paragraphs outcome"
        value={part.approvedDocumentParagraphsFollowed}
        disabled={disabled}
        onChange={(v) => write('part2_system_details', {approvedDocumentParagraphsFollowed: v})}
      />
      <TextField label="Details of deviations from paragraphs 1.12 to 1.83" rows={3} {...set('deviations')} />
      <TextField
        label="Description of installed controls (timer, humidistat, occupancy sensor, thermal bypass, etc.)"
        rows={3}
        {...set('controlsDescription')}
      />
      <TextField label="Location of manual or override controls" rows={3} {...set('manualControlsLocation')} />
    </MwPartCard>
  );
}

function InspectionCard({part, disabled, write}: {part: Row; disabled: boolean; write: Write}) {
  const set = (key: string) => ({value: part[key], disabled, onChange: (text: string) => write('part3_inspection', {[key]: text})});
  return (
    <MwPartCard
      id="part-2"
      title="Part 2: Inspection of installation"
      description="Visual inspection outcomes for all systems and applicable continuous mechanical systems."
      isContentLocked={disabled}
    >
      <div className="grid gap-3 md:grid-cols-2">
        <TextField label="Total installed equivalent area of background ventilators (mm²)" inputMode="decimal" {...set('backgroundVentilatorAreaMm2')} />
        <TextField label="Total floor area of the dwelling (m²)" inputMode="decimal" {...set('dwellingFloorAreaM2')} />
      </div>
      {INSPECTION_GROUPS.map((group) => (
        <div key={group.title} className="grid gap-2">
          <Heading title={group.title} hint={group.description} />
          {group.questions.map(([key, question]) => (
            <OutcomeControl
              key={key}
              label={question}
              shortName={question}
              value={part[key]}
              disabled={disabled}
              onChange={(v) => write('part3_inspection', {[key]: v})}
            />
          ))}
        </div>
      ))}
      <TextField label="Additional comments about the inspection" rows={5} {...set('comments')} />
    </MwPartCard>
  );
}

function CommissioningCard({part, disabled, write, instruments}: {part: Row; disabled: boolean; write: Write; instruments: readonly InstrumentLike[]}) {
  const pickerId = useId();
  const none = !instruments.some((i) => i.instrumentType === VENTILATION_INSTRUMENT);
  return (
    <MwPartCard
      id="part-3"
      title="Part 3: Commissioning equipment and airflow measurements"
      description="Calibrated test equipment and measured/design airflow rates."
      isContentLocked={disabled}
    >
      <div className="grid gap-1.5">
        <Label htmlFor={pickerId}>Ventilation test instrument</Label>
        <TestInstrumentPicker
          id={pickerId}
          allInstruments={instruments}
          instrumentCategory={VENTILATION_INSTRUMENT}
          value={textOf(part.equipmentSerialNumber)}
          disabled={disabled}
          onChange={(serial, instrument) => write('part4_commissioning', instrumentFields(serial, instrument, instruments))}
        />
        {none ? <p className="text-sm text-muted-foreground">{NO_INSTRUMENTS}</p> : null}
      </div>
      <Heading title="3.2 Airflow measurements - intermittent extract fans" hint="For cooker hoods, record only the highest setting." />
      <RowList part={part} listKey="extractFanMeasurements" disabled={disabled} write={write} />
      <Heading title="3.3 Airflow measurements (extract)" hint="Continuous mechanical extract ventilation and MVHR systems." />
      <RowList part={part} listKey="extractAirflowMeasurements" disabled={disabled} write={write} />
      <Heading title="3.4 Airflow measurements (supply)" hint="Mechanical ventilation with heat recovery only." />
      <RowList part={part} listKey="supplyAirflowMeasurements" disabled={disabled} write={write} />
    </MwPartCard>
  );
}

// Apply-to-all never reaches the supervisor's review, nor the inspector's block from the review's picker.
const BULK_TEXT: Record<VentilationSignatureBlock, string> = {
  inspectedBy: "Signs this declaration; the supervisor's review is signed only in its own block",
  reviewedBy: 'Signs only the review: it is never signed with another block',
};

function DeclarationCard({part, disabled, write, allUsers}: {part: Row; disabled: boolean; write: Write; allUsers: readonly Row[]}) {
  const {user} = useAuth();
  const [bulk, setBulk] = useState(false);
  const users = useMemo<SignerUser[]>(() => allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})), [allUsers]);
  const me = user ? {id: user.id, name: user.name ?? null} : null;
  const block = (key: VentilationSignatureBlock, title: string, badge: string, namePlaceholder: string, withPosition: boolean) => {
    const set = (field: string) => ({
      value: part[`${key}${field}`],
      disabled,
      onChange: (text: string) => write('part5_declaration', {[`${key}${field}`]: text}),
    });
    const signed = textOf(part[`${key}Name`]) !== '';
    const dateId = `${key}-date`;
    return (
      <section className="grid gap-3 rounded-lg border p-4" aria-label={title}>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h3 className="flex items-center gap-2 font-semibold">
            {title}
            <span className={cn('rounded-md border px-2 py-0.5 text-xs', signed ? TONES.green : TONES.gray)}>{signed ? badge : 'Pending'}</span>
          </h3>
          <SignAsPicker
            users={users}
            currentUser={me}
            disabled={disabled}
            isApplyToAllEnabled={bulk}
            onApplyToAllChange={setBulk}
            bulkDescription={BULK_TEXT[key]}
            onSelectUser={(chosen, date) => {
              if (disabled) return;
              const row = allUsers.find((u) => u.id === chosen.id);
              const signer = {id: chosen.id, name: textOf(chosen.name) || textOf(row?.name), position: textOf(row?.position)};
              write('part5_declaration', signVentilationDeclaration(part, key, signer, date, user?.id ?? null));
            }}
          />
        </div>
        <div className={cn('grid gap-3', withPosition ? 'md:grid-cols-4' : 'md:grid-cols-3')}>
          <TextField label="Name (Capitals)" placeholder={namePlaceholder} {...set('Name')} />
          <TextField
            label="Signature"
            placeholder="Signature"
            value={part[`${key}Signature`]}
            onChange={() => undefined}
            readOnly
            disabled={disabled}
            className="font-[cursive] italic"
          />
          {withPosition ? <TextField label="Position" placeholder="e.g. Electrician" {...set('Position')} /> : null}
          <div className="grid content-start gap-1.5">
            <Label htmlFor={dateId}>Date</Label>
            <DatePicker
              id={dateId}
              inputClassName={NAVIGABLE}
              value={textOf(part[`${key}Date`])}
              onChange={(v) => write('part5_declaration', {[`${key}Date`]: v})}
              disabled={disabled}
            />
          </div>
        </div>
      </section>
    );
  };
  return (
    <MwPartCard id="part-4" title="Part 4: Test engineer details" description="Signatures" isContentLocked={disabled}>
      {block('inspectedBy', 'Contractor / Inspector Declaration', 'Signed', 'JOHN SMITH', true)}
      {block('reviewedBy', 'Reviewed by Qualified Supervisor', 'Reviewed', 'JANE DOE', false)}
    </MwPartCard>
  );
}

// Each card re-renders for its own part only: a keystroke in one card leaves the others alone.
const System = memo(SystemCard);
const Inspection = memo(InspectionCard);
const Commissioning = memo(CommissioningCard);
const Declaration = memo(DeclarationCard);
const NO_PART: Row = {};
const NO_EQUIPMENT: readonly InstrumentLike[] = [];
const shownPart = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : NO_PART);

/** The four cards of the certificate, each writing into its own JSON part. */
export function VentilationCards({contentLocked}: {contentLocked: boolean}) {
  const {store, actions} = VentilationTestFormStore.useFormHandle();
  const {updateReport} = actions;
  const select = VentilationTestFormStore.useFormSelector;
  const allUsers = select((form) => form.allUsers);
  const companyId = select((form) => form.report?.companyId ?? null);
  const system = select((form) => form.report?.part2_system_details);
  const inspection = select((form) => form.report?.part3_inspection);
  const commissioning = select((form) => form.report?.part4_commissioning);
  const declaration = select((form) => form.report?.part5_declaration);
  const {user} = useAuth();
  const {equipment} = useTestingEquipment(user?.companyId ?? companyId);
  // The part as it is now, so that the cards keep one write for the form's life.
  const write = useCallback<Write>(
    (part, changes) => {
      const report = store.get().report;
      if (contentLocked || !report) return;
      void updateReport({[part]: {...partOf(report[part]), ...changes}});
    },
    [contentLocked, store, updateReport],
  );
  const disabled = contentLocked;
  return (
    <fieldset
      disabled={disabled}
      aria-disabled={disabled || undefined}
      data-slot="ventilation-cards"
      className={cn('grid min-w-0 gap-6', disabled && 'pointer-events-none opacity-60')}
    >
      <System part={shownPart(system)} disabled={disabled} write={write} />
      <Inspection part={shownPart(inspection)} disabled={disabled} write={write} />
      <Commissioning
        part={shownPart(commissioning)}
        disabled={disabled}
        write={write}
        instruments={(equipment as readonly InstrumentLike[] | undefined) ?? NO_EQUIPMENT}
      />
      <Declaration part={shownPart(declaration)} disabled={disabled} write={write} allUsers={allUsers} />
    </fieldset>
  );
}
