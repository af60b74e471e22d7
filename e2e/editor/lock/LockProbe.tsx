import {useState} from 'react';
import {API_BASE_URL} from '../../../web/platform/config.ts';
import {useAuthenticatedFetch} from '../../../web/auth/useAuthenticatedFetch.ts';
import {lockReport} from '../../../web/domain/lockReport.ts';
import type {ReportPatchMap} from '../../../web/domain/reportPatch.ts';
import {useApplicationForm} from '../../../web/certificates/eicr/ApplicationFormProvider.tsx';

export type LockOutcome = {ok: true; lockReferenceNumber: string; alreadyLocked: boolean} | {ok: false; message: string};

declare global {
  interface Window {
    lockHarness?: {
      /** One edit through the form, then at once the lock with the form's own sync step, as a user who types and locks. */
      editThenLock(changes: ReportPatchMap): Promise<LockOutcome>;
      /** The lock alone, with the form's sync step. */
      lock(): Promise<LockOutcome>;
    };
  }
}

// Stands where the EICR editor would, inside the real loader and form state:
// what the form holds, its save state and the last lock's outcome are on the
// page for the test to read.
export function EicrEditor() {
  const form = useApplicationForm();
  const authFetch = useAuthenticatedFetch();
  const [outcome, setOutcome] = useState<LockOutcome | null>(null);
  const lock = async (): Promise<LockOutcome> => {
    const reportId = String(form.report?.id ?? '');
    let result: LockOutcome;
    try {
      const sync = await form.prepareForLock();
      const locked = await lockReport(authFetch, {reportId, reportType: 'EICR'}, sync ?? undefined, {apiBaseUrl: API_BASE_URL});
      result = {ok: true, lockReferenceNumber: locked.lockReferenceNumber, alreadyLocked: locked.alreadyLocked};
    } catch (error) {
      result = {ok: false, message: error instanceof Error ? error.message : String(error)};
    }
    setOutcome(result);
    return result;
  };
  window.lockHarness = {
    async editThenLock(changes) {
      const {locallySaved} = await form.updateReport(changes);
      if (!locallySaved) return {ok: false, message: 'the edit was not saved on the device'};
      return lock();
    },
    lock,
  };
  return (
    <main className="p-4 font-sans">
      <p>
        report <span data-testid="report-id">{form.isInitialized ? String(form.report?.id ?? '') : ''}</span> save{' '}
        <span data-testid="sync-status">{form.syncStatus}</span>
      </p>
      <p role="status" data-testid="lock-outcome">
        {outcome ? (outcome.ok ? `Locked · ${outcome.lockReferenceNumber}` : outcome.message) : ''}
      </p>
    </main>
  );
}
