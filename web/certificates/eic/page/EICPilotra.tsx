import {CertificatePilotra} from '../../../ai/intake/CertificatePilotra.tsx';
import {useIntakeProposals} from '../../frame/useIntakeProposals.ts';
import {useEICForm} from '../EICFormProvider.tsx';

/** Pilotra on the EIC or COC being edited, loaded only for an AM4 certificate. */
export default function EICPilotra({reportId, isLocked}: {reportId: string | null; isLocked: boolean}) {
  const {report, syncStatus, activeBoardId, certificateType, updateReport} = useEICForm();
  const proposals = useIntakeProposals({report, activeBoardId, updateReport: updateReport as never});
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
