import {useEffect, useState, type RefObject} from 'react';
import {createPortal} from 'react-dom';
import {useReducedMotion} from 'motion/react';
import {AlertCircleIcon, CheckIcon, MicIcon, MinusIcon, SquareIcon} from 'lucide-react';
import {GlowingShadow} from '../../ui/glowing-shadow.tsx';
import {cn} from '../../ui/cn.ts';
import {MergingDots} from './PilotraOrb.tsx';
import {feedbackUpdated, type IntakeSession, type VoiceState} from './useIntakeSession.ts';

const ACTIONS: Record<VoiceState, string> = {
  ready: 'Start recording',
  requesting: 'Cancel microphone request',
  listening: 'Stop & update report',
  thinking: 'Record next message',
  complete: 'Record another command',
  error: 'Try recording again',
};

const COMPLETION_ICON_MS = 3_000;

type VoiceSession = Pick<
  IntakeSession,
  'voiceState' | 'busy' | 'stopping' | 'progress' | 'feedback' | 'voiceError' | 'queuedVoiceCount' | 'microphone' | 'recording' | 'requestingMic'
>;

/** What the floating button says to a screen reader in each state. */
export function voiceStatusText(session: VoiceSession, state: VoiceState): string {
  if (session.stopping) return 'Stopping Pilotra. Waiting for confirmation.';
  let text: string;
  switch (state) {
    case 'requesting':
      text = 'Opening microphone. Allow access in your browser, or press again to cancel.';
      break;
    case 'listening':
      text = 'Recording. Press to stop and update the report.';
      break;
    case 'thinking':
      text = `Updating your report. ${session.progress} Press to record the next message.`;
      break;
    case 'complete': {
      const feedback = session.feedback;
      if (feedbackUpdated(feedback)) {
        const n = feedback!.applied.length + feedback!.observations;
        text = `Report updated. ${n} ${n === 1 ? 'update applied.' : 'updates applied.'} Press to record another command.`;
      } else text = 'No changes applied. Press to record another command. Details are available in Pilotra.';
      break;
    }
    case 'error':
      text = `${session.voiceError} Press to try recording again. Details are available in Pilotra.`;
      break;
    default:
      text = 'Pilotra voice is ready. Press to record.';
  }
  return session.queuedVoiceCount > 0 ? `${text} ${session.queuedVoiceCount} queued. Keep this report open.` : text;
}

function usePageVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== 'hidden');
  useEffect(() => {
    const update = () => setVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}

/** The glow along the bottom edge while the user speaks or Pilotra works; a still bar under reduced motion. */
function VoiceGlow({processing}: {processing: boolean}) {
  const reduced = useReducedMotion() ?? false;
  const visible = usePageVisible();
  if (!visible) return null;
  return (
    <div className="pilotra-voice-glow" data-processing={processing || undefined} aria-hidden="true">
      {reduced ? <div className="pilotra-voice-glow__static" /> : <GlowingShadow variant="frame" className="pilotra-voice-glow__surface" />}
    </div>
  );
}

export interface PilotraVoiceButtonProps {
  session: VoiceSession;
  hidden: boolean;
  controlRef?: RefObject<HTMLButtonElement | null>;
  onClose: () => void;
}

/** The floating microphone: records a command, sends it, and stays on screen over the editor. */
export function PilotraVoiceButton({session, hidden, controlRef, onClose}: PilotraVoiceButtonProps) {
  const state: VoiceState = session.voiceState === 'ready' && session.busy ? 'thinking' : session.voiceState;
  const [showCompletion, setShowCompletion] = useState(false);
  useEffect(() => {
    if (state !== 'complete') return setShowCompletion(false);
    setShowCompletion(true);
    const timer = setTimeout(() => setShowCompletion(false), COMPLETION_ICON_MS);
    return () => clearTimeout(timer);
  }, [state]);
  const action = session.stopping ? 'Stopping Pilotra' : ACTIONS[state];
  const press = () => {
    if (session.stopping) return;
    if (session.requestingMic) session.microphone.cancel();
    else if (session.recording) session.microphone.stop();
    else void session.microphone.start();
  };
  let icon = <MicIcon className="pilotra-voice__mic" />;
  if (session.stopping || state === 'requesting') icon = <MergingDots className="size-6" />;
  else if (state === 'listening') icon = <SquareIcon className="fill-current" />;
  else if (state === 'error') icon = <AlertCircleIcon />;
  else if (state === 'complete' && showCompletion)
    icon = <span className="pilotra-voice__completion">{feedbackUpdated(session.feedback) ? <CheckIcon /> : <MinusIcon />}</span>;
  const status = voiceStatusText(session, state);
  return createPortal(
    <div
      role="region"
      aria-label="Pilotra voice assistant"
      className="pilotra-voice"
      data-state={state}
      hidden={hidden}
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.stopPropagation();
        onClose();
      }}
    >
      {!hidden && (state === 'listening' || state === 'thinking') ? <VoiceGlow processing={state === 'thinking'} /> : null}
      {session.queuedVoiceCount > 0 ? <span className="pilotra-voice__queued">{session.queuedVoiceCount} queued</span> : null}
      <button
        ref={controlRef}
        type="button"
        className={cn('pilotra-voice__button')}
        aria-label={action}
        title={`${action} · Pilotra`}
        aria-pressed={session.recording || session.requestingMic}
        aria-busy={session.stopping || undefined}
        aria-disabled={session.stopping || undefined}
        onClick={press}
      >
        {icon}
      </button>
      <span className="sr-only" role={state === 'error' ? 'alert' : 'status'} aria-live={state === 'error' ? 'assertive' : 'polite'}>
        {status}
      </span>
    </div>,
    document.body,
  );
}
