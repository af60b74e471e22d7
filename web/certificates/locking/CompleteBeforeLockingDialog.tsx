import {CheckCircle2Icon, ChevronDownIcon, CircleAlertIcon, LockIcon} from 'lucide-react';
import {useEffect, useMemo, useRef, useState} from 'react';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {cn} from '../../ui/cn.ts';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {sortRequiredDetailsForReview} from '../../domain/lockReport.ts';
import {
  checkEicrRequiredDetail,
  EICR_INSTRUMENT_SLOTS,
  EICR_OVERALL_ASSESSMENTS,
  getAtPath,
  resolveSlotInstrument,
  TEST_INSTRUMENTS_PATH,
  type EicrRequiredDetail,
  type InstrumentLike,
} from '../../domain/officeRules.ts';
import {SignAsPicker, type SignerUser} from '../signing/SignAsPicker.tsx';
import {useCertificateSigning} from '../signing/useCertificateSigning.tsx';
import {TESTED_BY_PATH} from '../signing/signatureChanges.ts';
import {TestInstrumentPicker} from '../signing/TestInstrumentPicker.tsx';
import type {SigningEquipment} from '../../instruments/useTestingEquipment.tsx';

type Report = Record<string, unknown>;
type Changes = Record<string, unknown>;

export const OFFLINE_LOCK_NOTE = 'You are offline. Changes stay in your draft; reconnect before locking.';
export const NO_EDIT_NOTE = 'You do not have permission to edit this certificate.';
const CODES = new Set(['C1', 'C2', 'C3', 'FI', 'LIM']);
const text = (value: unknown) => (typeof value === 'string' ? value : '');

export interface CompleteBeforeLockingDialogProps {
  report: Report;
  onChange: (changes: Changes) => unknown;
  onClose: () => void;
  onLock: (skippedIds: string[]) => void;
  onOpenPart: (detail: EicrRequiredDetail) => void;
  users: readonly SignerUser[];
  currentUser?: SignerUser | null;
  instruments: readonly InstrumentLike[];
  equipmentDefaults: SigningEquipment;
  busy: boolean;
  busyLabel?: string;
  online: boolean;
  canEdit: boolean;
  error?: string | null;
  printAfterLock?: boolean;
  emailAfterLock?: boolean;
  onRestoreFocus?: () => HTMLElement | null | undefined;
}

interface EditorProps {
  detail: EicrRequiredDetail;
  report: Report;
  onChange: (changes: Changes) => unknown;
  disabled: boolean;
  users: readonly SignerUser[];
  currentUser?: SignerUser | null;
  instruments: readonly InstrumentLike[];
  equipment: SigningEquipment;
}

