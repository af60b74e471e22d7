import {CheckIcon, CircleSlashIcon, CopyIcon, PlusIcon, SearchIcon, Trash2Icon, TriangleAlertIcon, type LucideIcon} from 'lucide-react';
import {useStoreSelector, type ValueStore} from '../kit/reportStore.ts';
import {RecordPart} from '../shell/formStore.tsx';
import {useId, useMemo, useState, type ReactNode} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {InputWithAction} from '../../schedules/impedance/ImpedanceInput.tsx';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {cn} from '../../ui/cn.ts';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {AssociatedCertificatePicker} from '../associated/AssociatedCertificatePicker.tsx';
import {MwPartCard as PartCard, NAVIGABLE, SubHeading, TextField, textOf} from '../minor-works/cards/mwCardParts.tsx';
import {SignAsPicker, type SignerUser} from '../signing/SignAsPicker.tsx';
import {TestInstrumentPicker} from '../signing/TestInstrumentPicker.tsx';
import type {ELTestFormContextValue, ELTestReport} from './elTestFormContext.ts';
import {ELT_LIABILITY_NOTE} from './elTestPageRules.ts';
import {
  autoTestAfterTick,
  autoTestFitted,
  chooseLightMeter,
  duplicateRow,
  EL_TEST_ITEM_GROUPS,
  elTestItemChoices,
  elTestItemResult,
  eicrStateOptions,
  EMPTY_CLASSIFICATION_ROW,
  NOT_ANSWERED,
  removeRow,
  signElTest,
  writeElTestItem,
  type ElTestResultOption,
  type ElTestSignatory,
} from './elTestRules.ts';

type Row = Record<string, unknown>;
type PartKey =
  | 'part2_installation'
  | 'part3_certification'
  | 'part4_variations'
  | 'part5_reference_docs'
  | 'part6_next_inspection'
  | 'part7_installed_system'
  | 'part8_inspection_results'
  | 'part9_test_instruments'
  | 'part10_additional_variations'
  | 'part11_alternative_method';

export interface ELTestCardsProps {
  /** The record, read part by part: a card re-renders for an edit of its own part only. */
  reportStore: ValueStore<ELTestReport | null>;
  updateReport: ELTestFormContextValue['updateReport'];
  /** The cards take no input until a client and an address exist, nor while the record is locked or read-only. */
  contentLocked: boolean;
  allUsers: readonly Row[];
}

interface CardProps {
  report: ELTestReport | null;
  updateReport: ELTestFormContextValue['updateReport'];
  isContentLocked: boolean;
}

const partOf = (report: ELTestReport | null, key: PartKey): Row => {
  const value = report?.[key];
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {};
};

/** A card writes its whole part: the stored object with the changed fields. */
function usePart({report, updateReport, isContentLocked}: CardProps, key: PartKey) {
  const stored = partOf(report, key);
  const write = (changes: Row) => {
    if (!isContentLocked) void updateReport({[key]: {...stored, ...changes}});
  };
  const field = (name: string) => ({value: stored[name], onChange: (text: string) => write({[name]: text}), disabled: isContentLocked});
  return {stored, write, field};
}

function Tick({label, checked, onChange, disabled}: {label: string; checked: boolean; onChange(on: boolean): void; disabled: boolean}) {
  const id = useId();
  return (
    <div className="flex items-center gap-2">
      <Checkbox id={id} checked={checked} disabled={disabled} onCheckedChange={(on) => onChange(on === true)} />
      <Label htmlFor={id} className="font-normal">
        {label}
      </Label>
    </div>
  );
}

function DateField({label, value, onChange, disabled}: {label: string; value: unknown; onChange(v: string): void; disabled: boolean}) {
  const id = useId();
  return (
    <div className="grid content-start gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <DatePicker id={id} inputClassName={NAVIGABLE} value={textOf(value)} onChange={onChange} disabled={disabled} />
    </div>
  );
}

