import {useCallback, useEffect, useRef, useState, useSyncExternalStore} from 'react';
import {REVIEW_SYNC_CONFLICTS_EVENT} from '../../auth/syncEvents.ts';
import {hasPermissionDeniedEntries, PERMISSION_DENIED_SAVE_MESSAGE} from '../../domain/officeRules.ts';
import {batchTitle, discardRecordChanges, loadDiscardTarget, type CertificateTarget, type RecordTarget} from '../../offline/automaticRecovery.ts';
import {
  applyHeldField,
  discardHeldField,
  getRecoverySnapshot,
  heldRecoveryFields,
  RECOVERY_DRAFT_SELECTED_EVENT,
  recoveryDraftsNeedingReview,
  subscribeRecovery,
  type HeldRecoveryField,
} from '../../offline/drafts.ts';
import type {HeldField} from '../../offline/rules/heldFields.ts';
import {
  getOwnedOfflineQueue,
  groupOfflineMutations,
  OFFLINE_MUTATION_QUEUE_UPDATED_EVENT,
  type JournalSyncClient,
  type OfflineMutation,
} from '../../offline/journal.ts';
import {readLocalReport} from '../../offline/localReports.ts';
import {exportSavedWork} from '../../offline/recoveryCopy.ts';
import {loadBatchReview, saveReviewChoices, type BatchReview, type ReviewChoices} from '../../offline/review.ts';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Label} from '../../ui/label.tsx';
import {restartApp} from '../../platform/restart.ts';
import {toast} from '../../ui/toast.tsx';
import {requestReportSave} from '../requestReportSave.ts';
import {useOptionalSyncClient} from '../SyncProvider.tsx';
import {displayValue, fieldLabel} from './reviewFormat.ts';
import {StorageRecoveryPanel} from './StorageRecoveryPanel.tsx';

const READ_FAILED = 'Saved changes could not be read. Keep the app open and try again.';
const REMAINING_AFTER_COMPARE = 'Another change needs review. Your choices and remaining edits are saved. Check the latest values again.';
const REMAINING_AFTER_DISCARD = 'The selected changes were cleared. Other saved changes still need review.';

const isMarked = (e: OfflineMutation) => e.conflictedAt !== undefined || e.rejectedAt !== undefined;
const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function markedBatches(journal: readonly OfflineMutation[]): OfflineMutation[][] {
  return groupOfflineMutations(journal).filter((batch) => batch.some(isMarked));
}

export function markedBatchTitle(batch: readonly OfflineMutation[]): string {
  const key = batch[0]?.dependencyKeys.find((k) => k.startsWith('report:'));
  const report = key ? readLocalReport(key.slice('report:'.length)) : null;
  const pick = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
  return pick(report?.siteAddress) ?? pick(report?.serial_number) ?? batchTitle(batch);
}

export function markedBatchState(batch: readonly OfflineMutation[]): {text: string; comparable: boolean} {
  if (hasPermissionDeniedEntries(batch)) return {text: PERMISSION_DENIED_SAVE_MESSAGE, comparable: false};
  if (batch.some((e) => e.conflictedAt !== undefined)) return {text: 'A value changed on another device.', comparable: true};
  return {text: 'This change was rejected and is paused until you review it.', comparable: true};
}

/** The notice for a value of this device that lost to another device's. */
export function heldFieldNotice(field: Pick<HeldField, 'fieldPath'>): string {
  return `Another device changed ${fieldLabel(field.fieldPath.join('.'))} first: yours is kept for review.`;
}

function heldTitle({draft}: HeldRecoveryField): string {
  const pick = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
  return pick(draft.payload.siteAddress) ?? pick(draft.payload.serial_number) ?? 'This certificate';
}

const heldToastId = (field: HeldField) => `held-field:${field.id}`;
/** Held values this window has already told the member about. */
const noticed = new Set<string>();

export function discardSummary(target: CertificateTarget | RecordTarget): string {
  if (target.kind === 'certificate') {
    return 'This removes all unsynced edits for this certificate from this device. The saved certificate on the server and stored photo files are retained.';
  }
  const n = target.affected.length;
  const m = target.localReports.length;
  const reports = m > 0 ? `, along with local drafts for ${m} associated ${m === 1 ? 'certificate' : 'certificates'}` : '';
  return `This removes ${n} unsynced ${n === 1 ? 'change' : 'changes'} for this record and its related records${reports}. Saved records on the server and stored photo files are retained.`;
}

