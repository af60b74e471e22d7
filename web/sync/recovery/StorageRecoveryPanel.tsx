import {useRef, useState, useSyncExternalStore, type ReactNode} from 'react';
import {clearBackedUpDrafts, createDraftBackup, type DraftBackup} from '../../offline/draftBackup.ts';
import {
  discardUnsavedRecovery,
  getRecoverySnapshot,
  guardRecoveryNavigation,
  hasUnsavedRecovery,
  ownedRecoveryDrafts,
  recoveryDraftsNeedingReview,
  selectRecoveryDraft,
  subscribeRecovery,
  verifyRecoveryStorage,
  type RecoveryDraft,
  type RecoverySnapshot,
} from '../../offline/drafts.ts';
import {buildRecoveryCopy, checkLocalPhotosSaved, importRecoveryCopy, saveRecoveryCopyFile} from '../../offline/recoveryCopy.ts';
import {parseRecoveryCopy, type StorageRecoveryCopy} from '../../offline/rules/recoveryCopyFormat.ts';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {Label} from '../../ui/label.tsx';
import {requestAppRestart, restartApp} from '../../platform/restart.ts';
import {openLiveChat, useLiveChat} from '../../platform/liveChat.ts';
import {getStorageHealth, recoverStorage, subscribeStorageHealth, type StorageFailureReason, type StorageHealthState} from '../../platform/storageHealth.ts';

export const MAX_IMPORT_BYTES = 75 * 1024 * 1024;
export const RECOVERY_FAILED_FALLBACK = 'Recovery could not finish. Keep Kelvanor open.';

const REASON_TEXT: Partial<Record<StorageFailureReason, string>> = {
  quota: 'This device has no space for the save. Free storage, then retry. Saved work will be retained.',
  blocked: 'Storage is waiting on another connection. Close other Kelvanor windows, then retry.',
  timeout: 'Local saving took longer than expected. Retry saving to continue.',
  schema: 'Saved storage needs recovery. Refreshing alone may not fix it. Download the readable work before requesting help.',
};
const OTHER_REASON_TEXT = 'Storage could not complete a required operation. Retry saving before continuing.';

/** Older web views have no Blob.text(). */
function readFileText(file: File): Promise<string> {
  if (typeof file.text === 'function') return file.text();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The recovery copy could not be read.'));
    reader.readAsText(file);
  });
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function panelBody(health: StorageHealthState, hasUnsaved: boolean, draftsNeedReview: boolean): string {
  if (hasUnsaved) return 'Keep Kelvanor open. Your latest input is retained here until it can be saved or recovered.';
  if (health.status !== 'healthy') return REASON_TEXT[health.reason] ?? OTHER_REASON_TEXT;
  if (draftsNeedReview) return 'Recovery copies are retained separately. Review them before making further changes to the affected certificate.';
  return 'Import a downloaded recovery copy to restore saved drafts.';
}

const certificateName = (draft: RecoveryDraft) =>
  typeof draft.payload.serial_number === 'string' && draft.payload.serial_number ? draft.payload.serial_number : draft.reportId;

function ContentsViewer({text}: {text: string}) {
  return (
    <details className="rounded-md border p-2 text-sm">
      <summary className="cursor-pointer font-medium">View backup file contents</summary>
      <p className="mt-2 text-muted-foreground">
        If the download did not appear, copy these contents into a file named kelvanor-recovery.json before clearing.
      </p>
      <textarea
        readOnly
        aria-label="Recovery backup file contents"
        value={text}
        className="mt-2 h-32 w-full rounded-md border bg-muted/40 p-2 font-mono text-xs"
      />
    </details>
  );
}

interface ImportPreview {
  copy: StorageRecoveryCopy;
}

/**
 * What the user can do while local saving fails or draft copies need review:
 * retry, take the work out as a file, bring a file back, choose or clear
 * draft copies, refresh only when nothing would be lost, or drop unsaved input.
 * Every destructive step says what is kept and asks first.
 */