function Part2(props: CardProps) {
  const {field} = usePart(props, 'part2_installation');
  return (
    <PartCard
      id="part-2"
      title="Part 2: Details of the Emergency Lighting System Installation"
      description="Describe the scope and extent of the emergency lighting installation"
      isContentLocked={props.isContentLocked}
    >
      <TextField
        label="Description and extent of the installation covered by this certificate"
        rows={4}
        placeholder="Describe the emergency lighting system installation..."
        {...field('description')}
      />
      <TextField label="See additional page No." placeholder="N/A" {...field('additionalPageNo')} />
    </PartCard>
  );
}

const SIGNATORIES: ReadonlyArray<{block: ElTestSignatory; title: string; pending: string; namePlaceholder: string; positionPlaceholder: string}> = [
  {block: 'signatory1', title: 'Signatory 1', pending: 'Pending', namePlaceholder: 'JOHN SMITH', positionPlaceholder: 'e.g. QS'},
  {block: 'signatory2', title: 'Signatory 2', pending: 'Optional', namePlaceholder: 'N/A', positionPlaceholder: 'e.g. N/A'},
];

function Part3(props: CardProps & {allUsers: readonly Row[]}) {
  const {stored, write, field} = usePart(props, 'part3_certification');
  const {user} = useAuth();
  const [bulk, setBulk] = useState(false);
  const disabled = props.isContentLocked;
  const users = useMemo<SignerUser[]>(
    () => props.allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})),
    [props.allUsers],
  );
  const me = user ? {id: user.id, name: user.name ?? null} : null;
  const sign = (block: ElTestSignatory) => (picked: SignerUser, date: string) => {
    if (disabled) return;
    const row = props.allUsers.find((u) => u.id === picked.id);
    const blocks: ElTestSignatory[] = bulk ? ['signatory1', 'signatory2'] : [block];
    const signer = {id: picked.id, name: textOf(picked.name) || textOf(row?.name), position: textOf(row?.position)};
    void props.updateReport({part3_certification: signElTest(stored, blocks, signer, date, user?.id ?? null)});
  };
  return (
    <PartCard
      id="part-3"
      title="Part 3: Certification"
      description="I/We being the person(s) responsible certify that the emergency lighting system has been inspected and tested in accordance with BS 5266-1:2025, BS EN 1838:2024 and BS EN 50172:2024."
      isContentLocked={disabled}
    >
      {SIGNATORIES.map(({block, title, pending, namePlaceholder, positionPlaceholder}) => {
        const signed = textOf(stored[`${block}Name`]) !== '';
        return (
          <section key={block} className="grid gap-3 rounded-lg border p-4" aria-label={title}>
            <div className="flex flex-wrap items-center justify-between gap-2">
              <h3 className="flex items-center gap-2 font-semibold">
                {title}
                <span
                  data-slot="signature-chip"
                  className={cn('rounded-full px-2 py-0.5 text-[11px] font-medium', signed ? 'bg-emerald-100 text-emerald-900' : 'bg-amber-100 text-amber-900')}
                >
                  {signed ? 'Signed' : pending}
                </span>
              </h3>
              <SignAsPicker
                users={users}
                currentUser={me}
                onSelectUser={sign(block)}
                disabled={disabled}
                isApplyToAllEnabled={bulk}
                onApplyToAllChange={setBulk}
              />
            </div>
            <div className="grid gap-3 md:grid-cols-4">
              <TextField label="Name (Capitals)" placeholder={namePlaceholder} {...field(`${block}Name`)} />
              <TextField
                label="Signature"
                value={stored[`${block}Signature`]}
                onChange={() => undefined}
                readOnly
                disabled={disabled}
                className="font-[cursive] italic"
              />
              <TextField label="Position" placeholder={positionPlaceholder} {...field(`${block}Position`)} />
              <DateField label="Date" value={stored[`${block}Date`]} onChange={(v) => write({[`${block}Date`]: v})} disabled={disabled} />
            </div>
          </section>
        );
      })}
      <p className="text-xs text-muted-foreground">{ELT_LIABILITY_NOTE}</p>
    </PartCard>
  );
}

