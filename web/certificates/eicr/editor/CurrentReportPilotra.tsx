import {useMemo} from 'react';
import {CertificatePilotra} from '../../../ai/intake/CertificatePilotra.tsx';
import {renumberObservations, type ObservationLike} from '../../../domain/observationOrder.ts';
import {useStoreKeys} from '../../kit/reportStore.ts';
import {useIntakeProposals} from '../../frame/useIntakeProposals.ts';
import {useApplicationFormActions, useApplicationFormSelector, useApplicationReportStore} from '../ApplicationFormProvider.tsx';

// What Pilotra shows and sends of the report: a keystroke in any other part re-renders none of it.
const PILOTRA_KEYS = ['id', 'clientId', 'siteAddress', 'certificateRevision', 'boards', 'observations'];

/** Pilotra on the EICR being edited, loaded only for an AM4 report. */
export default function CurrentReportPilotra() {
  const reportStore = useApplicationReportStore();
  const report = useStoreKeys(reportStore as never, PILOTRA_KEYS);
  const reportId = useApplicationFormSelector((form) => form.reportId);
  const syncStatus = useApplicationFormSelector((form) => form.syncStatus);
  const isLocked = useApplicationFormSelector((form) => form.isLocked);
  const activeBoardId = useApplicationFormSelector((form) => form.activeBoardId);
  const {updateReport, bulkDeleteObservations, detachObservation} = useApplicationFormActions();
  const observations = report?.observations as ObservationLike[] | undefined;
  const observationOrder = useMemo(() => renumberObservations(observations ?? []).map((o) => String(o.id)), [observations]);
  // A proposal checks the whole report as it stands when it runs.
  const proposals = useIntakeProposals({
    get report() {
      return reportStore.get();
    },
    activeBoardId,
    updateReport: updateReport as never,
    bulkDeleteObservations,
    detachObservation,
  });
  return (
    <CertificatePilotra
      report={report as Parameters<typeof CertificatePilotra>[0]['report']}
      reportId={reportId}
      syncStatus={syncStatus}
      isLocked={isLocked}
      activeBoardId={activeBoardId}
      observationOrder={observationOrder}
      proposals={proposals}
    />
  );
}
