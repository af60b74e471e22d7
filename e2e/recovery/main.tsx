import {StrictMode, useState} from 'react';
import {createRoot} from 'react-dom/client';
import {AuthProvider} from '../../web/auth/AuthProvider.tsx';
import {commitRecoveryDraft, getRecoverySnapshot, hasUnsavedRecovery, readRecoveryDraft, subscribeRecovery} from '../../web/offline/drafts.ts';
import {useSyncHealth} from '../../web/platform/networkState.ts';
import {getStorageHealth} from '../../web/platform/storageHealth.ts';
import {SavedChangesReviewDialog} from '../../web/sync/recovery/SavedChangesReviewDialog.tsx';
import {SyncHealthPill} from '../../web/sync/SyncHealthPill.tsx';
import {SyncProviders} from '../../web/sync/SyncProviders.tsx';
import {useSyncClient} from '../../web/sync/SyncProvider.tsx';
import {mutators} from '../../web/data/mutators.ts';
import {CONFLICT_ARCHIVE_PREFIX, getOwnedOfflineQueue, runJournaledMutation} from '../../web/offline/journal.ts';
import {keyvalTransaction, requestValue} from '../../web/offline/keyval.ts';
import {Toaster} from '../../web/ui/toaster.tsx';
import './harness.css';

type BatchOperations = Parameters<typeof mutators.data.batch>[0]['operations'];

declare global {
  interface Window {
    recoveryHarness?: {
      /** Records row operations through the write journal, as every screen saves. */
      write(operations: BatchOperations): Promise<string>;
      journal(): Promise<{batchId: string; conflicted: boolean}[]>;
      archiveCount(): Promise<number>;
      storage(): string;
      /** Stores a certificate's latest copy in the draft store, as a keystroke does. */
      commitDraft(report: {id: string; serial_number?: string} & Record<string, unknown>): Promise<void>;
      /** What is held only in this page's memory: drafts not yet on disk, and whether leaving is guarded. */
      memoryOnly(): {drafts: number; guarded: boolean};
      draftSite(reportId: string): unknown;
    };
    resolvedCount?: number;
  }
}

// The recovery screens as the app mounts them: the pill of the header, the
// review dialog of the signed-in layout, and a field inside the sync
// provider's read-only guard.
function Harness() {
  const client = useSyncClient();
  const health = useSyncHealth();
  const [occupier, setOccupier] = useState('');
  window.recoveryHarness = {
    write: (operations) => runJournaledMutation(client, mutators.data.batch({operations})),
    async journal() {
      return (await getOwnedOfflineQueue()).map((e) => ({batchId: e.batchId, conflicted: e.conflictedAt !== undefined}));
    },
    archiveCount: () =>
      keyvalTransaction({mode: 'readonly', timeoutMs: 4_000, timeoutMessage: 'timed out', abortMessage: 'aborted'}, async (store) => {
        const keys = (await requestValue(store.getAllKeys())) as string[];
        return keys.filter((k) => String(k).startsWith(CONFLICT_ARCHIVE_PREFIX)).length;
      }),
    storage: () => getStorageHealth().status,
    commitDraft: async (report) => void (await commitRecoveryDraft(report, {isFirstSave: true})),
    memoryOnly: () => ({drafts: getRecoverySnapshot().unsaved.length, guarded: hasUnsavedRecovery()}),
    draftSite: (reportId) => readRecoveryDraft(reportId)?.payload.siteAddress,
  };
  return (
    <main className="flex flex-col items-start gap-4 p-4 font-sans">
      <p>
        state <span data-testid="sync-state">{health.syncConnectionState}</span> client <span data-testid="client-user">{client.userID ?? ''}</span>
      </p>
      <div className="flex h-10 items-center gap-2 border p-1" data-testid="pill-slot">
        <SyncHealthPill />
      </div>
      <label className="flex flex-col gap-1">
        Occupier
        <input aria-label="Occupier" className="border px-2" value={occupier} onChange={(e) => setOccupier(e.target.value)} />
      </label>
      <SavedChangesReviewDialog onResolved={() => void (window.resolvedCount = (window.resolvedCount ?? 0) + 1)} />
    </main>
  );
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <AuthProvider recovery={{hasUnsavedRecovery, subscribeRecovery}}>
      <SyncProviders>
        <Harness />
      </SyncProviders>
      <Toaster />
    </AuthProvider>
  </StrictMode>,
);