function Part4(props: CardProps) {
  const {field} = usePart(props, 'part4_variations');
  return (
    <PartCard
      id="part-4"
      title="Part 4: Details of Variations from BS 5266-1 and BS EN 50172"
      description="Record any deviations from the standard recommendations"
      isContentLocked={props.isContentLocked}
    >
      <div className="grid gap-3 md:grid-cols-2">
        <TextField label="Clause No." placeholder="Clause number" {...field('clauseNo')} />
        <TextField label="See additional page No." placeholder="N/A" {...field('additionalPageNo')} />
      </div>
      <TextField label="Details of variations" rows={3} placeholder="Describe any variations..." {...field('variationDetails')} />
    </PartCard>
  );
}

const STATE_TONE: Record<string, string> = {Satisfactory: 'text-emerald-700', Unsatisfactory: 'text-red-700'};

function Part5(props: CardProps) {
  const {stored, write, field} = usePart(props, 'part5_reference_docs');
  const [pickerOpen, setPickerOpen] = useState(false);
  const reportNoId = useId();
  const stateId = useId();
  const disabled = props.isContentLocked;
  const state = textOf(stored.eicrState);
  return (
    <PartCard
      id="part-5"
      title="Part 5: Related Reference Documents"
      description="Reference related electrical installation documents"
      isContentLocked={disabled}
    >
      <SubHeading>Most Recent EICR / EIC / Minor Works</SubHeading>
      <p className="text-xs text-muted-foreground">Search for an existing locked certificate or enter manually</p>
      <div className="grid gap-3 md:grid-cols-3">
        <div className="grid content-start gap-1.5">
          <Label htmlFor={reportNoId}>Report No.</Label>
          <InputWithAction
            id={reportNoId}
            className={NAVIGABLE}
            placeholder="e.g., CR18-A3S-12345"
            value={textOf(stored.eicrReportNo)}
            onChange={(v) => write({eicrReportNo: v})}
            actionIcon={<SearchIcon className="size-4" />}
            onAction={() => setPickerOpen(true)}
            actionTooltip="Search certificates"
            disabled={disabled}
          />
        </div>
        <DateField label="Date" value={stored.eicrDate} onChange={(v) => write({eicrDate: v})} disabled={disabled} />
        <div className="grid content-start gap-1.5">
          <Label htmlFor={stateId}>State</Label>
          <Select value={state || undefined} onValueChange={(v) => write({eicrState: v})} disabled={disabled}>
            <SelectTrigger id={stateId} className={cn(NAVIGABLE, STATE_TONE[state])}>
              <SelectValue placeholder="Select outcome" />
            </SelectTrigger>
            <SelectContent>
              {eicrStateOptions(stored.eicrState).map((option) => (
                <SelectItem key={option} value={option} className={STATE_TONE[option]}>
                  {option}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
      </div>
      <SubHeading>Other Documents</SubHeading>
      <div className="grid gap-3 md:grid-cols-2">
        <TextField label="Documents" placeholder="Other related documents" {...field('otherDocuments')} />
        <TextField label="Ref No." placeholder="Reference number" {...field('otherRefNo')} />
      </div>
      <AssociatedCertificatePicker isOpen={pickerOpen} onOpenChange={setPickerOpen} onSelect={(serial) => write({eicrReportNo: serial})} />
    </PartCard>
  );
}

function Part6(props: CardProps) {
  const {field} = usePart(props, 'part6_next_inspection');
  return (
    <PartCard
      id="part-6"
      title="Part 6: Next Inspection"
      description="Specify the recommended interval for the next inspection"
      isContentLocked={props.isContentLocked}
    >
      <TextField label="Recommendation for next inspection interval" placeholder="e.g. 12 months" {...field('recommendedInterval')} />
    </PartCard>
  );
}

const PURPOSES: ReadonlyArray<[string, string]> = [
  ['purposeEscapeLighting', 'Emergency escape lighting'],
  ['purposeLocalAreaLighting', 'Emergency local area lighting'],
  ['purposeStandbyLighting', 'Standby lighting'],
  ['purposeOpenAreaAntiPanic', 'Open area (anti-panic) lighting'],
  ['purposeHighRiskTaskArea', 'High-risk task area lighting'],
];
const ARRANGEMENTS: ReadonlyArray<[string, string]> = [
  ['arrangementSelfContained', 'Self-contained emergency lighting'],
  ['arrangementCentralBattery', 'Central battery system'],
  ['arrangementCombinedLuminaire', 'Combined emergency luminaire'],
  ['arrangementStandbyGenerator', 'Standby generator'],
];
// Wide screens show one line per row with the labels over the first; narrow ones a card per row, duration before facility.
const CLASSIFICATION_FIELDS: ReadonlyArray<{key: string; label: string; narrowLabel: string; placeholder: string; narrowOrder: string}> = [
  {key: 'type', label: 'Type', narrowLabel: 'Type', placeholder: 'Type', narrowOrder: 'order-1'},
  {key: 'mode', label: 'Mode', narrowLabel: 'Mode', placeholder: 'Mode', narrowOrder: 'order-2'},
  {key: 'facilities', label: 'Facility', narrowLabel: 'Facility', placeholder: 'Facility', narrowOrder: 'order-4'},
  {key: 'durationHours', label: 'Duration (Hrs)', narrowLabel: 'Duration', placeholder: 'Hrs', narrowOrder: 'order-3'},
];

function Part7(props: CardProps) {
  const {stored, write, field} = usePart(props, 'part7_installed_system');
  const disabled = props.isContentLocked;
  const auto = autoTestFitted(stored.autoTestSystemFitted);
  const rows = (Array.isArray(stored.classificationRows) ? stored.classificationRows : []) as Row[];
  const setRows = (next: Row[]) => write({classificationRows: next});
  return (
    <PartCard
      id="part-7"
      title="Part 7: Installed Emergency Lighting System"
      description="Tick all applicable fields and enter text as appropriate"
      isContentLocked={disabled}
    >
      <SubHeading>Purpose of emergency lighting</SubHeading>
      <div className="grid gap-2 md:grid-cols-2">
        {PURPOSES.map(([key, label]) => (
          <Tick key={key} label={label} checked={stored[key] === true} onChange={(on) => write({[key]: on})} disabled={disabled} />
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-4" role="group" aria-label="Is an automatic test system fitted:">
        <span className="text-sm font-medium">Is an automatic test system fitted:</span>
        {(['Yes', 'No'] as const).map((choice) => (
          <Tick
            key={choice}
            label={choice}
            checked={auto === choice}
            onChange={(on) => write({autoTestSystemFitted: autoTestAfterTick(choice, on)})}
            disabled={disabled}
          />
        ))}
      </div>
      <SubHeading>Arrangement of emergency lighting</SubHeading>
      <div className="grid gap-2 md:grid-cols-2">
        {ARRANGEMENTS.map(([key, label]) => (
          <Tick key={key} label={label} checked={stored[key] === true} onChange={(on) => write({[key]: on})} disabled={disabled} />
        ))}
      </div>
      <TextField label="Other (state):" placeholder="Other arrangement" {...field('arrangementOther')} />
      <SubHeading>Classification of operation</SubHeading>
      <p className="text-xs text-muted-foreground">(see Annex F of BS 5266-1: 2025)</p>
      <div className="grid gap-3">
        {rows.map((row, index) => (
          <div key={index} className="grid items-end gap-2 rounded-lg border p-3 md:grid-cols-[repeat(4,minmax(0,1fr))_auto] md:border-0 md:p-0">
            <span className="order-0 text-sm font-medium md:hidden">Classification {index + 1}</span>
            {CLASSIFICATION_FIELDS.map(({key, label, narrowLabel, placeholder, narrowOrder}) => (
              <TextField
                key={key}
                containerClassName={cn(narrowOrder, 'md:order-none')}
                label={
                  <>
                    <span className="md:hidden">{narrowLabel}</span>
                    <span className={cn('hidden md:inline', index > 0 && 'md:sr-only')}>{label}</span>
                  </>
                }
                placeholder={placeholder}
                value={row[key]}
                disabled={disabled}
                onChange={(text) => setRows(rows.map((r, i) => (i === index ? {...r, [key]: text} : r)))}
              />
            ))}
            {disabled ? null : (
              <div className="order-5 flex gap-1 md:order-none">
                <Button type="button" variant="ghost" size="icon" aria-label="Duplicate classification row" onClick={() => setRows(duplicateRow(rows, index))}>
                  <CopyIcon className="size-4" />
                </Button>
                <Button type="button" variant="ghost" size="icon" aria-label="Delete classification row" onClick={() => setRows(removeRow(rows, index))}>
                  <Trash2Icon className="size-4" />
                </Button>
              </div>
            )}
          </div>
        ))}
        {disabled ? null : (
          <Button type="button" variant="outline" className="justify-self-start" onClick={() => setRows([...rows, {...EMPTY_CLASSIFICATION_ROW}])}>
            <PlusIcon className="size-4" /> Add Row
          </Button>
        )}
      </div>
      <SubHeading>Modifications Since Original Installation</SubHeading>
      <TextField
        label="Details of additions or modifications to the system or the premises since original installation"
        rows={3}
        placeholder="Describe any additions or modifications..."
        {...field('modificationsDetails')}
      />
    </PartCard>
  );
}

const RESULT_ICON: Record<ElTestResultOption['iconState'], LucideIcon> = {OK: CheckIcon, LIM: TriangleAlertIcon, NA: CircleSlashIcon};
const RESULT_TONE: Record<ElTestResultOption['tone'], string> = {
  green: 'border-emerald-200 bg-emerald-100 text-emerald-900',
  amber: 'border-amber-200 bg-amber-100 text-amber-900',
  grey: 'border-slate-200 bg-slate-100 text-slate-700',
};

function ResultMark({option}: {option: ElTestResultOption}) {
  const Icon = RESULT_ICON[option.iconState];
  return (
    <>
      <Icon className="size-3.5" aria-hidden /> {option.shortLabel}
    </>
  );
}

function ItemRowInner({text, stored, onChoose, disabled}: {text: string; stored: unknown; onChoose(value: string): void; disabled: boolean}) {
  const current = stored as ElTestResultOption | null;
  return (
    <li className="group flex flex-wrap items-start justify-between gap-3 border-b py-2 last:border-0" data-slot="el-test-item">
      <div className="grid min-w-0 flex-1 gap-1">
        <span className="text-sm">{text}</span>
        <span
          aria-label={`Current result: ${current ? current.label : NOT_ANSWERED}`}
          className={cn(
            'inline-flex w-fit items-center gap-1 rounded border px-1.5 py-0.5 text-xs font-medium',
            current ? RESULT_TONE[current.tone] : 'border-dashed text-muted-foreground',
            disabled && 'opacity-50',
          )}
        >
          {current ? <ResultMark option={current} /> : NOT_ANSWERED}
        </span>
      </div>
      <div className="flex gap-1 [@media(hover:hover)]:opacity-0 [@media(hover:hover)]:group-hover:opacity-100 [@media(hover:hover)]:focus-within:opacity-100">
        {elTestItemChoices(current).map((option) => (
          <Button
            key={option.value}
            type="button"
            variant="outline"
            size="sm"
            className="h-7 gap-1 px-2 text-xs"
            aria-label={`Set as ${option.label}`}
            disabled={disabled}
            onClick={() => onChoose(option.value)}
          >
            <ResultMark option={option} />
          </Button>
        ))}
      </div>
    </li>
  );
}

const INSPECTION_KINDS: ReadonlyArray<[string, string]> = [
  ['isDailyInspection', 'Daily inspection'],
  ['isMonthlyInspection', 'Monthly inspection'],
  ['isAnnualInspection', 'Annual inspection'],
  ['isFiveYearlyInspection', 'Five-yearly inspection'],
];

function Part8({report, updateReport, isContentLocked}: CardProps) {
  const stored = partOf(report, 'part8_inspection_results');
  const disabled = isContentLocked;
  // Only the one item changes: an item never answered stays blank, as the PDF prints it.
  const set = (key: string, value: unknown) => {
    if (!disabled) void updateReport({part8_inspection_results: writeElTestItem(stored, key, value)});
  };
  return (
    <PartCard
      id="part-8"
      title="Part 8: Results of Inspection and Testing"
      description=""
      isContentLocked={disabled}
      headerAside={
        <div className="grid gap-1 text-xs text-muted-foreground">
          <p>
            Where a declared outcome is identified by an <strong>✗</strong>, the details of the variation must be accurately recorded on page 1 (PART 4) and
            where required, page 3 (PART 10).
          </p>
          <p>
            <strong>✓</strong> indicates satisfactory; <strong>✗</strong>indicates a variation identified; <strong>N/A</strong> indicates not applicable to the
            particular installation.
          </p>
        </div>
      }
    >
      <SubHeading>Inspection Type</SubHeading>
      <div className="grid gap-2 md:grid-cols-2">
        {INSPECTION_KINDS.map(([key, label]) => (
          <Tick key={key} label={label} checked={stored[key] === true} onChange={(on) => set(key, on)} disabled={disabled} />
        ))}
      </div>
      {EL_TEST_ITEM_GROUPS.map((group) => (
        <section key={group.title} className="grid gap-1" aria-label={group.title}>
          <SubHeading>{group.title}</SubHeading>
          {group.subtitle ? <p className="text-xs text-muted-foreground">{group.subtitle}</p> : null}
          <ul>
            {group.items.map(({key, text}) => (
              <ItemRowInner key={key} text={text} stored={elTestItemResult(stored, key)} onChoose={(value) => set(key, value)} disabled={disabled} />
            ))}
          </ul>
        </section>
      ))}
    </PartCard>
  );
}

function Part9(props: CardProps & {equipment: readonly InstrumentLike[]}) {
  const {stored, write} = usePart(props, 'part9_test_instruments');
  const pickerId = useId();
  const disabled = props.isContentLocked;
  const instrument = (key: 'lightMeter' | 'other') => {
    const value = stored[key];
    return value && typeof value === 'object' ? (value as Row) : {};
  };
  const typed = (key: 'lightMeter' | 'other', name: 'model' | 'serialNo') => ({
    value: instrument(key)[name],
    onChange: (text: string) => write({[key]: {...instrument(key), [name]: text}}),
    disabled,
  });
  return (
    <PartCard
      id="part-9"
      title="Part 9: Test Instruments Used"
      description="Where item 18 in PART 8 is carried out by measurement, details of instruments MUST be recorded"
      isContentLocked={disabled}
    >
      <SubHeading>Light Meter</SubHeading>
      <div className="grid gap-3 md:grid-cols-3">
        <div className="grid content-start gap-1.5">
          <Label htmlFor={pickerId}>Saved Light Meter</Label>
          <TestInstrumentPicker
            id={pickerId}
            allInstruments={props.equipment}
            instrumentCategory="Light Meter"
            value={textOf(instrument('lightMeter').serialNo)}
            onChange={(serial, picked) => {
              if (!disabled) void props.updateReport({part9_test_instruments: chooseLightMeter(stored, serial, picked, props.equipment)});
            }}
            disabled={disabled}
          />
        </div>
        <TextField label="Model" placeholder="Model" {...typed('lightMeter', 'model')} />
        <TextField label="Serial No." placeholder="Serial number" {...typed('lightMeter', 'serialNo')} />
      </div>
      <SubHeading>Other (if any)</SubHeading>
      <div className="grid gap-3 md:grid-cols-2">
        <TextField label="Model" placeholder="Model" {...typed('other', 'model')} />
        <TextField label="Serial No." placeholder="Serial number" {...typed('other', 'serialNo')} />
      </div>
    </PartCard>
  );
}

function Part10(props: CardProps) {
  const {field} = usePart(props, 'part10_additional_variations');
  return (
    <PartCard
      id="part-10"
      title="Part 10: Additional Details of Variations from BS 5266-1"
      description="Continuation of PART 4, page 1"
      isContentLocked={props.isContentLocked}
    >
      <div className="grid gap-3 md:grid-cols-2">
        <TextField label="Clause No." placeholder="Clause number" {...field('clauseNo')} />
        <TextField label="See additional page No." placeholder="N/A" {...field('additionalPageNo')} />
      </div>
      <TextField label="Additional details of variations" rows={4} placeholder="Additional variation details..." {...field('additionalVariationDetails')} />
    </PartCard>
  );
}

function Part11(props: CardProps) {
  const {field} = usePart(props, 'part11_alternative_method');
  return (
    <PartCard
      id="part-11"
      title="Part 11: Details on Alternative Method Used to Verify Illumination Requirement"
      description="Document any alternative verification methods used"
      isContentLocked={props.isContentLocked}
    >
      <TextField label="Where applicable:" rows={4} placeholder="Describe the alternative method used..." {...field('details')} />
      <TextField label="See additional page No." placeholder="N/A" {...field('additionalPageNo')} />
    </PartCard>
  );
}

// The one part of the record each card reads and writes.
const ONE = {
  part2: ['part2_installation'],
  part3: ['part3_certification'],
  part4: ['part4_variations'],
  part5: ['part5_reference_docs'],
  part6: ['part6_next_inspection'],
  part7: ['part7_installed_system'],
  part8: ['part8_inspection_results'],
  part9: ['part9_test_instruments'],
  part10: ['part10_additional_variations'],
  part11: ['part11_alternative_method'],
};

/** Parts 2 to 11 of the certificate; each card follows its own part of the record. */
export function ELTestCards({reportStore, updateReport, contentLocked, allUsers}: ELTestCardsProps): ReactNode {
  const {user} = useAuth();
  const companyId = useStoreSelector(reportStore, (report) => report?.companyId ?? null);
  const {equipment} = useTestingEquipment(user?.companyId ?? companyId);
  const card = {updateReport, isContentLocked: contentLocked};
  return (
    <fieldset
      disabled={contentLocked}
      aria-disabled={contentLocked || undefined}
      data-slot="el-test-cards"
      className={cn('grid min-w-0 gap-6', contentLocked && 'pointer-events-none opacity-60')}
    >
      <RecordPart store={reportStore} keys={ONE.part2}>
        {(report) => <Part2 {...card} report={report} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part3}>
        {(report) => <Part3 {...card} report={report} allUsers={allUsers} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part4}>
        {(report) => <Part4 {...card} report={report} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part5}>
        {(report) => <Part5 {...card} report={report} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part6}>
        {(report) => <Part6 {...card} report={report} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part7}>
        {(report) => <Part7 {...card} report={report} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part8}>
        {(report) => <Part8 {...card} report={report} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part9}>
        {(report) => <Part9 {...card} report={report} equipment={equipment as readonly InstrumentLike[]} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part10}>
        {(report) => <Part10 {...card} report={report} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={ONE.part11}>
        {(report) => <Part11 {...card} report={report} />}
      </RecordPart>
    </fieldset>
  );
}