export function StorageRecoveryPanel({embedded = false}: {embedded?: boolean}) {
  const health = useSyncExternalStore(subscribeStorageHealth, getStorageHealth, getStorageHealth);
  const snapshot = useSyncExternalStore(subscribeRecovery, getRecoverySnapshot, getRecoverySnapshot);
  const [busy, setBusy] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [copyText, setCopyText] = useState<string | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [backups, setBackups] = useState<Record<string, {backup: DraftBackup; text: string; confirmed: boolean}>>({});
  const [cleared, setCleared] = useState(false);
  const [discarding, setDiscarding] = useState<RecoverySnapshot | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const running = useRef(false);
  const chatConfigured = useLiveChat().url !== null;

  const unhealthy = health.status !== 'healthy';
  // Drafts not yet on disk, media not yet written, or a journal held only in memory.
  const hasUnsaved = hasUnsavedRecovery();
  const needingReview = snapshot.ready ? recoveryDraftsNeedingReview() : [];
  const reviewReports = [...new Set(needingReview.map((d) => d.reportId))];

  /** One action at a time; a failure says what happened and keeps everything. */
  const run = async (name: string, action: () => Promise<void>, fallback = RECOVERY_FAILED_FALLBACK) => {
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

  const retrySaving = () =>
    run('retry', async () => {
      const ok = await recoverStorage();
      const after = getStorageHealth();
      setMessage(
        ok
          ? 'Storage is ready. Your latest changes are saved on this device.'
          : (after.status !== 'healthy' && after.message) || 'Storage is still unavailable. Your work is retained.',
      );
    });

  const downloadCopy = () =>
    run('download', async () => {
      const copy = await buildRecoveryCopy();
      const text = JSON.stringify(copy, null, 2);
      setCopyText(text);
      await saveRecoveryCopyFile(copy);
      setMessage(
        copy.omissions.length
          ? `Recovery download started with missing items: ${copy.omissions.join(' ')}`
          : 'Recovery download started. Check the file before closing Kelvanor.',
      );
    });

  const chooseImport = (file: File | undefined) => {
    if (!file) return;
    void run('import', async () => {
      setPreview(null);
      if (file.size > MAX_IMPORT_BYTES) throw new Error('This recovery copy is too large.');
      setPreview({copy: parseRecoveryCopy(await readFileText(file))});
    });
  };

  const retainImport = (copy: StorageRecoveryCopy) =>
    run('import', async () => {
      await importRecoveryCopy(copy);
      setPreview(null);
      setMessage('Recovery copies retained. Review them before editing the certificate.');
    });

  const refreshSafely = () =>
    run(
      'refresh',
      async () => {
        await verifyRecoveryStorage();
        await checkLocalPhotosSaved();
        if (!guardRecoveryNavigation()) {
          setMessage('Your latest changes are not saved. Retry saving or download a recovery copy before refreshing.');
          return;
        }
        await restartApp();
      },
      'Close and reopen Kelvanor.',
    );

  const restoreDraft = (draft: RecoveryDraft) =>
    run('select', async () => {
      await selectRecoveryDraft(draft);
      setMessage('Selected draft restored. Other copies are retained for review.');
    });

  const backUp = (reportId: string) =>
    run(
      `backup:${reportId}`,
      async () => {
        const backup = await createDraftBackup(reportId);
        const text = JSON.stringify(backup.bundle, null, 2);
        setBackups((b) => ({...b, [reportId]: {backup, text, confirmed: false}}));
        await saveRecoveryCopyFile(backup.bundle);
      },
      'Backup failed. Your drafts are retained.',
    );

  const clearDrafts = (reportId: string) =>
    run(
      `clear:${reportId}`,
      async () => {
        const entry = backups[reportId];
        if (!entry?.confirmed) return;
        await clearBackedUpDrafts(entry.backup);
        setBackups(({[reportId]: _done, ...rest}) => rest);
        setCleared(true);
      },
      'Drafts could not be cleared. Review them again.',
    );

  const discardUnsaved = (shown: RecoverySnapshot) =>
    run('discard', async () => {
      if (!discardUnsavedRecovery(shown)) {
        setMessage('The work changed or belongs to another account. Review it again before discarding.');
        return;
      }
      setDiscarding(null);
      requestAppRestart();
    });

  const heading = unhealthy ? 'Saving needs attention' : needingReview.length ? 'Saved draft copies' : 'Recovery copy';
  const owned = snapshot.ready ? ownedRecoveryDrafts().filter((d) => d.pending) : [];
  const unsavedKeys = new Set(snapshot.unsaved.map((d) => d.key));
  const downloadButton = (
    <Button size="sm" variant={hasUnsaved ? 'default' : 'outline'} disabled={busy !== null} onClick={() => void downloadCopy()}>
      Download recovery copy
    </Button>
  );

  return (
    <section
      aria-label={unhealthy ? 'Storage recovery' : 'Saved draft copies'}
      data-storage-recovery-controls=""
      className={embedded ? 'space-y-3 text-sm' : 'space-y-3 p-1 text-sm'}
    >
      <h3 className="font-semibold">{heading}</h3>
      <p className="text-muted-foreground">{panelBody(health, hasUnsaved, needingReview.length > 0)}</p>

      {needingReview.length > 0 ? (
        <details open className="space-y-2">
          <summary className="cursor-pointer font-medium">Review saved draft copies</summary>
          {needingReview.map((draft) => (
            <div key={draft.key} className="space-y-1 rounded-md border p-2">
              <p className="font-medium">Certificate {certificateName(draft)}</p>
              <p className="text-xs text-muted-foreground">{draft.reviewRequired ? 'Copy awaiting review' : 'Current draft'}</p>
              <details>
                <summary className="cursor-pointer text-xs">View draft contents</summary>
                <pre className="max-h-40 overflow-auto rounded bg-muted/40 p-2 text-xs">{JSON.stringify(draft.payload, null, 2)}</pre>
              </details>
              <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void restoreDraft(draft)}>
                Use this draft
              </Button>
            </div>
          ))}
          {reviewReports.map((reportId) => {
            const first = needingReview.find((d) => d.reportId === reportId)!;
            const name = certificateName(first);
            const entry = backups[reportId];
            return (
              <div key={reportId} role="group" aria-label={`Draft recovery for certificate ${name}`} className="space-y-2 rounded-md border p-2">
                <p className="font-medium">Clear drafts for certificate {name}</p>
                {!entry ? (
                  <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void backUp(reportId)}>
                    {busy === `backup:${reportId}` ? 'Preparing backup…' : 'Download backup and clear drafts'}
                  </Button>
                ) : (
                  <>
                    <p>
                      The backup download has started. Clearing removes all local draft copies and unsaved edits for this certificate. Its saved server version
                      and photo files are retained.
                    </p>
                    <ContentsViewer text={entry.text} />
                    <div className="flex items-start gap-2">
                      <Checkbox
                        id={`clear-drafts-${reportId}`}
                        checked={entry.confirmed}
                        onCheckedChange={(v) => setBackups((b) => ({...b, [reportId]: {...entry, confirmed: v === true}}))}
                      />
                      <Label htmlFor={`clear-drafts-${reportId}`}>I have saved the backup file and want to clear these local drafts.</Label>
                    </div>
                    <div className="flex flex-wrap gap-2">
                      <Button size="sm" variant="destructive" disabled={!entry.confirmed || busy !== null} onClick={() => void clearDrafts(reportId)}>
                        {busy === `clear:${reportId}` ? 'Clearing drafts…' : 'Clear these local drafts'}
                      </Button>
                      <Button size="sm" variant="outline" onClick={() => setBackups(({[reportId]: _kept, ...rest}) => rest)}>
                        Keep my drafts
                      </Button>
                    </div>
                  </>
                )}
              </div>
            );
          })}
        </details>
      ) : null}
      {cleared ? <p>Selected certificate drafts cleared. Your downloaded backup and saved server certificate are retained.</p> : null}

      {unhealthy ? (
        <div className="space-y-1 rounded-md bg-muted/40 p-2">
          <h4 className="font-medium">Recovery details</h4>
          <p>
            {`${snapshot.unsaved.length} drafts and ${snapshot.extras.length} media writes have not been saved.`}
            {health.operation ? ` Failed operation: ${health.operation}.` : ''}
          </p>
          {health.errorName || health.errorMessage ? (
            <p className="font-mono text-xs">{[health.errorName, health.errorMessage].filter(Boolean).join(': ')}</p>
          ) : null}
          <ul className="text-xs">
            {owned.map((d) => (
              <li key={d.key}>
                {`Certificate ${certificateName(d)} — `}
                {d.reviewRequired ? 'Imported copy awaiting review' : unsavedKeys.has(d.key) ? 'Not saved on this device' : 'Saved on this device'}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {unhealthy && health.message ? <p>{health.message}</p> : null}
      {message ? <p role="status">{message}</p> : null}

      <div className="flex flex-wrap gap-2">
        {/* Work held only in memory is lost with the page: its copy comes first. */}
        {hasUnsaved ? downloadButton : null}
        {unhealthy ? (
          <Button size="sm" disabled={busy !== null || health.status === 'recovering'} onClick={() => void retrySaving()}>
            {health.status === 'recovering' || busy === 'retry' ? 'Retrying…' : 'Retry saving'}
          </Button>
        ) : null}
        {hasUnsaved ? null : downloadButton}
        <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => fileInput.current?.click()}>
          Import recovery copy
        </Button>
        <input
          ref={fileInput}
          type="file"
          accept="application/json,.json"
          aria-label="Choose recovery copy"
          hidden
          onChange={(event) => {
            chooseImport(event.target.files?.[0]);
            event.target.value = '';
          }}
        />
        {unhealthy && !hasUnsaved ? (
          <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void refreshSafely()}>
            Refresh safely
          </Button>
        ) : null}
        {chatConfigured ? (
          <Button size="sm" variant="ghost" onClick={() => openLiveChat()}>
            Contact support
          </Button>
        ) : null}
      </div>
      {copyText ? <ContentsViewer text={copyText} /> : null}

      {preview ? (
        <ImportPreviewBox copy={preview.copy} busy={busy !== null} onRetain={() => void retainImport(preview.copy)} onCancel={() => setPreview(null)} />
      ) : null}

      {hasUnsaved ? (
        discarding ? (
          <div className="space-y-2 rounded-md border border-destructive/40 p-2">
            <p>
              {`This will discard ${discarding.unsaved.length} unsaved draft edits and ${discarding.extras.length} unsaved media writes, then refresh. Older committed drafts and queued changes are retained.`}
            </p>
            <div className="flex flex-wrap gap-2">
              <Button size="sm" variant="destructive" disabled={busy !== null} onClick={() => void discardUnsaved(discarding)}>
                Discard these unsaved changes and refresh
              </Button>
              <Button size="sm" variant="outline" onClick={() => setDiscarding(null)}>
                Keep my changes
              </Button>
            </div>
          </div>
        ) : (
          <Button size="sm" variant="ghost" onClick={() => setDiscarding(getRecoverySnapshot())}>
            Discard unsaved changes…
          </Button>
        )
      ) : null}
    </section>
  );
}

function ImportPreviewBox({copy, busy, onRetain, onCancel}: {copy: StorageRecoveryCopy; busy: boolean; onRetain: () => void; onCancel: () => void}): ReactNode {
  return (
    <div className="space-y-2 rounded-md border p-2" data-recovery-import-preview="">
      <p>
        {`This copy contains ${copy.drafts.length} drafts and ${copy.assets.length} photos. Copies will be retained for review; saved mutations will not be replayed automatically.`}
      </p>
      {copy.omissions.map((o) => (
        <p key={o} className="text-xs text-muted-foreground">
          {o}
        </p>
      ))}
      <div className="flex flex-wrap gap-2">
        <Button size="sm" disabled={busy} onClick={onRetain}>
          Retain copies for review
        </Button>
        <Button size="sm" variant="outline" onClick={onCancel}>
          Cancel import
        </Button>
      </div>
    </div>
  );
}