function SignatureEditor({detail, report, onChange, disabled, users, currentUser, equipment}: EditorProps) {
  const [applyAll, setApplyAll] = useState(false);
  const {sign, dialog} = useCertificateSigning(report, disabled, onChange, equipment);
  const write = (key: string) => (value: string) => {
    if (!disabled) onChange({[`${detail.path}.${key}`]: value});
  };
  const idOf = (key: string) => `${detail.path}.${key}`.replaceAll('.', '-') + '-lock';
  const tester = detail.path === TESTED_BY_PATH;
  return (
    <div className="grid gap-3">
      <div className="flex items-center justify-between gap-2">
        <p className="text-xs text-muted-foreground">Type the signatory details or select a team member.</p>
        <SignAsPicker
          users={users}
          currentUser={currentUser}
          disabled={disabled || users.length === 0}
          isApplyToAllEnabled={applyAll}
          onApplyToAllChange={setApplyAll}
          suggestedDate={text(getAtPath(report, 'part2_details.inspectionDates')) || null}
          signsTester={tester}
          bulkDescription="Signs all fields; asks before replacing existing signatures"
          onSelectUser={(user, date) => {
            sign(user, date, applyAll ? undefined : detail.path);
            setApplyAll(false);
          }}
        />
      </div>
      <div className="grid gap-3 sm:grid-cols-2">
        <div>
          <Label htmlFor={idOf(detail.nameKey!)} className="mb-1.5">
            Name
          </Label>
          <Input
            id={idOf(detail.nameKey!)}
            disabled={disabled}
            value={text(getAtPath(report, `${detail.path}.${detail.nameKey}`))}
            onChange={(e) => write(detail.nameKey!)(e.target.value)}
          />
        </div>
        <div>
          <Label htmlFor={idOf(detail.signatureKey!)} className="mb-1.5">
            Digital signature
          </Label>
          <Input
            id={idOf(detail.signatureKey!)}
            disabled={disabled}
            value={text(getAtPath(report, `${detail.path}.${detail.signatureKey}`))}
            onChange={(e) => write(detail.signatureKey!)(e.target.value)}
          />
        </div>
        <div>
          <Label htmlFor={idOf('date')} className="mb-1.5">
            Signature date
          </Label>
          <DatePicker id={idOf('date')} disabled={disabled} value={text(getAtPath(report, `${detail.path}.date`))} onChange={write('date')} />
        </div>
        {tester ? (
          <div>
            <Label htmlFor={idOf('position')} className="mb-1.5">
              Position (optional)
            </Label>
            <Input
              id={idOf('position')}
              disabled={disabled}
              value={text(getAtPath(report, `${detail.path}.position`))}
              onChange={(e) => write('position')(e.target.value)}
            />
          </div>
        ) : null}
      </div>
      {dialog}
    </div>
  );
}

