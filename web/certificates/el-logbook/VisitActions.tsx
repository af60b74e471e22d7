import {useCallback, useState} from 'react';
import {PrinterIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {lockReport} from '../../domain/lockReport.ts';
import {getOwnedOfflineQueue, replayOfflineQueue, type OfflineMutation} from '../../offline/journal.ts';
import {getOwnedUploadQueue, type PendingPhotoUpload} from '../../offline/photoStore.ts';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import {postPdfRequest} from '../../output/pdfRequest.ts';
import {savePdfWithToast} from '../../output/pdfSave.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {useIsSyncSafe} from '../../platform/networkState.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {toast} from '../../ui/toast.tsx';
import {useSchemeRegistration} from '../core/useSchemeRegistration.tsx';
import {usePermissions} from '../kit/usePermissions.tsx';
import {contractorCompanyName} from '../shell/pageRules.ts';
import type {ClientRow} from '../sections/ClientDetailsSection.tsx';
import {mapELLogbookVisitToPrintData, validateLogbookVisit} from './logbookPrint.ts';
import {entryBelongsToLogbook, type ELLightingFault, type ELLightingRepair, type ELLightingResult, type ELLogbookVisit} from './logbookRules.ts';
import type {LightingWrites} from './useLightingData.ts';

// Issuing, printing and e-mailing a logbook visit. The server must judge and print exactly
// what this device holds, so each of them first waits for the screen's writes, replays the
// journal and refuses while anything of the logbook is still queued here.

export const CONNECT_MESSAGE = 'Connect to synchronise this visit before issuing or printing.';
export const QUEUED_CHANGES_MESSAGE = 'This logbook has changes waiting to sync or review. Resolve them before issuing or printing.';
export const QUEUED_PHOTOS_MESSAGE = 'Wait for the attached photographs to finish uploading.';
export const REGISTRATION_MESSAGE = 'Complete the company scheme registration before issuing.';
const PDF_FAILED = 'PDF generation failed.';
const EMAIL_TYPE = 'Emergency Lighting Logbook';

export interface ReadinessInputs {
  online: boolean;
  logbookId: string;
  userId: string;
  flush(): Promise<void>;
  replay(): Promise<unknown>;
  readQueue(): Promise<readonly OfflineMutation[]>;
  readUploads(): Promise<readonly PendingPhotoUpload[]>;
}

/** Completes when the logbook has nothing left on this device that the server has not seen; else throws why. */
export async function checkVisitReadiness(inputs: ReadinessInputs): Promise<void> {
  if (!inputs.online) throw new Error(CONNECT_MESSAGE);
  await inputs.flush();
  await inputs.replay();
  const queue = await inputs.readQueue();
  if (queue.some((entry) => entryBelongsToLogbook(entry, inputs.logbookId))) throw new Error(QUEUED_CHANGES_MESSAGE);
  const uploads = await inputs.readUploads();
  if (uploads.some((item) => item.logbookId === inputs.logbookId && item.ownerId === inputs.userId)) throw new Error(QUEUED_PHOTOS_MESSAGE);
}

/** The print file name the screen saves under. */
export function visitPdfFileName(visit: Pick<ELLogbookVisit, 'visit_details' | 'serial_number'>): string {
  return `Emergency-Lighting-${visit.visit_details?.testDate ?? ''}-${visit.serial_number ?? ''}.pdf`;
}

async function detailOf(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as {detail?: unknown};
    return typeof body?.detail === 'string' && body.detail ? body.detail : PDF_FAILED;
  } catch {
    return PDF_FAILED;
  }
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export interface VisitActionsProps {
  visit: ELLogbookVisit;
  results: readonly ELLightingResult[];
  faults: readonly ELLightingFault[];
  repairs: readonly ELLightingRepair[];
  client: ClientRow | null;
  writes: Pick<LightingWrites, 'flush'>;
  /** Shows the lock answer at once, until the synchronised row carries it. */
  onLocked(fields: {lockReferenceNumber: string; completedAt?: string | null}): void;
}

/** The actions at the foot of a visit: issue, print and e-mail. */
export function VisitActions({visit, results, faults, repairs, client, writes, onLocked}: VisitActionsProps) {
  const {user} = useAuth();
  const {can} = usePermissions();
  const online = useIsSyncSafe();
  const syncClient = useSyncClient();
  const authFetch = useAuthenticatedFetch();
  const {isRegistrationComplete, companyProfile} = useSchemeRegistration();
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const issued = !!visit.lockReferenceNumber;
  const userId = user?.id ?? '';
  const companyId = user?.companyId ?? '';

  const assertVisitReadyForIssue = useCallback(
    () =>
      checkVisitReadiness({
        online,
        logbookId: visit.logbookId,
        userId,
        flush: writes.flush,
        replay: () => replayOfflineQueue(syncClient, {owner: {userId, companyId}}),
        readQueue: () => getOwnedOfflineQueue({userId, companyId}),
        readUploads: () => getOwnedUploadQueue({userId, companyId}),
      }),
    [online, visit.logbookId, userId, companyId, writes.flush, syncClient],
  );

  const preparePdf = useCallback(async () => {
    await assertVisitReadyForIssue();
    const payload = mapELLogbookVisitToPrintData(visit, results, faults, repairs);
    const response = await postPdfRequest(authFetch, `${API_BASE_URL}/api/convert-to-pdf`, payload);
    if (!response.ok) throw new Error(await detailOf(response));
    return {blob: await response.blob(), filename: visitPdfFileName(visit)};
  }, [assertVisitReadyForIssue, visit, results, faults, repairs, authFetch]);

  const issue = async () => {
    setBusy(true);
    try {
      await assertVisitReadyForIssue();
      const messages = validateLogbookVisit(visit, results);
      if (messages.length > 0) throw new Error(messages.join(' '));
      if (!isRegistrationComplete) throw new Error(REGISTRATION_MESSAGE);
      const answer = await lockReport(authFetch, {reportId: visit.id, reportType: 'EL_LOGBOOK'}, undefined, {apiBaseUrl: API_BASE_URL});
      onLocked({lockReferenceNumber: answer.lockReferenceNumber, completedAt: answer.completedAt ?? null});
      toast.success('Visit issued. Its evidence is now read-only.');
      setConfirming(false);
    } catch (error) {
      toast.error(messageOf(error, 'Issue failed.'));
    } finally {
      setBusy(false);
    }
  };

  const print = async () => {
    setBusy(true);
    try {
      const {blob, filename} = await preparePdf();
      await savePdfWithToast(blob, filename);
    } catch (error) {
      toast.error(messageOf(error, 'Could not print this visit.'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-wrap items-center gap-2 border-t pt-3" data-testid="visit-actions">
      {issued ? null : (
        <Button disabled={!can('lock_certificate') || busy || !online} onClick={() => setConfirming(true)}>
          Issue visit
        </Button>
      )}
      <Button variant="outline" disabled={busy || !online} onClick={() => void print()}>
        <PrinterIcon aria-hidden /> Print PDF
      </Button>
      <EmailCertificateDialog
        certificate={{
          id: visit.id,
          type: EMAIL_TYPE,
          siteAddress: visit.siteAddress ?? null,
          clientId: visit.clientId ?? null,
          clientName: client?.name ?? null,
          clientEmail: client?.email ?? null,
          isLocked: issued,
          lockReferenceNumber: visit.lockReferenceNumber ?? null,
        }}
        contractorCompany={contractorCompanyName(companyProfile)}
        preparePdf={preparePdf}
        onBeforeCertificateLock={assertVisitReadyForIssue}
        onCertificateLocked={({lockReferenceNumber, completedAt}) => onLocked({lockReferenceNumber, completedAt: completedAt ?? null})}
        disabled={!online || busy}
      >
        {({dialog, openDialog}) => (
          <>
            <Button variant="outline" disabled={!online || busy} onClick={openDialog}>
              Email visit report
            </Button>
            {dialog}
          </>
        )}
      </EmailCertificateDialog>
      <AlertDialog open={confirming} onOpenChange={(open) => !open && !busy && setConfirming(false)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Issue this lighting visit?</AlertDialogTitle>
            <AlertDialogDescription>This freezes the recorded evidence. Later repairs are separate dated entries in the site logbook.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel disabled={busy}>Cancel</AlertDialogCancel>
            {/* A plain button, so that the dialog stays open while the issue runs. */}
            <Button disabled={busy} onClick={() => void issue()}>
              Issue visit
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
