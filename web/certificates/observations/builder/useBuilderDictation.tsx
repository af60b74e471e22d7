import {useCallback, useEffect, useRef, useState} from 'react';
import {deviceErrorMessage, permissionDeniedMessage, requestMicrophoneAccess} from '../../../platform/devices.ts';
import {NoSpeechError} from '../../../ai/transcribeBuilderAudio.ts';
import {microphoneRecordingAvailable, useIntakeMicrophone} from '../../../ai/useIntakeMicrophone.tsx';

export interface BuilderDictationOptions {
  enabled: boolean;
  online: boolean;
  getText(): string;
  onText(text: string): void;
  onError(text: string): void;
  transcribe?: (file: File, signal: AbortSignal) => Promise<string>;
}

interface Recognition {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((event: {results: ArrayLike<ArrayLike<{transcript: string}>>}) => void) | null;
  onerror: ((event: {error: string}) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}
type RecognitionConstructor = new () => Recognition;

function recognitionConstructor(): RecognitionConstructor | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as {SpeechRecognition?: RecognitionConstructor; webkitSpeechRecognition?: RecognitionConstructor};
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

/** Results are only ever appended, on a line of their own, so typed notes are never replaced. */
export function appendDictation(base: string, result: string, finalLine: boolean): string {
  const joiner = base !== '' && !base.endsWith('\n') ? '\n' : '';
  return `${base}${joiner}${result}${finalLine ? '\n' : ''}`;
}

/** Online: record and send to the transcription service. Offline: the platform's speech recognition, live. */
export function useBuilderDictation(options: BuilderDictationOptions) {
  const opts = useRef(options);
  opts.current = options;
  const [transcribing, setTranscribing] = useState(false);
  const [listening, setListening] = useState(false);
  const [requestingPermission, setRequestingPermission] = useState(false);
  const recognition = useRef<Recognition | null>(null);
  const transcription = useRef<AbortController | null>(null);
  const permissionToken = useRef(0);

  const onRecorded = useCallback(async (file: File) => {
    const {transcribe} = opts.current;
    if (!transcribe) return;
    const controller = new AbortController();
    transcription.current?.abort();
    transcription.current = controller;
    setTranscribing(true);
    try {
      const text = await transcribe(file, controller.signal);
      if (!text || controller.signal.aborted || !opts.current.enabled) return;
      opts.current.onText(appendDictation(opts.current.getText(), text, true));
    } catch (error) {
      if (controller.signal.aborted) return;
      opts.current.onError(error instanceof NoSpeechError ? error.message : 'Voice transcription failed. Check your connection and try recording again.');
    } finally {
      if (transcription.current === controller) {
        transcription.current = null;
        setTranscribing(false);
      }
    }
  }, []);
  const mic = useIntakeMicrophone(
    (file) => void onRecorded(file),
    (text) => opts.current.onError(text),
    () => opts.current.onError(''),
  );
  const micRef = useRef(mic);
  micRef.current = mic;

  const online = options.online && (typeof navigator === 'undefined' || navigator.onLine !== false);
  const supported = online ? !!options.transcribe && microphoneRecordingAvailable() : recognitionConstructor() !== null;

  const cancel = useCallback(() => {
    permissionToken.current++;
    setRequestingPermission(false);
    transcription.current?.abort();
    transcription.current = null;
    setTranscribing(false);
    const active = recognition.current;
    recognition.current = null;
    if (active) {
      active.onresult = active.onerror = active.onend = null;
      active.abort();
    }
    micRef.current.cancel();
    setListening(false);
  }, []);

  const startRecognition = useCallback(() => {
    const Constructor = recognitionConstructor();
    if (!Constructor) return;
    const base = opts.current.getText();
    const instance = new Constructor();
    instance.continuous = true;
    instance.interimResults = !/android/i.test(navigator.userAgent);
    instance.lang = navigator.language || 'en-GB';
    instance.onresult = (event) => {
      if (recognition.current !== instance) return;
      const words = Array.from(event.results, (r) => r[0]?.transcript ?? '').join(' ');
      opts.current.onText(appendDictation(base, words, false));
    };
    instance.onerror = (event) => {
      if (recognition.current !== instance || event.error === 'aborted') return;
      opts.current.onError(
        event.error === 'not-allowed'
          ? permissionDeniedMessage('Microphone')
          : 'Browser dictation is unavailable offline on this device. Please type your notes or reconnect.',
      );
    };
    instance.onend = () => {
      if (recognition.current !== instance) return;
      recognition.current = null;
      setListening(false);
      const text = opts.current.getText();
      if (text !== '' && !text.endsWith('\n')) opts.current.onText(`${text}\n`);
    };
    recognition.current = instance;
    opts.current.onError('');
    try {
      instance.start();
      setListening(true);
    } catch {
      recognition.current = null;
      opts.current.onError('Could not start browser dictation. Please try again.');
    }
  }, []);

  const toggle = useCallback(async () => {
    if (transcribing) return;
    if (mic.requestingMic || requestingPermission) {
      cancel();
      return;
    }
    if (mic.recording) {
      mic.stop();
      return;
    }
    if (recognition.current) {
      recognition.current.stop();
      return;
    }
    if (!opts.current.enabled) return;
    if (online) {
      void mic.start();
      return;
    }
    if (!recognitionConstructor()) {
      opts.current.onError('Browser dictation is unavailable. Please type your notes.');
      return;
    }
    const token = ++permissionToken.current;
    setRequestingPermission(true);
    try {
      await requestMicrophoneAccess();
    } catch (error) {
      if (token !== permissionToken.current) return;
      setRequestingPermission(false);
      opts.current.onError(deviceErrorMessage('Microphone', error));
      return;
    }
    if (token !== permissionToken.current) return;
    setRequestingPermission(false);
    startRecognition();
  }, [transcribing, mic, requestingPermission, cancel, online, startRecognition]);

  useEffect(() => {
    if (!options.enabled) cancel();
  }, [options.enabled, cancel]);
  useEffect(() => () => cancel(), [cancel]);

  return {
    supported,
    toggle: () => void toggle(),
    cancel,
    transcribing,
    listening: listening || mic.recording,
    requestingMic: mic.requestingMic || requestingPermission,
  };
}