/** The editor of one required detail inside the lock dialog; every change is a map of paths to values. */
export function RequiredDetailEditor(props: EditorProps) {
  const {detail, report, onChange, disabled, instruments} = props;
  const change = (changes: Changes) => {
    if (!disabled) onChange(changes);
  };
  const value = getAtPath(report, detail.path);
  const fieldId = `lock-${detail.id}`;
  switch (detail.kind) {
    case 'inspectionDate':
      return (
        <div>
          <Label htmlFor={fieldId} className="mb-1.5">
            Date of inspection
          </Label>
          <DatePicker id={fieldId} disabled={disabled} value={text(value)} onChange={(v) => change({'part2_details.inspectionDates': v, dateOfReport: v})} />
        </div>
      );
    case 'nextDate':
      return (
        <div>
          <Label htmlFor={fieldId} className="mb-1.5">
            Next inspection date
          </Label>
          <DatePicker
            id={fieldId}
            disabled={disabled}
            value={text(value)}
            calendarToYear={new Date().getFullYear() + 30}
            onChange={(v) => change({'part4_details.recommendation.nextInspectionDate': v, nextInspectionDate: v})}
          />
        </div>
      );
    case 'assessment':
      return (
        <div>
          <Label htmlFor={fieldId} className="mb-1.5">
            Overall assessment
          </Label>
          <Select value={text(value) || undefined} disabled={disabled} onValueChange={(v) => change({[detail.path]: v})}>
            <SelectTrigger id={fieldId} className="w-full">
              <SelectValue placeholder="Select overall assessment" />
            </SelectTrigger>
            <SelectContent>
              {EICR_OVERALL_ASSESSMENTS.map((o) => (
                <SelectItem key={o} value={o}>
                  {o}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
      );
    case 'group': {
      const options = (detail.options ?? []) as readonly {key: string; label: string}[];
      const other = detail.id === 'bonding' ? 'Other bonding connection (state)' : detail.id === 'conductors' ? 'Other live conductors (state)' : null;
      return (
        <div className="grid gap-2">
          {detail.id !== 'earthing' ? (
            <p className="text-xs text-muted-foreground">Select the applicable entries. To record a defect or limitation, open this part of the certificate.</p>
          ) : null}
          <div className="grid gap-2 sm:grid-cols-2">
            {options.map((option) => {
              const current = getAtPath(value, option.key);
              const coded = typeof current === 'string' && CODES.has(current);
              const id = `${fieldId}-${option.key}`;
              return (
                <div key={option.key} className="flex items-center gap-2">
                  <Checkbox
                    id={id}
                    checked={current === true || coded}
                    disabled={disabled || coded}
                    onCheckedChange={(on) => change({[`${detail.path}.${option.key}`]: on === true ? true : 'N/A'})}
                  />
                  <Label htmlFor={id}>{option.label}</Label>
                  {coded ? <span className="text-xs text-muted-foreground">Recorded: {current}</span> : null}
                </div>
              );
            })}
          </div>
          {other ? (
            <div>
              <Label htmlFor={`${fieldId}-other`} className="mb-1.5">
                {other}
              </Label>
              <Input
                id={`${fieldId}-other`}
                disabled={disabled}
                value={text(getAtPath(value, 'other'))}
                onChange={(e) => change({[`${detail.path}.other`]: e.target.value})}
              />
            </div>
          ) : null}
        </div>
      );
    }
    case 'instruments': {
      const testDate = text(getAtPath(report, `${TESTED_BY_PATH}.date`)) || null;
      return (
        <div className="grid gap-3">
          <p className="text-xs text-muted-foreground">
            Select a saved test instrument, or type its name or serial number in the search and choose “Use as serial number”.
          </p>
          {EICR_INSTRUMENT_SLOTS.map((slot) => (
            <div key={slot.key}>
              <Label htmlFor={`${fieldId}-${slot.key}`} className="mb-1.5">
                {slot.label}
              </Label>
              <TestInstrumentPicker
                id={`${fieldId}-${slot.key}`}
                allInstruments={instruments}
                instrumentCategory={slot.instrumentType}
                value={text(getAtPath(report, `${TEST_INSTRUMENTS_PATH}.${slot.key}`))}
                disabled={disabled}
                testDate={testDate}
                calibrationInstrument={resolveSlotInstrument(report, slot.key, instruments) ?? null}
                onChange={(serial) => change({[`${TEST_INSTRUMENTS_PATH}.${slot.key}`]: serial})}
              />
            </div>
          ))}
        </div>
      );
    }
    case 'signature':
      return <SignatureEditor {...props} />;
  }
}

/** The EICR's required details that are missing, completed in place before the lock goes ahead. */
export function CompleteBeforeLockingDialog(props: CompleteBeforeLockingDialogProps) {
  const {report, onChange, onClose, onLock, onOpenPart, busy, online, canEdit, error, printAfterLock, emailAfterLock, onRestoreFocus} = props;
  const details = useMemo(() => sortRequiredDetailsForReview(report), [report]);
  const failing = (d: EicrRequiredDetail) => checkEicrRequiredDetail(report, d) !== undefined;
  const [listedIds, setListedIds] = useState<string[]>(() => details.filter(failing).map((d) => d.id));
  const [skipped, setSkipped] = useState<Set<string>>(() => new Set());
  const [openId, setOpenId] = useState<string | null>(() => listedIds[0] ?? null);
  const previousFocus = useRef<HTMLElement | null>(typeof document === 'undefined' ? null : (document.activeElement as HTMLElement | null));
  const openedPart = useRef(false);
  const headerRefs = useRef(new Map<string, HTMLButtonElement>());
  const listRef = useRef<HTMLDivElement>(null);
  const continueRef = useRef<HTMLButtonElement>(null);
  const focusOnOpen = useRef<string | null>(null);

  // A detail that starts failing later joins the list; a completed one stays listed.
  useEffect(() => {
    const late = details.filter((d) => failing(d) && !listedIds.includes(d.id)).map((d) => d.id);
    if (late.length > 0) setListedIds((ids) => [...ids, ...late]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [report]);

  const listed = details.filter((d) => listedIds.includes(d.id));
  const failingNow = listed.filter(failing);
  const outstanding = failingNow.filter((d) => !skipped.has(d.id));
  const skippedFailing = failingNow.filter((d) => skipped.has(d.id));
  const done = listed.length - failingNow.length;
  const editorsDisabled = busy || !canEdit;

  useEffect(() => {
    const id = focusOnOpen.current;
    if (!id) return;
    focusOnOpen.current = null;
    const header = headerRefs.current.get(id);
    const list = listRef.current;
    if (header) {
      header.focus({preventScroll: true});
      if (list) list.scrollTop = header.offsetTop - list.offsetTop - 8;
    }
  }, [openId]);

  const openDetail = (id: string | null) => {
    focusOnOpen.current = id;
    setOpenId(id);
    if (id === null) requestAnimationFrame(() => continueRef.current?.focus());
  };

  const toggleSkip = (detail: EicrRequiredDetail) => {
    const next = new Set(skipped);
    if (next.has(detail.id)) {
      next.delete(detail.id);
      setSkipped(next);
      return;
    }
    next.add(detail.id);
    setSkipped(next);
    const remaining = listed.filter((d) => failing(d) && !next.has(d.id));
    const at = listed.findIndex((d) => d.id === detail.id);
    const after = remaining.find((d) => listed.indexOf(d) > at);
    const first = remaining[0];
    const wasFirstOutstanding = outstanding[0]?.id === detail.id;
    if (after) openDetail(after.id);
    else if (first && !wasFirstOutstanding) openDetail(first.id);
    else openDetail(null);
  };

  const close = () => {
    if (busy) return;
    onClose();
    if (openedPart.current) return;
    const target = onRestoreFocus?.() ?? previousFocus.current;
    if (target?.isConnected) requestAnimationFrame(() => target.focus());
  };

  const status =
    outstanding.length > 0
      ? `${outstanding.length} ${outstanding.length === 1 ? 'item needs' : 'items need'} attention`
      : skippedFailing.length > 0
        ? 'Review finished with skipped items'
        : 'Required details complete';
  const lockLabel = busy
    ? props.busyLabel || 'Locking certificate…'
    : emailAfterLock
      ? 'Lock & continue to email'
      : printAfterLock
        ? 'Lock & Print'
        : 'Lock certificate';
  const alertText = error || (!online ? OFFLINE_LOCK_NOTE : !canEdit ? NO_EDIT_NOTE : null);
  const canLock = outstanding.length === 0 && !busy && canEdit && online;

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) close();
      }}
    >
      <DialogContent
        className="eicr-required-dialog flex max-h-[90vh] flex-col gap-4 sm:max-w-2xl"
        showCloseButton={!busy}
        onInteractOutside={(event) => event.preventDefault()}
        onEscapeKeyDown={(event) => {
          if (busy) event.preventDefault();
        }}
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          document.getElementById('complete-before-locking-title')?.focus();
        }}
        data-slot="complete-before-locking"
      >
        <DialogHeader>
          <p className="flex items-center gap-1.5 text-xs font-medium text-muted-foreground">
            <LockIcon className="size-3.5" aria-hidden />
            EICR · Before locking
          </p>
          <DialogTitle id="complete-before-locking-title" tabIndex={-1} className="outline-none">
            Complete before locking
          </DialogTitle>
          <DialogDescription>
            Add the missing details here. Your changes save to the certificate as you go.
            {emailAfterLock ? ' When ready, lock the certificate to continue to your email.' : ''}
          </DialogDescription>
        </DialogHeader>
        <div className="grid gap-2">
          <div className="flex items-center justify-between text-sm">
            <p role="status" aria-live="polite" className="font-medium">
              {status}
            </p>
            <p className="text-muted-foreground">
              {done} of {listed.length} completed
            </p>
          </div>
          <div className="flex gap-1" aria-hidden>
            {listed.map((d) => (
              <span key={d.id} className={cn('h-1.5 flex-1 rounded-full', failing(d) ? 'bg-muted' : 'bg-primary')} />
            ))}
          </div>
        </div>
        <div ref={listRef} className="relative grid min-h-0 gap-2 overflow-y-auto">
          {listed.map((detail) => {
            const message = checkEicrRequiredDetail(report, detail);
            const isFailing = message !== undefined;
            const isSkipped = isFailing && skipped.has(detail.id);
            const state = !isFailing ? 'Completed' : isSkipped ? 'Skipped' : 'Needs attention';
            const open = openId === detail.id;
            return (
              <div key={detail.id} className="rounded-lg border" data-required-detail={detail.id}>
                <button
                  type="button"
                  ref={(el) => {
                    if (el) headerRefs.current.set(detail.id, el);
                    else headerRefs.current.delete(detail.id);
                  }}
                  aria-expanded={open}
                  className="flex w-full items-center gap-3 px-3 py-2 text-left"
                  onClick={() => setOpenId(open ? null : detail.id)}
                >
                  {isFailing ? (
                    <CircleAlertIcon className={cn('size-4', isSkipped ? 'text-muted-foreground' : 'text-amber-600')} aria-hidden />
                  ) : (
                    <CheckCircle2Icon className="size-4 text-emerald-600" aria-hidden />
                  )}
                  <span className="grid flex-1">
                    <span className="font-medium">{detail.title}</span>
                    <span className="text-xs text-muted-foreground">
                      {detail.part} · {state}
                    </span>
                  </span>
                  <ChevronDownIcon className={cn('size-4 transition-transform', open && 'rotate-180')} aria-hidden />
                </button>
                {open ? (
                  <div className="eicr-required-panel grid gap-3 border-t px-3 py-3">
                    <p className="text-sm text-muted-foreground">{message ?? 'This required detail is complete. You can still review or change it.'}</p>
                    <RequiredDetailEditor
                      detail={detail}
                      report={report}
                      onChange={onChange}
                      disabled={editorsDisabled}
                      users={props.users}
                      currentUser={props.currentUser}
                      instruments={props.instruments}
                      equipment={props.equipmentDefaults}
                    />
                    <div className="flex flex-wrap gap-2">
                      {isFailing ? (
                        <Button type="button" size="sm" variant="outline" disabled={busy} onClick={() => toggleSkip(detail)}>
                          {isSkipped ? 'Undo skip' : 'Skip'}
                        </Button>
                      ) : null}
                      <Button
                        type="button"
                        size="sm"
                        variant="ghost"
                        disabled={busy}
                        onClick={() => {
                          openedPart.current = true;
                          onClose();
                          onOpenPart(detail);
                        }}
                      >
                        Open {detail.part}
                      </Button>
                      {!isFailing && outstanding.length > 0 ? (
                        <Button type="button" size="sm" onClick={() => openDetail(outstanding[0]!.id)}>
                          Next item
                        </Button>
                      ) : null}
                    </div>
                  </div>
                ) : null}
              </div>
            );
          })}
        </div>
        <DialogFooter className="flex-col gap-3 sm:flex-col">
          {alertText ? (
            <p role="alert" className="rounded-md bg-destructive/10 px-3 py-2 text-sm text-destructive">
              {alertText}
            </p>
          ) : null}
          <p className="text-xs text-muted-foreground">
            Locking makes the certificate read-only and creates its final reference number.
            {skippedFailing.length > 0 ? ' Skipped details will be checked the next time you run validation.' : ''}
          </p>
          <div className="flex justify-end gap-2">
            <Button ref={continueRef} type="button" variant="outline" disabled={busy} onClick={close}>
              Continue editing
            </Button>
            <Button type="button" disabled={!canLock} onClick={() => onLock(skippedFailing.map((d) => d.id))}>
              {lockLabel}
            </Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
