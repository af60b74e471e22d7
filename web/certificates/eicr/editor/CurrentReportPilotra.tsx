import {useMemo} from 'react';
import {CertificatePilotra} from '../../../ai/intake/CertificatePilotra.tsx';
import {renumberObservations, type ObservationLike} from '../../../domain/observationOrder.ts';
import {useIntakeProposals} from '../../frame/useIntakeProposals.ts';
import {useApplicationForm} from '../ApplicationFormProvider.tsx';

/** Pilotra on the EICR being edited, loaded only for an AM4 report. */
export default function CurrentReportPilotra() {
  const {report, reportId, syncStatus, isLocked, activeBoardId, updateReport, bulkDeleteObservations, detachObservation} = useApplicationForm();
  const observations = report?.observations as ObservationLike[] | undefined;
  const observationOrder = useMemo(() => renumberObservations(observations ?? []).map((o) => String(o.id)), [observations]);
  const proposals = useIntakeProposals({report, activeBoardId, updateReport: updateReport as never, bulkDeleteObservations, detachObservation});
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
