import {startTransition, useCallback, useEffect, useRef, useState} from 'react';
import {useNavigate} from '../../../platform/router.tsx';
import {API_BASE_URL} from '../../../platform/config.ts';
import {
  isIssuedRecordReady,
  issuedContractorOf,
  lockReport,
  SYNC_WAIT_MESSAGE,
  SYNC_WAIT_MS,
  unlockReport,
  waitForSync,
  withIssuedContractor,
  type IssuedContractor,
  type LockResult,
} from '../../../domain/lockReport.ts';
import {getMissingEicrRequiredDetails} from '../../../domain/officeRules.ts';
import type {Permission} from '../../../data/roles.ts';
import {toast, type ToastId} from '../../../ui/toast.tsx';
import type {ApplicationFormContextValue} from '../ApplicationFormProvider.tsx';
import {showSchemeRegistrationBlocked} from '../../frame/schemeRegistrationToast.tsx';
import {PRISTINE_STEP_DESCRIPTION, PRISTINE_STEP_TITLE, registrationMessages} from './editorRules.ts';

// The EICR editor's lock and unlock: the checks before asking, the
// confirmation, the lock itself with the wait for a lagging server copy, and
// what the page shows of each step. One lock or unlock at a time; a lock
// whose page was left or whose report changed ends silently.

export type LockPhase = 'none' | 'locking' | 'syncing';
type AuthFetch = (input: string, init?: RequestInit) => Promise<Response>;
type EmailContinuation = (result: LockResult) => void;

export interface LockFlowDeps {
  form: Pick<ApplicationFormContextValue, 'report' | 'isLocked' | 'isPristine' | 'prepareForLock' | 'applyAuthoritativeReportFieldChanges'>;
  reportId: string | null;
  can: (permission: Permission) => boolean;
  isAdmin: boolean;
  isRegistrationComplete: boolean;
  online: boolean;
  authFetch: AuthFetch;
  /** After a lock the user asked for, not one made on the way to an e-mail. */
  onLocked?: () => void;
}

