import {useCallback} from 'react';
import {API_BASE_URL} from '../../../platform/config.ts';
import {useNetworkState} from '../../../platform/networkState.ts';
import {useAuthenticatedFetch} from '../../../auth/useAuthenticatedFetch.ts';
import {transcribeBuilderAudio} from '../../../ai/transcribeBuilderAudio.ts';
import {toast} from '../../../ui/toast.tsx';
import {useApplicationForm} from '../../eicr/ApplicationFormProvider.tsx';
import {saveBuilderDraft, type AiInputHistoryEntry} from '../../../ai/builderDraft.ts';
import {ObservationBuilder} from './ObservationBuilder.tsx';
import type {useObservationBuilderRuns} from './useObservationBuilderRuns.tsx';

export interface ObservationBuilderSlotProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  runs: ReturnType<typeof useObservationBuilderRuns>;
  readOnly: boolean;
  training: boolean;
  onReviewObservation(id: string): void;
  onCloseAutoFocus?(event: Event): void;
}

/** The Builder dialog wired to the observations step's runs, the report's draft and the network state. */
export function ObservationBuilderSlot({open, onOpenChange, runs, readOnly, training, onReviewObservation, onCloseAutoFocus}: ObservationBuilderSlotProps) {
  const {report, updateReport} = useApplicationForm();
  const network = useNetworkState();
  const authFetch = useAuthenticatedFetch();
  const reportId = typeof report?.id === 'string' && report.id ? report.id : null;
  const draft = typeof report?.ai_observation_draft === 'string' ? report.ai_observation_draft : '';
  const history = Array.isArray(report?.ai_input_history) ? (report.ai_input_history as AiInputHistoryEntry[]) : [];
  const onSaveDraft = useCallback((text: string, expected?: string) => saveBuilderDraft(updateReport as never, text, expected), [updateReport]);
  const onTranscribeAudio = useCallback((file: File, signal: AbortSignal) => transcribeBuilderAudio(authFetch, API_BASE_URL, file, signal), [authFetch]);
  const convert = useCallback(
    async (text: string, notes?: Parameters<typeof runs.convertNotesOffline>[1]) => {
      await runs.convertNotesOffline(text, notes);
    },
    [runs],
  );
  return (
    <ObservationBuilder
      key={reportId ?? 'new-report'}
      isOpen={open}
      onOpenChange={onOpenChange}
      {...(onCloseAutoFocus ? {onCloseAutoFocus} : {})}
      onSubmit={(text, notes) => runs.runBuilderPerNote(text, notes)}
      photoNotesEnabled={!training && !readOnly}
      isLoading={runs.isLoading}
      isOnline={network.status !== 'offline'}
      connectionReachable={network.status !== 'offline' && network.backendReachable}
      connectionCheckedAt={network.lastCheckedAt}
      connectionCheckSequence={network.checkSequence ?? 0}
      onTranscribeAudio={onTranscribeAudio}
      draftText={draft}
      draftReportId={reportId}
      onSaveDraft={onSaveDraft}
      history={history}
      itemsProcessed={runs.count}
      recentObservations={runs.cards}
      generationResult={runs.result}
      onResetGeneration={runs.resetGeneration}
      onReviewObservation={onReviewObservation}
      onCancelGeneration={runs.cancelBuilderRun}
      {...(!training && !readOnly ? {onConvertNotes: convert} : {})}
    />
  );
}

export function reviewToast(id: string, scrollTo: (id: string) => void) {
  toast.success('Observation added.', {action: {label: 'View observation', onClick: () => scrollTo(id)}});
}
