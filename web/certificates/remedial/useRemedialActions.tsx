import {useCallback, useMemo} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useNavigate} from '../../platform/router.tsx';
import {useIsSyncSafe} from '../../platform/networkState.ts';
import {useOptionalSyncClient} from '../../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {namedQueries} from '../../data/queries.ts';
import type {JournalSyncClient} from '../../offline/journal.ts';
import {toast} from '../../ui/toast.tsx';
import {generateSerialNumber} from '../../ui/serial-number.ts';
import {createId} from '../../base/createId.ts';
import {usePermissions} from '../kit/usePermissions.tsx';
import {buildDangerNoticeDraft, linkedDangerNotices} from './remedialDrafts.ts';
import {createDangerNotice, createRemedialMinorWorks} from './remedialWrites.ts';

type Row = Record<string, unknown>;

export const DANGER_NOTICE_NOT_READY = 'Wait for linked notices to load and check certificate creation permission.';

/**
 * The handler both remedial dialogs hand to the creation dialog: the certificate and its
 * links in one batch, then the new certificate's page with the draft to show at once.
 * It resolves either way, so the dialog can leave its busy state; a failure is a toast.
 */
export function useRemedialMinorWorksCreation(eicrReportId: string | null | undefined, onCreated?: () => void) {
  const client = useOptionalSyncClient();
  const navigate = useNavigate();
  return useCallback(
    async (draft: Row, observationIds: string[]): Promise<boolean> => {
      try {
        if (!client || !eicrReportId) throw new Error('Sync is not ready yet. Please try again.');
        await createRemedialMinorWorks(client as unknown as JournalSyncClient, eicrReportId, draft, observationIds);
        toast.success('Minor Works certificate created and linked');
        onCreated?.();
        navigate(`/minor-works/${String(draft.id)}`, {state: {initialReportData: draft}});
        return true;
      } catch (error) {
        console.error('Failed to create remedial MW:', error);
        toast.error('Failed to create Minor Works certificate');
        return false;
      }
    },
    [client, eicrReportId, navigate, onCreated],
  );
}

/** The danger notices raised from an EICR, and the creation of a new one. */
export function useObservationDangerNotices(report: Row | null | undefined, enabled: boolean) {
  const {user} = useAuth();
  const {can} = usePermissions();
  const client = useOptionalSyncClient();
  const navigate = useNavigate();
  const syncSafe = useIsSyncSafe();
  const reportId = typeof report?.id === 'string' && report.id ? report.id : null;
  const companyId = user?.companyId ?? null;
  const [rows, status] = useSyncQuery(
    enabled && reportId && companyId ? namedQueries.danger_notice_reports_29a25712({p0: companyId}) : null,
    LIST_QUERY_OPTIONS,
  );
  const ready = status.type === 'complete';
  const loadError = status.type === 'error';
  const retry = status.type === 'error' ? (status as {retry?: () => void}).retry : undefined;
  const notices = useMemo(() => (reportId ? linkedDangerNotices((rows ?? []) as unknown as Row[], reportId) : []), [rows, reportId]);
  const canCreate = Boolean(
    enabled && can('create_certificate') && user?.id && reportId && report?.clientId && typeof report?.siteAddress === 'string' && report.siteAddress.trim(),
  );

  const openNotice = useCallback((id: string) => navigate(`/danger-notice/${id}`), [navigate]);
  const create = useCallback(
    async (observationIds: string[]) => {
      if (!report || !user || !ready || !canCreate || !client) throw new Error(DANGER_NOTICE_NOT_READY);
      const result = buildDangerNoticeDraft({
        report,
        observationIds,
        existingNotices: notices,
        currentUserId: user.id,
        id: createId(),
        serialNumber: generateSerialNumber(),
        createdAt: new Date().toISOString(),
      });
      if (!result.ok) throw new Error(result.error);
      await createDangerNotice(client as unknown as JournalSyncClient, result.draft);
      toast.success('Danger Notice draft created and linked');
      navigate(`/danger-notice/${String(result.draft.id)}`, {state: {initialReportData: result.draft}});
    },
    [report, user, ready, canCreate, client, notices, navigate],
  );

  return {notices, ready, canCreate, openNotice, create, loadError, retry, waitingForConnection: !ready && !syncSafe};
}

export type ObservationDangerNotices = ReturnType<typeof useObservationDangerNotices>;
