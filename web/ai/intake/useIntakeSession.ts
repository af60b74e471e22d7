import {useCallback, useEffect, useRef, useState} from 'react';
import {useIntakeMicrophone} from '../useIntakeMicrophone.tsx';
import {buildIntakeForm, FILE_TOO_LARGE, MAX_UPLOAD_BYTES} from './intakeFlow.ts';
import {intakeErrorMessage, type IntakeContext, type IntakeJobFeedback} from './schemas.ts';
import type {IntakeJobs} from './useIntakeJobs.ts';

export const CONNECTING = 'Connecting to Pilotra…';
export const COMMAND_INPUT_NAME = 'Command';
export const VOICE_DROPPED = 'Remaining voice messages were not sent.';
export const VOICE_FAILED = 'The voice message could not be processed.';
export const INPUT_FAILED = 'The input could not be processed.';
export const REMAINING_NOT_UPLOADED = 'Remaining files were not uploaded. Earlier files may already have been added to this report.';
export const REMAINING_WILL_NOT_UPLOAD = 'Remaining files will not be uploaded. Earlier files may already have been added to this report.';

export type VoiceState = 'ready' | 'requesting' | 'listening' | 'thinking' | 'complete' | 'error';
export type CompletionKind = 'updated' | 'no-changes';

export interface IntakeVoiceClip {
  file: File;
  context: IntakeContext;
}

export interface IntakeUploadBatch {
  index: number;
  total: number;
  pending: boolean;
}

export interface IntakeSessionFeedback extends IntakeJobFeedback {
  transcript?: string;
  durationMs: number;
}

export type IntakeSession = ReturnType<typeof useIntakeSession>;

const NO_BATCH: IntakeUploadBatch = {index: 0, total: 0, pending: false};

/** The feedback changed the report: at least one value written or one observation added. */
export function feedbackUpdated(feedback: Pick<IntakeJobFeedback, 'applied' | 'observations'> | null | undefined): boolean {
  return !!feedback && (feedback.applied.length > 0 || feedback.observations > 0);
}

/**
 * One Pilotra session: turns uploads and recorded clips into intake jobs one
 * after the other, and derives what the trigger, the dialog and the floating
 * microphone show. It lives as long as the control is mounted.
 */