type Mode =
  | {kind: 'list'}
  | {kind: 'compare'; review: BatchReview; choices: ReviewChoices}
  | {kind: 'discard'; target: CertificateTarget | RecordTarget; confirmed: boolean};

/** What the dialog shows of the drafts, as one string: empty until they are read. */
function readReviewState(): string {
  if (!getRecoverySnapshot().ready) return '';
  return `${recoveryDraftsNeedingReview().length > 0}\n${JSON.stringify(heldRecoveryFields())}`;
}

/**
 * The saved changes the server refused or found in conflict, one batch at a
 * time: compare values field by field and keep either side, or discard the
 * batch (a recovery copy stays on the device). Opens on the review event.
 */
export function SavedChangesReviewDialog({onResolved = restartApp}: {onResolved?: () => unknown}) {
  const syncClient = useOptionalSyncClient();
  const client: JournalSyncClient | null = syncClient;
  // Drafts change on every keystroke; the dialog re-renders only when what it shows of them does.
  const reviewState = useSyncExternalStore(subscribeRecovery, readReviewState, readReviewState);
  const ready = reviewState !== '';
  const [open, setOpen] = useState(false);
  const [journal, setJournal] = useState<OfflineMutation[]>([]);
  const [mode, setMode] = useState<Mode>({kind: 'list'});
  const [busy, setBusy] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const running = useRef(false);
  const generation = useRef(0);

  const readJournal = useCallback(async (): Promise<OfflineMutation[] | null> => {
    const mine = ++generation.current;
    try {
      const entries = await getOwnedOfflineQueue();
      if (mine === generation.current) setJournal(entries);
      return entries;
    } catch {
      if (mine === generation.current) setMessage(READ_FAILED);
      return null;
    }
  }, []);

  useEffect(() => {
    const onReview = () => {
      if (running.current) return;
      setMode({kind: 'list'});
      setMessage(null);
      setOpen(true);
      void readJournal();
    };
    window.addEventListener(REVIEW_SYNC_CONFLICTS_EVENT, onReview);
    return () => window.removeEventListener(REVIEW_SYNC_CONFLICTS_EVENT, onReview);
  }, [readJournal]);

  // A value that lost to another device is named once per window, and the notice stays until the member decides.
  const held = ready ? heldRecoveryFields() : [];
  const heldIds = held.map((h) => h.field.id).join('\n');
  useEffect(() => {
    const current = new Set(heldIds ? heldIds.split('\n') : []);
    for (const {field} of heldRecoveryFields()) {
      if (noticed.has(field.id)) continue;
      noticed.add(field.id);
      toast.warning(heldFieldNotice(field), {
        id: heldToastId(field),
        duration: Number.POSITIVE_INFINITY,
        description: `Yours: ${displayValue(field.mine)}. The other device's: ${displayValue(field.theirs)}.`,
        action: {label: 'Review', onClick: () => window.dispatchEvent(new Event(REVIEW_SYNC_CONFLICTS_EVENT))},
      });
    }
    for (const id of noticed) {
      if (current.has(id)) continue;
      noticed.delete(id);
      toast.dismiss(`held-field:${id}`);
    }
  }, [heldIds]);

  useEffect(() => {
    if (!open) return;
    const onQueue = () => void readJournal();
    window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onQueue);
    return () => window.removeEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onQueue);
  }, [open, readJournal]);

  const run = async (name: string, action: () => Promise<void>, fallback: string) => {
    if (running.current) return;
    running.current = true;
    setBusy(name);
    setMessage(null);
    try {
      await action();
    } catch (error) {
      setMessage(messageOf(error, fallback));
    } finally {
      running.current = false;
      setBusy(null);
    }
  };

  const needClient = (): JournalSyncClient => {
    if (!client) throw new Error('Connect to Kelvanor to compare the latest values. Your changes remain saved.');
    return client;
  };

  /** After a resolution: either the next batch waits, or everything is resolved. */
  const afterResolution = async (remaining: string) => {
    const entries = await readJournal();
    if (entries && markedBatches(entries).length > 0) {
      setMode({kind: 'list'});
      setMessage(remaining);
      return;
    }
    setOpen(false);
    setMode({kind: 'list'});
    await onResolved();
  };

  const compare = (batchId: string) =>
    run(
      'check',
      async () => {
        const review = await loadBatchReview(needClient(), batchId);
        setMode({kind: 'compare', review, choices: {}});
      },
      'Latest values could not be checked. Your changes remain saved.',
    );

  const saveChoices = (review: BatchReview, choices: ReviewChoices) =>
    run(
      'save',
      async () => {
        await saveReviewChoices(needClient(), review, choices);
        await afterResolution(REMAINING_AFTER_COMPARE);
      },
      'Your choices could not be saved. Your original edits are retained.',
    );

  const startDiscard = (batchId: string) =>
    run(
      'check',
      async () => {
        const target = await loadDiscardTarget(needClient(), batchId);
        setMode({kind: 'discard', target, confirmed: false});
      },
      'Saved changes could not be checked. They remain retained.',
    );

  const discard = (target: CertificateTarget | RecordTarget) =>
    run(
      'save',
      async () => {
        await discardRecordChanges(target);
        await afterResolution(REMAINING_AFTER_DISCARD);
      },
      'Recovery could not finish. Your saved changes are retained in the recovery copy.',
    );

  const applyHeld = ({draft, field}: HeldRecoveryField) =>
    run(
      'save',
      async () => {
        const next = await applyHeldField(draft.reportId, field.id);
        // An open editor takes the new copy over and saves it; without one it is saved from here.
        window.dispatchEvent(new CustomEvent(RECOVERY_DRAFT_SELECTED_EVENT, {detail: next}));
        if (syncClient) void requestReportSave(syncClient, draft.reportId, {immediate: true}).catch(() => undefined);
      },
      'Your value could not be applied. It remains kept for review.',
    );

  const discardHeld = ({draft, field}: HeldRecoveryField) =>
    run('save', () => discardHeldField(draft.reportId, field.id), 'Your value could not be discarded. It remains kept for review.');

  const downloadSaved = () => run('download', () => exportSavedWork(journal), 'Your saved copy could not be downloaded. Your changes remain saved.');

  const marked = markedBatches(journal);
  const draftsNeedReview = ready && recoveryDraftsNeedingReview().length > 0;
  const comparing = mode.kind === 'compare';
  const discarding = mode.kind === 'discard';
  const title = discarding ? 'Discard these unsynced changes?' : comparing ? 'Choose which changes to keep' : 'Review saved changes';
  const description = discarding
    ? 'Only the selected changes and their dependent edits are removed from this device. A recovery copy is kept.'
    : draftsNeedReview && !comparing
      ? 'Review saved drafts and changes that could not sync. Choose which values or draft copy to use.'
      : marked.length > 0 || held.length > 0 || comparing
        ? 'Some changes could not sync. Compare values to keep your edits, or discard changes you no longer need.'
        : 'You can review saved drafts and import a downloaded recovery copy here.';
  const busyText = busy === null ? null : comparing || discarding || busy === 'save' ? 'Saving your choices…' : 'Checking saved changes…';

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next && running.current) return;
        setOpen(next);
      }}
    >
      <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-xl" data-saved-changes-review="">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        {busyText ? (
          <p role="status" className="text-sm text-muted-foreground">
            {busyText}
          </p>
        ) : null}
        {message ? (
          <p role="alert" className="text-sm">
            {message}
          </p>
        ) : null}

        {mode.kind === 'list' ? (
          <div className="space-y-3">
            {marked.map((batch) => {
              const state = markedBatchState(batch);
              const batchId = batch[0]!.batchId;
              return (
                <div key={batchId} className="space-y-2 rounded-md border p-3" data-review-batch="">
                  <p className="font-medium">{markedBatchTitle(batch)}</p>
                  <p className="text-sm text-muted-foreground">{state.text}</p>
                  <div className="flex flex-wrap gap-2">
                    {state.comparable ? (
                      <Button size="sm" disabled={busy !== null} onClick={() => void compare(batchId)}>
                        Compare changes
                      </Button>
                    ) : null}
                    <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void startDiscard(batchId)}>
                      Discard unsynced changes
                    </Button>
                  </div>
                </div>
              );
            })}
            {held.map((entry) => (
              <div key={entry.field.id} className="space-y-2 rounded-md border p-3" data-held-field="">
                <p className="font-medium">{heldTitle(entry)}</p>
                <p className="text-sm text-muted-foreground">{heldFieldNotice(entry.field)}</p>
                <dl className="grid gap-1 text-sm">
                  <dt className="font-medium">This device’s value</dt>
                  <dd className="whitespace-pre-wrap break-words text-muted-foreground">{displayValue(entry.field.mine)}</dd>
                  <dt className="font-medium">The other device’s value</dt>
                  <dd className="whitespace-pre-wrap break-words text-muted-foreground">{displayValue(entry.field.theirs)}</dd>
                </dl>
                <div className="flex flex-wrap gap-2">
                  <Button size="sm" disabled={busy !== null} onClick={() => void applyHeld(entry)}>
                    Apply again
                  </Button>
                  <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void discardHeld(entry)}>
                    Discard
                  </Button>
                </div>
              </div>
            ))}
            {marked.length === 0 && held.length === 0 ? <p className="text-sm text-muted-foreground">No saved changes need review.</p> : null}
            <StorageRecoveryPanel embedded />
          </div>
        ) : null}

        {mode.kind === 'compare' ? (
          <div className="space-y-3">
            {mode.review.fields.length === 0 ? <p className="text-sm">These values no longer conflict. You can retry the saved changes.</p> : null}
            {mode.review.fields.map((field) => (
              <fieldset key={field.key} className="space-y-2 rounded-md border p-3">
                <legend className="px-1 text-sm font-medium">{fieldLabel(field.path)}</legend>
                {(['local', 'server'] as const).map((side) => (
                  <label key={side} className="flex items-start gap-2 text-sm">
                    <input
                      type="radio"
                      name={field.key}
                      checked={mode.choices[field.key] === side}
                      onChange={() => setMode({...mode, choices: {...mode.choices, [field.key]: side}})}
                      className="mt-1"
                    />
                    <span className="min-w-0">
                      <span className="block font-medium">{side === 'local' ? 'Keep this device’s value' : 'Keep the other device’s value'}</span>
                      <span className="block whitespace-pre-wrap break-words text-muted-foreground">
                        {displayValue(side === 'local' ? field.local : field.server)}
                      </span>
                    </span>
                  </label>
                ))}
              </fieldset>
            ))}
          </div>
        ) : null}

        {mode.kind === 'discard' ? (
          <div className="space-y-2 text-sm">
            <p className="font-medium">{mode.target.title}</p>
            <p>{discardSummary(mode.target)}</p>
            <p>A recovery copy is kept on this device.</p>
            <p>You can also download your saved copy before continuing.</p>
            <div className="flex items-start gap-2">
              <Checkbox id="discard-unsynced-confirm" checked={mode.confirmed} onCheckedChange={(v) => setMode({...mode, confirmed: v === true})} />
              <Label htmlFor="discard-unsynced-confirm">Discard these unsynced changes. I understand they will not be saved to the server.</Label>
            </div>
          </div>
        ) : null}

        <DialogFooter>
          {journal.length > 0 ? (
            <Button variant="outline" disabled={busy !== null} onClick={() => void downloadSaved()}>
              Download saved copy
            </Button>
          ) : null}
          <Button variant="outline" disabled={busy !== null} onClick={() => setOpen(false)}>
            Review later
          </Button>
          {mode.kind === 'compare' ? (
            <Button
              disabled={busy !== null || mode.review.fields.some((f) => mode.choices[f.key] === undefined)}
              onClick={() => void saveChoices(mode.review, mode.choices)}
            >
              {mode.review.fields.length === 0 ? 'Retry saved changes' : 'Save selected values'}
            </Button>
          ) : null}
          {mode.kind === 'discard' ? (
            <Button variant="destructive" disabled={busy !== null || !mode.confirmed} onClick={() => void discard(mode.target)}>
              Discard unsynced changes
            </Button>
          ) : null}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
