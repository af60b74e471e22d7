import {useEffect, useId, useRef, useState, type ReactNode, type RefObject} from 'react';
import {useReducedMotion} from 'motion/react';
import {AlertTriangleIcon, CheckIcon, MicIcon, MinusIcon, SquareIcon, UploadIcon} from 'lucide-react';
import {AiOrb, type AiOrbState} from '../../ui/ai-orb.tsx';
import {cn} from '../../ui/cn.ts';
import type {CompletionKind, VoiceState} from './useIntakeSession.ts';

const ORB_STATE: Record<VoiceState, AiOrbState> = {
  ready: 'idle',
  requesting: 'thinking',
  listening: 'listening',
  thinking: 'thinking',
  complete: 'done',
  error: 'error',
};

type Glyph = 'mic' | 'upload' | 'dots' | 'stop' | 'check' | 'dash' | 'warning';

function glyphOf(state: VoiceState, completion: CompletionKind): Glyph {
  if (state === 'requesting' || state === 'thinking') return 'dots';
  if (state === 'listening') return 'stop';
  if (state === 'complete') return completion === 'updated' ? 'check' : 'dash';
  if (state === 'error') return 'warning';
  return 'mic';
}

/** Three dots that melt into each other as they move; each drawing has its own filter id. */
export function MergingDots({className}: {className?: string}) {
  const filterId = `pilotra-goo-${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  return (
    <svg viewBox="0 0 28 16" className={cn('pilotra-dots', className)} aria-hidden="true">
      <defs>
        <filter id={filterId}>
          <feGaussianBlur in="SourceGraphic" stdDeviation="0.8" result="blur" />
          <feColorMatrix in="blur" values="1 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 18 -7" result="goo" />
          <feComposite in="SourceGraphic" in2="goo" operator="atop" />
        </filter>
      </defs>
      <g filter={`url(#${filterId})`} fill="currentColor">
        <circle className="pilotra-dot" cx="8" cy="8" r="2.4" />
        <circle className="pilotra-dot" cx="14" cy="8" r="2.4" />
        <circle className="pilotra-dot" cx="20" cy="8" r="2.4" />
      </g>
    </svg>
  );
}

const GLYPHS: Record<Glyph, (className: string) => ReactNode> = {
  mic: (c) => <MicIcon className={c} />,
  upload: (c) => <UploadIcon className={c} />,
  dots: (c) => <MergingDots className={c} />,
  stop: (c) => <SquareIcon className={cn(c, 'fill-current')} />,
  check: (c) => <CheckIcon className={c} />,
  dash: (c) => <MinusIcon className={c} />,
  warning: (c) => <AlertTriangleIcon className={c} />,
};

/**
 * While ready and shown, alternates the glyph between microphone and upload
 * after a random pause, to show both ways in; it rests while the page is
 * hidden, the orb is off screen or motion is unwelcome.
 */
function useDemonstration(enabled: boolean, element: RefObject<HTMLElement | null>): boolean {
  const reduced = useReducedMotion() ?? false;
  const [upload, setUpload] = useState(false);
  const [onScreen, setOnScreen] = useState(true);
  const [pageVisible, setPageVisible] = useState(() => typeof document === 'undefined' || document.visibilityState !== 'hidden');
  useEffect(() => {
    const node = element.current;
    if (!enabled || !node || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => setOnScreen(entries.some((entry) => entry.isIntersecting)));
    observer.observe(node);
    return () => observer.disconnect();
  }, [enabled, element]);
  useEffect(() => {
    const update = () => setPageVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  const running = enabled && onScreen && pageVisible && !reduced;
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => setUpload((shown) => !shown), 3_200 + Math.random() * 2_400);
    return () => clearTimeout(timer);
  }, [running, upload]);
  return running && upload;
}

export interface PilotraOrbProps {
  state?: VoiceState;
  completion?: CompletionKind;
  compact?: boolean;
  demonstrateInputs?: boolean;
  className?: string;
}

/** Pilotra's orb: the assistant orb with a small disc that names the state in one glyph. */
export function PilotraOrb({state = 'ready', completion = 'no-changes', compact = false, demonstrateInputs = false, className}: PilotraOrbProps) {
  const ref = useRef<HTMLSpanElement>(null);
  const showUpload = useDemonstration(demonstrateInputs && state === 'ready', ref);
  const glyph = state === 'ready' && showUpload ? 'upload' : glyphOf(state, completion);
  return (
    <span ref={ref} className={cn('pilotra-orb', compact && 'pilotra-orb--compact', className)} data-state={state} data-glyph={glyph} aria-hidden="true">
      <AiOrb state={ORB_STATE[state]} size={compact ? 'sm' : 'lg'} decorative className="pilotra-orb__core" />
      <span className="pilotra-orb__glyph">
        {(Object.keys(GLYPHS) as Glyph[]).map((name) => (
          <span key={name} className="pilotra-orb__icon" data-current={name === glyph || undefined}>
            {GLYPHS[name]('size-full')}
          </span>
        ))}
      </span>
    </span>
  );
}
