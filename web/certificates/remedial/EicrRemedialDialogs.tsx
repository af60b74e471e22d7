import {useNavigate} from '../../platform/router.tsx';
import type {ObservationLike} from '../../domain/observationOrder.ts';
import {EicrDangerNoticesDialog} from './DangerNoticeFromObservationsDialog.tsx';
import {MarkSatisfactoryDialog} from './MarkSatisfactoryDialog.tsx';
import {RemedialWorksProgressDialog} from './RemedialWorksProgressDialog.tsx';

type Row = Record<string, unknown>;

export type EicrRemedialDialog = 'remedial-works' | 'danger-notices' | 'mark-satisfactory';

export interface EicrRemedialDialogsProps {
  dialog: EicrRemedialDialog | null;
  onClose: () => void;
  report: Row;
  reportId: string;
  currentUserId: string;
}

/** The EICR editor's follow-up actions, loaded with the first one the inspector opens. */
export default function EicrRemedialDialogs({dialog, onClose, report, reportId, currentUserId}: EicrRemedialDialogsProps) {
  const navigate = useNavigate();
  const observations = (Array.isArray(report.observations) ? report.observations : []) as ObservationLike[];
  if (dialog === 'remedial-works') {
    return (
      <RemedialWorksProgressDialog
        isOpen
        onOpenChange={(open) => (open ? undefined : onClose())}
        reportId={reportId}
        observations={observations}
        report={report}
        currentUserId={currentUserId}
      />
    );
  }
  if (dialog === 'danger-notices') return <EicrDangerNoticesDialog report={report} onClose={onClose} />;
  if (dialog === 'mark-satisfactory') {
    return (
      <MarkSatisfactoryDialog
        open
        onOpenChange={(open) => (open ? undefined : onClose())}
        sourceReportId={reportId}
        sourceReport={report}
        onConverted={(created) => {
          onClose();
          navigate(`/eicr/${String(created.id)}/step/1`, {state: {initialReportData: created}});
        }}
      />
    );
  }
  return null;
}