export const CANNOT_LOCK_ONLINE = 'This certificate cannot be locked. Check your permissions and company registration.';
export const CANNOT_LOCK_OFFLINE = 'Reconnect before locking this certificate.';
export const NOT_LOCKED = 'The certificate was not locked. Please try again.';

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function useEicrLockFlow(deps: LockFlowDeps) {
  const navigate = useNavigate();
  const latest = useRef(deps);
  latest.current = deps;
  const [phase, setPhase] = useState<LockPhase>('none');
  const guard = useRef(false);
  const email = useRef<EmailContinuation | null>(null);
  const [dialogKey, setDialogKey] = useState<number | null>(null);
  const dialogKeyRef = useRef<number | null>(null);
  dialogKeyRef.current = dialogKey;
  const [lockError, setLockError] = useState<string | null>(null);
  const [printAfterLock, setPrintAfterLockState] = useState(false);
  const printRef = useRef(false);
  const setPrintAfterLock = useCallback((on: boolean) => {
    printRef.current = on;
    setPrintAfterLockState(on);
  }, []);
  const [confirm, setConfirm] = useState<{isOpen: boolean; action: 'lock' | 'unlock' | null}>({isOpen: false, action: null});
  // The contractor block of the last lock's answer: prints use it until the synchronised row brings it.
  const [issued, setIssuedState] = useState<IssuedContractor | null>(null);
  const issuedRef = useRef<IssuedContractor | null>(null);
  const setIssued = useCallback((value: IssuedContractor | null) => {
    issuedRef.current = value;
    setIssuedState(value);
  }, []);
  const abort = useRef(new AbortController());

  useEffect(() => {
    const controller = new AbortController();
    abort.current = controller;
    return () => controller.abort();
  }, [deps.reportId]);

  const closeConfirm = useCallback(() => setConfirm({isOpen: false, action: null}), []);

  const registrationError = useCallback(
    (action: 'locking' | 'printing' | 'emailing') => {
      const isAdmin = latest.current.isAdmin;
      const text = {adminDescription: registrationMessages(true, action).description, otherDescription: registrationMessages(false, action).description};
      showSchemeRegistrationBlocked(isAdmin, text, navigate);
    },
    [navigate],
  );

  const runLock = useCallback(
    async (skipped: string[] = []) => {
      if (guard.current) return;
      const {reportId, can, online, isRegistrationComplete, form, authFetch} = latest.current;
      if (!reportId) {
        closeConfirm();
        return;
      }
      if (!can('lock_certificate') || !can('edit_certificate') || !online || !isRegistrationComplete || form.isLocked) {
        const text = online ? CANNOT_LOCK_ONLINE : CANNOT_LOCK_OFFLINE;
        toast.error(text);
        setLockError(text);
        return;
      }
      if (getMissingEicrRequiredDetails(form.report, skipped).length > 0) {
        closeConfirm();
        setDialogKey(Date.now());
        return;
      }
      guard.current = true;
      // The page shows the lock under way a moment later, in a render of its
      // own: rendered here, in the click, the whole editor would be drawn again
      // before the lock's request could leave. The guard already holds off a
      // second lock meanwhile.
      startTransition(() => {
        setPhase('locking');
        setLockError(null);
      });
      const toastId: ToastId = toast.loading('Locking report...');
      const signal = abort.current.signal;
      try {
        const sync = await form.prepareForLock(skipped);
        // The page says it syncs only once something has to go first: a report
        // with nothing to send goes on to the lock without another render.
        const showSyncing = () => {
          if (signal.aborted) return;
          setPhase('syncing');
          toast.loading('Syncing changes before locking…', {id: toastId});
          if (email.current && dialogKeyRef.current === null) setConfirm({isOpen: true, action: 'lock'});
        };
        const syncBeforeLock = sync
          ? async () => {
              if (signal.aborted) return false;
              const ok = await sync(showSyncing);
              return ok && !signal.aborted;
            }
          : undefined;
        // Edits still on their way to the server are refused once the report is
        // locked, and the certificate would be issued without them: the server's
        // copy catches up first, and a lock that cannot wait for it is not sent.
        if (syncBeforeLock && !(await waitForSync(syncBeforeLock, SYNC_WAIT_MS))) {
          if (signal.aborted) {
            toast.dismiss(toastId);
            return;
          }
          throw new Error(SYNC_WAIT_MESSAGE);
        }
        const request = {reportId, reportType: 'EICR', ...(skipped.length > 0 ? {skippedEicrDetailIds: skipped} : {})};
        const result = await lockReport(authFetch, request, syncBeforeLock, {apiBaseUrl: API_BASE_URL});
        if (signal.aborted) {
          toast.dismiss(toastId);
          return;
        }
        if (!result?.lockReferenceNumber) throw new Error(NOT_LOCKED);
        setIssued(issuedContractorOf(result));
        latest.current.form.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
        setDialogKey(null);
        const printing = printRef.current;
        const text = printing
          ? result.alreadyLocked
            ? 'Report already locked. Generating PDF...'
            : 'Report locked! Generating PDF...'
          : result.alreadyLocked
            ? 'Report already locked.'
            : 'Report locked successfully!';
        toast.success(text, {id: toastId});
        const continuation = email.current;
        if (continuation) {
          email.current = null;
          closeConfirm();
          continuation(result);
          return;
        }
        closeConfirm();
        latest.current.onLocked?.();
      } catch (error) {
        if (signal.aborted) {
          toast.dismiss(toastId);
          return;
        }
        const message = messageOf(error, 'Failed to lock report.');
        setLockError(message);
        toast.error(message, {id: toastId});
      } finally {
        guard.current = false;
        setPhase('none');
      }
    },
    [closeConfirm, setIssued],
  );

  /** "Lock Report", "Lock & Print PDF" and the e-mail dialog's lock. */
  const requestLock = useCallback(
    (printAfter = false, continuation?: EmailContinuation) => {
      const {can, isRegistrationComplete, reportId, form, online} = latest.current;
      if (!can('lock_certificate')) {
        toast.error('Permission Denied', {description: 'You do not have permission to lock reports.'});
        return;
      }
      if (!isRegistrationComplete) {
        registrationError('locking');
        return;
      }
      // A new report is not stored until it has its client and address: say what the step
      // guard says, rather than leaving "Lock Report" and "Lock & Print PDF" doing nothing.
      if (!reportId && form.isPristine && !form.isLocked) {
        toast.warning(PRISTINE_STEP_TITLE, {description: PRISTINE_STEP_DESCRIPTION});
        return;
      }
      if (!reportId || form.isLocked) return;
      if (!online) {
        toast.error('You must be online to lock a report.');
        return;
      }
      if (guard.current) return;
      email.current = continuation ?? null;
      setPrintAfterLock(printAfter);
      setLockError(null);
      if (getMissingEicrRequiredDetails(form.report).length > 0) {
        setDialogKey(Date.now());
        return;
      }
      if (continuation) void runLock([]);
      else setConfirm({isOpen: true, action: 'lock'});
    },
    [registrationError, runLock, setPrintAfterLock],
  );

  const requestUnlock = useCallback(() => {
    const {can, reportId, form, online} = latest.current;
    if (!can('lock_certificate')) {
      toast.error('Permission Denied', {description: 'You do not have permission to unlock reports.'});
      return;
    }
    if (!reportId || !form.isLocked) {
      toast.error('Unlock failed: Invalid state.');
      return;
    }
    if (!online) {
      toast.error('You must be online to unlock a report.');
      return;
    }
    setConfirm({isOpen: true, action: 'unlock'});
  }, []);

  const runUnlock = useCallback(async () => {
    const {reportId, authFetch} = latest.current;
    if (guard.current || !reportId) return;
    guard.current = true;
    const toastId = toast.loading('Unlocking report...');
    try {
      const result = await unlockReport(authFetch, {reportId, reportType: 'EICR'}, {apiBaseUrl: API_BASE_URL});
      latest.current.form.applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt});
      toast.success(result.wasLocked ? 'Report unlocked successfully!' : 'Report already unlocked.', {id: toastId});
    } catch (error) {
      toast.error(messageOf(error, 'Failed to unlock report.'), {id: toastId});
    } finally {
      guard.current = false;
      closeConfirm();
    }
  }, [closeConfirm]);

  /** The user closed the confirmation: nothing follows it. */
  const dismissConfirm = useCallback(() => {
    if (guard.current) return;
    setPrintAfterLock(false);
    email.current = null;
    closeConfirm();
  }, [closeConfirm, setPrintAfterLock]);

  const closeDialog = useCallback(() => {
    setDialogKey(null);
  }, []);

  /** The dialog asked for a part of the certificate: nothing follows the lock any more. */
  const abandonLock = useCallback(() => {
    setDialogKey(null);
    email.current = null;
    setPrintAfterLock(false);
    setLockError(null);
  }, [setPrintAfterLock]);

  return {
    phase,
    busy: phase !== 'none',
    dialogKey,
    lockError,
    printAfterLock,
    setPrintAfterLock,
    confirm,
    emailPending: () => email.current !== null,
    requestLock,
    runLock,
    requestUnlock,
    runUnlock,
    dismissConfirm,
    closeDialog,
    abandonLock,
    registrationError,
    isLockRunning: () => guard.current,
    /** False while a locked report lacks the contractor block it was issued with. */
    issuedRecordReady: isIssuedRecordReady(deps.form.report, issued),
    /** The report as it prints: a lock's answer stands in for the block sync has not brought yet. */
    asIssued: <T extends Parameters<typeof withIssuedContractor>[0]>(report: T): T => withIssuedContractor(report, issuedRef.current),
  };
}
