import {CalendarClockIcon} from 'lucide-react';
import {memo, useId, useMemo, useState} from 'react';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {cn} from '../../ui/cn.ts';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Label} from '../../ui/label.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {Textarea} from '../../ui/textarea.tsx';
import {SnippetFillButton} from '../core/SnippetFillPickers.tsx';
import {MwPartCard, NAVIGABLE, TextField, textOf} from '../minor-works/cards/mwCardParts.tsx';
import {SignAsPicker, type SignerUser} from '../signing/SignAsPicker.tsx';
import {TestInstrumentPicker} from '../signing/TestInstrumentPicker.tsx';
import {addMonthsToTestDate, PAT_DECLARATION_CONFIRMATION, PAT_DECLARATION_PARAGRAPHS} from './applianceRows.ts';
import type {PATTestingReport} from './patFormContext.ts';
import {patTesterFields, PAT_REPORT_TYPE, signPatDeclaration, type PatSignatureBlock} from './patKind.ts';
import {NEXT_INSPECTION_QUICK_SET, PAT_TESTER_CATEGORY} from './patPageRules.ts';

type Row = Record<string, unknown>;
type Update = (changes: Row) => unknown;
const partOf = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {});

export interface PatTestDetailsCardProps {
  report: PATTestingReport | null;
  updateReport: Update;
  isContentLocked: boolean;
  equipmentList: readonly InstrumentLike[];
}

function SnippetTextArea({
  label,
  placeholder,
  field,
  part,
  disabled,
  write,
}: {
  label: string;
  placeholder: string;
  field: string;
  part: Row;
  disabled: boolean;
  write(changes: Row): void;
}) {
  const id = useId();
  return (
    <div className="grid gap-1.5">
      <div className="flex items-center justify-between gap-2">
        <Label htmlFor={id}>{label}</Label>
        <SnippetFillButton
          reportType={PAT_REPORT_TYPE}
          fieldPath={`test_details.${field}`}
          currentValue={part[field]}
          onApply={(content) => write({[field]: content})}
        />
      </div>
      <Textarea
        id={id}
        rows={4}
        className={cn(NAVIGABLE, 'resize-none')}
        placeholder={placeholder}
        value={textOf(part[field])}
        disabled={disabled}
        onChange={(e) => write({[field]: e.target.value})}
      />
    </div>
  );
}

/**
 * Each card reads its own part of the report and nothing else of it, so a new report whose part is
 * the same object (a cell edit in the appliance schedule) leaves the card as it is drawn.
 */
function sameCardProps<P extends {report: PATTestingReport | null}>(part: 'test_details' | 'declaration') {
  return (before: P, after: P): boolean =>
    (Object.keys(after) as (keyof P)[]).every((key) =>
      key === 'report' ? before.report?.[part] === after.report?.[part] : Object.is(before[key], after[key]),
    );
}

/** "PAT Test Details": the certificate test date, the next inspection, the tester and the report's notes. */
export const PatTestDetailsCard = memo(function PatTestDetailsCard({report, updateReport, isContentLocked, equipmentList}: PatTestDetailsCardProps) {
  const part = partOf(report?.test_details);
  const disabled = isContentLocked;
  const [quickOpen, setQuickOpen] = useState(false);
  const testDateId = useId();
  const pickerId = useId();
  const write = (changes: Row) => {
    if (disabled) return;
    void updateReport({test_details: {...part, ...changes}});
  };
  const testDate = textOf(part.testDate);
  const canQuickSet = addMonthsToTestDate(testDate, 0) !== '';
  const instrument = partOf(part.testInstrument);
  return (
    <MwPartCard
      id="pat-test-details"
      title="PAT Test Details"
      description="Test dates, the tester used and the scope of this report."
      isContentLocked={disabled}
    >
      <fieldset disabled={disabled} className="grid gap-5">
        <div className="grid gap-4 md:grid-cols-2">
          <div className="grid content-start gap-1.5">
            <Label htmlFor={testDateId}>Certificate test date</Label>
            <DatePicker
              id={testDateId}
              inputClassName={NAVIGABLE}
              value={testDate}
              disabled={disabled}
              onChange={(value) => write({testDate: value, nextInspectionDate: addMonthsToTestDate(value, 12)})}
            />
          </div>
          <div className="grid content-start gap-1.5">
            <Label htmlFor="pat-next-inspection-date">Next inspection date</Label>
            <div className="flex items-center gap-2">
              <DatePicker
                id="pat-next-inspection-date"
                className="flex-1"
                inputClassName={NAVIGABLE}
                value={textOf(part.nextInspectionDate)}
                disabled={disabled}
                calendarToYear={new Date().getFullYear() + 10}
                onChange={(value) => write({nextInspectionDate: value})}
              />
              <Popover open={quickOpen} onOpenChange={setQuickOpen}>
                <PopoverTrigger asChild>
                  <Button
                    type="button"
                    variant="outline"
                    size="icon"
                    aria-label="Quick set next inspection date"
                    title={canQuickSet ? 'Quick set next inspection' : 'Set certificate test date first'}
                    disabled={disabled || !canQuickSet}
                  >
                    <CalendarClockIcon aria-hidden />
                  </Button>
                </PopoverTrigger>
                <PopoverContent align="end" className="w-48 p-1">
                  <p className="px-2 py-1.5 text-xs font-medium text-muted-foreground">Add from test date</p>
                  {NEXT_INSPECTION_QUICK_SET.map((choice) => (
                    <Button
                      key={choice.label}
                      type="button"
                      variant="ghost"
                      className="w-full justify-start"
                      onClick={() => {
                        write({nextInspectionDate: addMonthsToTestDate(testDate, choice.months)});
                        setQuickOpen(false);
                      }}
                    >
                      {choice.label}
                    </Button>
                  ))}
                </PopoverContent>
              </Popover>
            </div>
          </div>
        </div>
        <p className="text-sm text-muted-foreground">Defaults to one year after the test date.</p>
        <div className="grid gap-1.5">
          <Label htmlFor={pickerId}>Portable appliance tester</Label>
          <TestInstrumentPicker
            id={pickerId}
            allInstruments={equipmentList}
            instrumentCategory={PAT_TESTER_CATEGORY}
            value={textOf(instrument.serialNo)}
            disabled={disabled}
            onChange={(serial, chosen) => write(patTesterFields(serial, chosen as Row | undefined, PAT_TESTER_CATEGORY))}
          />
        </div>
        <SnippetTextArea
          label="Scope and limitations"
          placeholder="Describe the appliances covered and any limitations."
          field="scopeLimitations"
          part={part}
          disabled={disabled}
          write={write}
        />
        <SnippetTextArea label="Tester notes" placeholder="Record any report-level notes." field="testerNotes" part={part} disabled={disabled} write={write} />
      </fieldset>
    </MwPartCard>
  );
}, sameCardProps('test_details'));