export function useIntakeSession(setOpen: (open: boolean) => void, context: IntakeContext, jobs: IntakeJobs) {
  const [replaceExisting, setReplaceExistingState] = useState(false);
  const [processing, setProcessing] = useState(false);
  const [localError, setLocalError] = useState('');
  const [localProgress, setLocalProgress] = useState('');
  const [localInputName, setInputName] = useState('');
  const [uploadBatch, setUploadBatch] = useState<IntakeUploadBatch>(NO_BATCH);
  const [voiceQueue, setVoiceQueue] = useState<{clips: IntakeVoiceClip[]; notice: string}>({clips: [], notice: ''});
  const [processingVoice, setProcessingVoice] = useState(false);
  const [micError, setMicError] = useState('');
  const [voiceOpen, setVoiceOpen] = useState(false);
  const [voiceActive, setVoiceActive] = useState(false);

  const processingRef = useRef(false);
  const processingVoiceRef = useRef(false);
  const batchRef = useRef<AbortController | null>(null);
  const contextRef = useRef(context);
  contextRef.current = context;
  const replaceRef = useRef(replaceExisting);
  replaceRef.current = replaceExisting;
  const jobsRef = useRef(jobs);
  jobsRef.current = jobs;
  const upload = useRef<HTMLInputElement | null>(null);

  const setReplaceExisting = useCallback((value: boolean) => {
    replaceRef.current = value;
    setReplaceExistingState(value);
  }, []);

  const dropQueue = useCallback(() => {
    setVoiceQueue((queue) => ({clips: [], notice: queue.clips.length > 0 ? VOICE_DROPPED : queue.notice}));
  }, []);

  const send = useCallback(
    async (inputs: File[], clip?: IntakeVoiceClip) => {
      if (processingRef.current) return;
      if (inputs.some((file) => file.size > MAX_UPLOAD_BYTES)) {
        setLocalError(FILE_TOO_LARGE);
        return;
      }
      const isClip = !!clip;
      if (!isClip) {
        setMicError('');
        setVoiceQueue({clips: [], notice: ''});
      }
      processingRef.current = true;
      processingVoiceRef.current = isClip;
      setProcessing(true);
      setProcessingVoice(isClip);
      setLocalProgress(CONNECTING);
      setLocalError('');
      const controller = new AbortController();
      batchRef.current = controller;
      const batchContext = clip?.context ?? contextRef.current;
      const list: (File | null)[] = inputs.length > 0 ? inputs : [null];
      const total = list.length;
      try {
        for (let index = 0; index < total; index++) {
          if (controller.signal.aborted) break;
          const file = list[index] ?? null;
          setUploadBatch({index: index + 1, total, pending: index < total - 1});
          setInputName(file?.name ?? COMMAND_INPUT_NAME);
          setLocalProgress(CONNECTING);
          const started = await jobsRef.current.start(buildIntakeForm(batchContext, file, replaceRef.current));
          if (controller.signal.aborted) break;
          if (!started) {
            if (isClip) dropQueue();
            setUploadBatch((batch) => ({...batch, pending: false}));
            if (total > 1) setLocalError(`${file?.name ?? COMMAND_INPUT_NAME} could not be uploaded. ${REMAINING_NOT_UPLOADED}`);
            break;
          }
          // The last file runs on in the background; a clip is followed so that the next one sees its result.
          if (isClip || index < total - 1) {
            const finished = await jobsRef.current.waitForCompletion(started, controller.signal);
            if (finished.state !== 'completed') {
              throw new Error(
                isClip
                  ? intakeErrorMessage(finished.error ?? '') || VOICE_FAILED
                  : `${file?.name ?? COMMAND_INPUT_NAME} could not be completed. ${REMAINING_NOT_UPLOADED}`,
              );
            }
          }
        }
      } catch (error) {
        if (!controller.signal.aborted) {
          let text = (error instanceof Error && error.message) || INPUT_FAILED;
          if (total > 1 && !text.includes('Remaining files')) text = `${text} ${REMAINING_NOT_UPLOADED}`;
          setLocalError(text);
          if (isClip) dropQueue();
        }
      } finally {
        if (batchRef.current === controller) batchRef.current = null;
        processingRef.current = false;
        processingVoiceRef.current = false;
        setProcessing(false);
        setProcessingVoice(false);
      }
    },
    [dropQueue],
  );

  // Leaving the editor stops the batch loop; a job already started runs on at the server.
  useEffect(() => () => batchRef.current?.abort(), []);

  const microphone = useIntakeMicrophone(
    (file) => {
      setVoiceQueue((queue) => ({clips: [...queue.clips, {file, context: contextRef.current}], notice: ''}));
      setVoiceActive(true);
    },
    (text) => setMicError(text),
    () => {
      setMicError('');
      setLocalError('');
      setVoiceActive(processingVoiceRef.current);
    },
  );

  const jobRunning = jobs.job?.state === 'running';
  const working = processing || jobs.submitting || jobRunning;

  // Waiting clips go one at a time, each once the previous job has ended.
  const nextClip = voiceQueue.clips[0];
  useEffect(() => {
    if (!nextClip || working || jobs.stopping) return;
    setVoiceQueue((queue) => ({...queue, clips: queue.clips.slice(1)}));
    void send([nextClip.file], nextClip);
  }, [nextClip, working, jobs.stopping, send]);

  const busy = working || voiceQueue.clips.length > 0;
  const active = busy || microphone.recording || microphone.requestingMic;
  const sending = processing || jobs.submitting;
  const latest = jobs.job;
  const shownError =
    intakeErrorMessage(localError) || intakeErrorMessage(jobs.error) || (!sending && latest?.state === 'failed' ? intakeErrorMessage(latest.error ?? '') : '');
  const error = [micError, shownError, voiceQueue.notice].filter(Boolean).join(' ');
  const feedback: IntakeSessionFeedback | null =
    busy || error || !latest?.feedback
      ? null
      : {
          ...latest.feedback,
          ...(latest.result?.transcript ? {transcript: latest.result.transcript} : {}),
          durationMs: Date.parse(latest.updatedAt) - Date.parse(latest.createdAt),
        };
  const progress = (jobRunning && latest?.progress.message) || localProgress;
  const inputName = sending || jobs.error ? localInputName : (latest?.inputName ?? localInputName);
  let voiceState: VoiceState = 'ready';
  if (microphone.requestingMic) voiceState = 'requesting';
  else if (microphone.recording) voiceState = 'listening';
  else if (micError) voiceState = 'error';
  else if (voiceActive) voiceState = busy ? 'thinking' : shownError ? 'error' : feedback ? 'complete' : 'thinking';
  const completion: CompletionKind = feedbackUpdated(feedback) ? 'updated' : 'no-changes';

  const changeOpen = useCallback(
    (open: boolean) => {
      if (!open && !voiceOpen && (microphone.recording || microphone.requestingMic)) microphone.cancel();
      setOpen(open);
    },
    [microphone, setOpen, voiceOpen],
  );
  const openVoice = useCallback(() => {
    setVoiceActive(processingVoiceRef.current);
    setMicError('');
    setLocalError('');
    setVoiceOpen(true);
    setOpen(false);
  }, [setOpen]);
  const closeVoice = useCallback(() => {
    microphone.cancel();
    setVoiceOpen(false);
    setVoiceActive(false);
  }, [microphone]);
  const cancelRequest = useCallback(() => {
    dropQueue();
    microphone.cancel();
    setUploadBatch((batch) => ({...batch, pending: false}));
    batchRef.current?.abort();
    if (uploadBatch.total > 1) setLocalError(REMAINING_WILL_NOT_UPLOAD);
    jobsRef.current.cancel();
  }, [dropQueue, microphone, uploadBatch.total]);
  const run = useCallback((files: File[]) => send(files), [send]);

  return {
    certificateType: context.certificateType,
    replaceExisting,
    setReplaceExisting,
    busy,
    stopping: jobs.stopping,
    processingVoice,
    queuedVoiceCount: voiceQueue.clips.length,
    error,
    voiceError: error,
    progress,
    inputName,
    uploadBatch,
    feedback,
    voiceOpen,
    voiceState,
    completion,
    openVoice,
    closeVoice,
    upload,
    microphone,
    recording: microphone.recording,
    requestingMic: microphone.requestingMic,
    active,
    changeOpen,
    run,
    cancelRequest,
  };
}
