/** One vibration pulse: how long, how strong (0–1) and the pause before it. */
export interface HapticPulse {
  duration: number;
  intensity: number;
  delay?: number;
}

export type ToastHapticKind = 'success' | 'error' | 'warning' | 'info';

export const HAPTIC_PATTERNS: Record<ToastHapticKind, readonly HapticPulse[]> = {
  // "success"
  success: [
    {duration: 30, intensity: 0.5},
    {duration: 40, intensity: 1, delay: 60},
  ],
  // "error"
  error: [
    {duration: 40, intensity: 0.9},
    {duration: 40, intensity: 0.9, delay: 40},
    {duration: 40, intensity: 0.9, delay: 40},
  ],
  // "nudge"
  warning: [
    {duration: 80, intensity: 0.8},
    {duration: 50, intensity: 0.3, delay: 80},
  ],
  info: [{duration: 40, intensity: 0.4}],
};

/**
 * Turns pulses into a Vibration API pattern (alternating on and off times).
 * The Vibration API has no strength setting, so intensity is not rendered
 * there; the timing of the pattern is kept exactly.
 */
export function toVibrationPattern(pulses: readonly HapticPulse[]): number[] {
  const pattern: number[] = [];
  for (const pulse of pulses) {
    const pause = pulse.delay ?? 0;
    // Odd positions are pauses; a leading pause needs a zero-length buzz first.
    if (pattern.length === 0 && pause > 0) pattern.push(0, pause);
    else if (pattern.length > 0) pattern.push(pause);
    pattern.push(pulse.duration);
  }
  return pattern;
}

class HapticEngine {
  trigger(pulses: readonly HapticPulse[]): void {
    const nav = typeof navigator === 'undefined' ? undefined : navigator;
    if (!nav || typeof nav.vibrate !== 'function') return;
    nav.vibrate(toVibrationPattern(pulses));
  }
}

let engine: HapticEngine | undefined;

/** Plays the toast pattern of `kind`; silently nothing where the host cannot vibrate. */
export function playToastHaptic(kind: ToastHapticKind): void {
  try {
    engine ??= new HapticEngine();
    engine.trigger(HAPTIC_PATTERNS[kind]);
  } catch {
    // A refused or missing vibration must never stop the message itself.
  }
}