export interface PatDeclarationCardProps {
  report: PATTestingReport | null;
  updateReport: Update;
  isContentLocked: boolean;
  allUsers: readonly Row[];
  currentUser: {id: string; name?: string | null} | null;
}

// Apply-to-all never signs the reviewer's block from the tester's picker, nor the other way round.
const BULK_TEXT: Record<PatSignatureBlock, string> = {
  tester: "Signs this declaration; the reviewer's block is signed only in its own block",
  reviewer: 'Signs only the review: it is never signed with another block',
};

/** "Declaration": the fixed text, the confirmation and the tester's and reviewer's signatures. */
export const PatDeclarationCard = memo(function PatDeclarationCard({report, updateReport, isContentLocked, allUsers, currentUser}: PatDeclarationCardProps) {
  const part = partOf(report?.declaration);
  const disabled = isContentLocked;
  const [bulk, setBulk] = useState(false);
  const users = useMemo<SignerUser[]>(() => allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})), [allUsers]);
  const me = currentUser ? {id: currentUser.id, name: currentUser.name ?? null} : null;
  const write = (changes: Row) => {
    if (disabled) return;
    void updateReport({declaration: {...part, ...changes}});
  };

  const block = (prefix: PatSignatureBlock, title: string) => {
    const set = (field: string) => ({value: part[`${prefix}${field}`], disabled, onChange: (value: string) => write({[`${prefix}${field}`]: value})});
    const signed = textOf(part[`${prefix}Name`]) !== '';
    const dateId = `pat-${prefix}-date`;
    return (
      <section className="grid gap-3 rounded-lg border p-4" aria-label={title}>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h3 className="flex items-center gap-2 font-semibold">
            {title}
            {signed ? <span className="rounded-md border border-emerald-200 bg-emerald-100 px-2 py-0.5 text-xs text-emerald-900">Signed</span> : null}
          </h3>
          <SignAsPicker
            users={users}
            currentUser={me}
            disabled={disabled}
            isApplyToAllEnabled={bulk}
            onApplyToAllChange={setBulk}
            bulkDescription={BULK_TEXT[prefix]}
            onSelectUser={(chosen, date) => {
              if (disabled) return;
              const row = allUsers.find((u) => u.id === chosen.id);
              const signer = {id: chosen.id, name: textOf(chosen.name) || textOf(row?.name), position: textOf(row?.position)};
              void updateReport({declaration: signPatDeclaration(part, prefix, signer, date, currentUser?.id ?? null)});
            }}
          />
        </div>
        <div className="grid gap-3 md:grid-cols-4">
          <TextField label="Name" {...set('Name')} />
          <TextField label="Signature" value={part[`${prefix}Signature`]} onChange={() => undefined} readOnly disabled={disabled} className="italic" />
          <TextField label="Position" {...set('Position')} />
          <div className="grid content-start gap-1.5">
            <Label htmlFor={dateId}>Date</Label>
            <DatePicker
              id={dateId}
              inputClassName={NAVIGABLE}
              value={textOf(part[`${prefix}Date`])}
              onChange={(v) => write({[`${prefix}Date`]: v})}
              disabled={disabled}
            />
          </div>
        </div>
      </section>
    );
  };

  return (
    <MwPartCard id="pat-declaration" title="Declaration" description="The tester's certification and the review." isContentLocked={disabled}>
      <fieldset disabled={disabled} className="grid gap-4">
        {PAT_DECLARATION_PARAGRAPHS.map((paragraph) => (
          <p key={paragraph.slice(0, 24)} className="text-sm leading-relaxed">
            {paragraph}
          </p>
        ))}
        <div className="flex items-center gap-2">
          <Checkbox
            id="pat-declaration-confirmation"
            checked={part.confirmation === true}
            disabled={disabled}
            onCheckedChange={(checked) => write({confirmation: checked === true})}
          />
          <Label htmlFor="pat-declaration-confirmation">{PAT_DECLARATION_CONFIRMATION}</Label>
        </div>
        {block('tester', 'Tester Declaration')}
        {block('reviewer', 'Reviewer Declaration')}
      </fieldset>
    </MwPartCard>
  );
}, sameCardProps('declaration'));
