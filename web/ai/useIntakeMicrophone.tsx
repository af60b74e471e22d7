import {useCallback, useEffect, useRef, useState} from 'react';
import {deviceErrorMessage, requestMicrophoneAccess} from '../platform/devices.ts';

export const RECORDING_UNAVAILABLE = 'Microphone recording is unavailable on this device. You can type instead.';
export const RECORDING_TOO_LARGE = 'The recording reached 20 MB. Try a shorter command.';
export const RECORDING_EMPTY = 'No audio was recorded. Please try again.';
export const RECORDING_STOPPED = 'The recording stopped unexpectedly. Please try again.';
const MAX_BYTES = 20 * 1024 * 1024;
const MAX_MS = 180_000;
const MIME_TYPES = ['audio/webm;codecs=opus', 'audio/mp4', 'audio/webm'];

export function microphoneRecordingAvailable(): boolean {
  return typeof navigator !== 'undefined' && !!navigator.mediaDevices?.getUserMedia && typeof MediaRecorder !== 'undefined';
}

/** Records one voice command and hands it over as a file (WebM/Opus in Chromium, MP4 in WebKit). */
export function useIntakeMicrophone(onRecorded: (file: File) => void, onError: (text: string) => void, onBeforeStart: () => void) {
  const [recording, setRecording] = useState(false);
  const [requestingMic, setRequestingMic] = useState(false);
  const [stream, setStream] = useState<MediaStream | null>(null);
  const session = useRef<{
    recorder: MediaRecorder;
    chunks: Blob[];
    size: number;
    discard: boolean;
    timer: ReturnType<typeof setTimeout>;
    stream: MediaStream;
  } | null>(null);
  const attempt = useRef(0);
  const callbacks = useRef({onRecorded, onError, onBeforeStart});
  callbacks.current = {onRecorded, onError, onBeforeStart};

  const release = useCallback(() => {
    const current = session.current;
    session.current = null;
    if (current) {
      clearTimeout(current.timer);
      current.stream.getTracks().forEach((t) => t.stop());
    }
    setRecording(false);
    setStream(null);
  }, []);

  const start = useCallback(async () => {
    if (requestingMic || session.current) return;
    callbacks.current.onBeforeStart();
    if (!microphoneRecordingAvailable()) {
      callbacks.current.onError(RECORDING_UNAVAILABLE);
      return;
    }
    const mine = ++attempt.current;
    setRequestingMic(true);
    let media: MediaStream;
    try {
      await requestMicrophoneAccess();
      media = await navigator.mediaDevices.getUserMedia({audio: {echoCancellation: true, noiseSuppression: true}});
    } catch (error) {
      if (mine === attempt.current) {
        setRequestingMic(false);
        callbacks.current.onError(deviceErrorMessage('Microphone', error));
      }
      return;
    }
    if (mine !== attempt.current) {
      media.getTracks().forEach((t) => t.stop());
      return;
    }
    setRequestingMic(false);
    const mimeType = MIME_TYPES.find((t) => MediaRecorder.isTypeSupported(t));
    const recorder = new MediaRecorder(media, mimeType ? {mimeType} : undefined);
    const current = {
      recorder,
      chunks: [] as Blob[],
      size: 0,
      discard: false,
      stream: media,
      timer: setTimeout(() => recorder.state !== 'inactive' && recorder.stop(), MAX_MS),
    };
    session.current = current;
    recorder.ondataavailable = (event) => {
      if (!event.data.size) return;
      current.chunks.push(event.data);
      current.size += event.data.size;
      if (current.size >= MAX_BYTES) {
        current.discard = true;
        recorder.stop();
        callbacks.current.onError(RECORDING_TOO_LARGE);
      }
    };
    recorder.onerror = () => {
      current.discard = true;
      release();
      callbacks.current.onError(RECORDING_STOPPED);
    };
    recorder.onstop = () => {
      if (session.current === current) release();
      if (current.discard) return;
      const type = recorder.mimeType || mimeType || 'audio/webm';
      const blob = new Blob(current.chunks, {type});
      if (blob.size === 0) {
        callbacks.current.onError(RECORDING_EMPTY);
        return;
      }
      callbacks.current.onRecorded(new File([blob], type.includes('mp4') ? 'command.m4a' : 'command.webm', {type}));
    };
    recorder.start(1000);
    setRecording(true);
    setStream(media);
  }, [requestingMic, release]);

  const stop = useCallback(() => {
    const current = session.current;
    if (current && current.recorder.state !== 'inactive') current.recorder.stop();
  }, []);

  const cancel = useCallback(() => {
    attempt.current++;
    setRequestingMic(false);
    const current = session.current;
    if (current) {
      current.discard = true;
      if (current.recorder.state !== 'inactive') current.recorder.stop();
    }
    release();
  }, [release]);

  useEffect(() => () => cancel(), [cancel]);

  return {recording, requestingMic, stream, start, stop, cancel};
}
