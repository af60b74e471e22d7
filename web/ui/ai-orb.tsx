import {useEffect, useRef, useState, type ComponentProps} from 'react';
import {AnimatePresence, motion, useReducedMotion} from 'motion/react';
import {cn} from './cn.ts';
import type {OrbPixelSize, OrbState} from './orb-figures.ts';
import {ThinkingOrb} from './thinking-orb.tsx';

export type AiOrbState = 'done' | 'error' | 'idle' | 'listening' | 'reasoning' | 'streaming' | 'thinking' | 'tool-call' | 'tool-result' | 'waiting-approval';

type Tone = 'primary' | 'critical' | 'muted' | 'attention';

interface StateRow {
  orb: OrbState;
  paused: boolean;
  settles: boolean;
  speed: number;
  tone: Tone;
  label: string;
}

export const AI_ORB_STATES: Record<AiOrbState, StateRow> = {
  done: {orb: 'breathing', paused: false, settles: true, speed: 0.6, tone: 'primary', label: 'Assistant has finished'},
  error: {orb: 'breathing', paused: true, settles: false, speed: 1, tone: 'critical', label: 'Assistant ran into an error'},
  idle: {orb: 'breathing', paused: false, settles: true, speed: 0.6, tone: 'muted', label: 'Assistant is ready'},
  listening: {orb: 'listening', paused: false, settles: true, speed: 1, tone: 'primary', label: 'Assistant is listening'},
  reasoning: {orb: 'solving', paused: false, settles: false, speed: 1, tone: 'primary', label: 'Assistant is reasoning'},
  streaming: {
    orb: 'composing',
    paused: false,
    settles: false,
    speed: 1,
    tone: 'primary',
    label: 'Assistant is writing the answer',
  },
  thinking: {orb: 'working', paused: false, settles: false, speed: 1, tone: 'primary', label: 'Assistant is thinking'},
  'tool-call': {orb: 'searching', paused: false, settles: false, speed: 1, tone: 'primary', label: 'Assistant is using a tool'},
  'tool-result': {
    orb: 'connecting',
    paused: false,
    settles: false,
    speed: 1,
    tone: 'primary',
    label: 'Assistant is reading tool results',
  },
  'waiting-approval': {
    orb: 'shaping',
    paused: false,
    settles: true,
    speed: 0.8,
    tone: 'attention',
    label: 'Assistant is waiting for your answer',
  },
};

// The style sheet defines no warning colour, so attention falls through to chart-5.
const TONE_TOKENS: Record<Tone, string[]> = {
  primary: ['--color-primary', '--primary'],
  critical: ['--color-destructive', '--destructive'],
  muted: ['--color-muted-foreground', '--muted-foreground'],
  attention: ['--color-warning', '--color-chart-5', '--chart-5'],
};

const SIZES: Record<'lg' | 'md' | 'sm', {px: OrbPixelSize; dot: number}> = {
  lg: {px: 64, dot: 1},
  md: {px: 32, dot: 1.15},
  sm: {px: 20, dot: 1.3},
};

export function colourValue(tokens: string[]): string {
  return tokens.reduceRight((fallback, token) => `var(${token}, ${fallback})`, 'transparent');
}

let pixelContext: CanvasRenderingContext2D | null | undefined;

/** Any CSS colour as "#rrggbb" through one shared 1×1 canvas; undefined when transparent. */
function readColour(css: string): string | undefined {
  if (pixelContext === undefined) {
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    pixelContext = canvas.getContext('2d', {willReadFrequently: true});
  }
  if (!pixelContext) return undefined;
  pixelContext.clearRect(0, 0, 1, 1);
  pixelContext.fillStyle = css;
  pixelContext.fillRect(0, 0, 1, 1);
  const [r = 0, g = 0, b = 0, a = 0] = pixelContext.getImageData(0, 0, 1, 1).data;
  if (a === 0) return undefined;
  return `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

export type AiOrbProps = Omit<ComponentProps<'span'>, 'children'> & {
  state: AiOrbState;
  size?: 'lg' | 'md' | 'sm';
  label?: string;
  decorative?: boolean;
  colorToken?: string;
  settleMs?: number;
};

/** What an AI process is doing, as a small animated orb. */
export function AiOrb({state, size = 'lg', label, decorative = false, colorToken, settleMs = 5000, className, style, ...props}: AiOrbProps) {
  const row = AI_ORB_STATES[state];
  const {px, dot} = SIZES[size];
  const reduced = useReducedMotion() ?? false;
  const probeRef = useRef<HTMLSpanElement>(null);
  const [mounted, setMounted] = useState(false);
  const [settled, setSettled] = useState(false);
  const [colour, setColour] = useState<string | undefined>(undefined);
  const colourCss = colourValue(colorToken ? [colorToken] : TONE_TOKENS[row.tone]);

  useEffect(() => setMounted(true), []);

  useEffect(() => {
    setSettled(false);
    if (!row.settles) return;
    const timer = setTimeout(() => setSettled(true), settleMs);
    return () => clearTimeout(timer);
  }, [state, settleMs, row.settles]);

  useEffect(() => {
    const probe = probeRef.current;
    if (!probe) return;
    const resolve = () => setColour(readColour(getComputedStyle(probe).color));
    resolve();
    const observer = new MutationObserver(resolve);
    observer.observe(document.documentElement, {attributes: true, attributeFilter: ['class', 'style', 'data-theme']});
    const scheme = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
    scheme?.addEventListener?.('change', resolve);
    return () => {
      observer.disconnect();
      scheme?.removeEventListener?.('change', resolve);
    };
  }, [colourCss, mounted]);

  return (
    <span
      data-slot="ai-orb"
      data-state={state}
      data-orb={row.orb}
      role={decorative ? undefined : 'img'}
      aria-label={decorative ? undefined : (label ?? row.label)}
      aria-hidden={decorative || undefined}
      className={cn('relative inline-block shrink-0', className)}
      style={{width: px, height: px, ...style}}
      {...props}
    >
      <span ref={probeRef} hidden style={{color: colourCss}} />
      {mounted && (
        <AnimatePresence initial={false}>
          <motion.span
            key={`${row.orb}:${row.tone}`}
            className="absolute inset-0"
            initial={{opacity: 0}}
            animate={{opacity: 1}}
            exit={{opacity: 0}}
            transition={{duration: reduced ? 0 : 0.2}}
          >
            <ThinkingOrb aria-hidden state={row.orb} size={px} dotSize={dot} speed={row.speed} color={colour} paused={row.paused || reduced || settled} />
          </motion.span>
        </AnimatePresence>
      )}
    </span>
  );
}
