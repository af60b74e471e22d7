import {useMemo, useRef} from 'react';
import {CertificatePilotra} from '../../../ai/intake/CertificatePilotra.tsx';
import {renumberObservations, type ObservationLike} from '../../../domain/observationOrder.ts';
import {proposalApplier, proposalKinds, type ProposalReport} from '../../frame/intakeProposals.ts';
import {useApplicationForm} from '../ApplicationFormProvider.tsx';

/** Pilotra on the EICR being edited, loaded only for an AM4 report. */
export default function CurrentReportPilotra() {
  const {report, reportId, syncStatus, isLocked, activeBoardId, updateReport, bulkDeleteObservations} = useApplicationForm();
  const live = useRef({report, activeBoardId, updateReport, bulkDeleteObservations});
  live.current = {report, activeBoardId, updateReport, bulkDeleteObservations};
  const observations = report?.observations as ObservationLike[] | undefined;
  const observationOrder = useMemo(() => renumberObservations(observations ?? []).map((o) => String(o.id)), [observations]);
  const proposals = useMemo(() => {
    const editor = {
      currentReport: () => live.current.report as unknown as ProposalReport | null,
      activeBoardId: () => live.current.activeBoardId,
      updateReport: ((changes, metadata) => live.current.updateReport(changes as never, metadata)) as Parameters<typeof proposalApplier>[0]['updateReport'],
      deleteObservations: (ids: readonly string[]) => live.current.bulkDeleteObservations(ids),
    };
    return {apply: proposalApplier(editor), kinds: proposalKinds(editor)};
  }, []);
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
