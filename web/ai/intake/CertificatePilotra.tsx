import {useRef, useState} from 'react';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {buildIntakeContext, pilotraAvailability, type PilotraReport, type PilotraSyncStatus} from './intakeFlow.ts';
import {PilotraDialog} from './PilotraDialog.tsx';
import type {ProposalRunner} from './PilotraProposals.tsx';
import {PilotraTriggerButton} from './PilotraTriggerButton.tsx';
import {PilotraVoiceButton} from './PilotraVoiceButton.tsx';
import type {IntakeCertificateType} from './schemas.ts';
import {useIntakeJobs} from './useIntakeJobs.ts';
import {useIntakeSession, type VoiceState} from './useIntakeSession.ts';
import './pilotra.css';

export interface CertificatePilotraProps {
  report: PilotraReport | null | undefined;
  reportId: string | null | undefined;
  syncStatus: PilotraSyncStatus | string;
  isLocked: boolean;
  activeBoardId?: string | null;
  observationOrder?: readonly string[];
  certificateType?: IntakeCertificateType;
  /** Runs a confirmed deletion, layout replacement or move through the editor's own operations. */
  proposals?: ProposalRunner;
}

/** The Pilotra control of an AM4 report: the header trigger, its dialog and the floating microphone. */
export function CertificatePilotra({
  report,
  reportId,
  syncStatus,
  isLocked,
  activeBoardId,
  observationOrder,
  certificateType,
  proposals,
}: CertificatePilotraProps) {
  const authFetch = useAuthenticatedFetch();
  const reason = pilotraAvailability(report, reportId, syncStatus);
  const jobs = useIntakeJobs(reason === null ? (reportId ?? '') : '', authFetch, undefined, certificateType);
  const [open, setOpen] = useState(false);
  const context = buildIntakeContext(report, activeBoardId, observationOrder, certificateType);
  const session = useIntakeSession(setOpen, context, jobs);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const voiceRef = useRef<HTMLButtonElement>(null);
  const returnFocus = session.voiceOpen ? voiceRef : triggerRef;

  if (!report || report.certificateRevision !== 'AM4') return null;

  const working = jobs.submitting || jobs.job?.state === 'running';
  let state: VoiceState = 'ready';
  if (working) state = 'thinking';
  else if (session.voiceOpen) state = session.voiceState;
  else if (jobs.job?.state === 'completed') state = 'complete';
  else if (jobs.job?.state === 'failed') state = 'error';

  const closeVoice = () => {
    session.closeVoice();
    if (!open) requestAnimationFrame(() => triggerRef.current?.focus());
  };

  return (
    <>
      <PilotraTriggerButton
        state={state}
        completion={session.completion}
        disabled={isLocked}
        unavailableReason={reason}
        triggerRef={triggerRef}
        onClick={() => session.changeOpen(true)}
      />
      {working ? <span className="sr-only">Pilotra is updating your report in the background.</span> : null}
      <PilotraDialog open={open} session={session} background={jobs} returnFocusRef={returnFocus} onCloseVoice={closeVoice} proposals={proposals} />
      {session.voiceOpen ? <PilotraVoiceButton session={session} hidden={open} controlRef={voiceRef} onClose={closeVoice} /> : null}
    </>
  );
}

export default CertificatePilotra;
