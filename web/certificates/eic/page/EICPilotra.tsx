import {useMemo, useRef} from 'react';
import {CertificatePilotra} from '../../../ai/intake/CertificatePilotra.tsx';
import {proposalApplier, proposalKinds, type ProposalReport} from '../../frame/intakeProposals.ts';
import {useEICForm} from '../EICFormProvider.tsx';

/** Pilotra on the EIC or COC being edited, loaded only for an AM4 certificate. */
export default function EICPilotra({reportId, isLocked}: {reportId: string | null; isLocked: boolean}) {
  const {report, syncStatus, activeBoardId, certificateType, updateReport} = useEICForm();
  const live = useRef({report, activeBoardId, updateReport});
  live.current = {report, activeBoardId, updateReport};
  const proposals = useMemo(() => {
    const editor = {
      currentReport: () => live.current.report as unknown as ProposalReport | null,
      activeBoardId: () => live.current.activeBoardId,
      updateReport: ((changes, metadata) => live.current.updateReport(changes as never, metadata)) as Parameters<typeof proposalApplier>[0]['updateReport'],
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
      certificateType={certificateType}
      proposals={proposals}
    />
  );
}
