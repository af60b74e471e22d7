import {useEffect, useRef, useState, type CSSProperties} from 'react';
import {createPortal} from 'react-dom';
import {BluetoothIcon} from 'lucide-react';
import {GlowingShadow} from './glowing-shadow.tsx';

const UNMOUNT_AFTER_MS = 850;
const UNMOUNT_AFTER_REDUCED_MS = 250;
const RECEIVING_MS = 240;
const ENTERING_MS = 2800;
const IDLE_WAIT_MS = 8000;
const IDLE_WAIT_JITTER_MS = 10_000;
const IDLE_QUIET_MS = 4000;

function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function useReducedMotionPreference(): boolean {
  const [reduced, setReduced] = useState(prefersReducedMotion);
  useEffect(() => {
    if (typeof matchMedia !== 'function') return;
    const query = matchMedia('(prefers-reduced-motion: reduce)');
    const onChange = () => setReduced(query.matches);
    query.addEventListener?.('change', onChange);
    return () => query.removeEventListener?.('change', onChange);
  }, []);
  return reduced;
}

function useDocumentHidden(): boolean {
  const [hidden, setHidden] = useState(() => document.visibilityState === 'hidden');
  useEffect(() => {
    const onChange = () => setHidden(document.visibilityState === 'hidden');
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  }, []);
  return hidden;
}

/**
 * A glow around the window's edges while a test instrument is connected,
 * pulsing at every reading. All motion is CSS driven by data attributes.
 */
export function MeterViewportGlow({connected, deviceName, readingKey}: {connected: boolean; deviceName: string; readingKey: unknown}) {
  const reduced = useReducedMotionPreference();
  const hidden = useDocumentHidden();
  const [mounted, setMounted] = useState(connected);
  const [receiving, setReceiving] = useState(false);
  const [entering, setEntering] = useState(false);
  const [idlePulse, setIdlePulse] = useState<{rise: number; opacity: number} | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const lastReadingAt = useRef(0);
  const receivingRef = useRef(false);
  const previousKey = useRef<unknown>(readingKey);

  // Mount at once on connecting; stay until the fade-out ends (or a cap) after a drop.
  useEffect(() => {
    if (connected) {
      setMounted(true);
      return;
    }
    if (!mounted) return;
    const root = rootRef.current;
    const unmount = () => setMounted(false);
    const timer = setTimeout(unmount, reduced ? UNMOUNT_AFTER_REDUCED_MS : UNMOUNT_AFTER_MS);
    const onEnd = (event: TransitionEvent) => {
      if (event.target === root && event.propertyName === 'opacity') unmount();
    };
    root?.addEventListener('transitionend', onEnd);
    return () => {
      clearTimeout(timer);
      root?.removeEventListener('transitionend', onEnd);
    };
  }, [connected, mounted, reduced]);

  // A new reading pulses the glow, unless the tab is hidden.
  useEffect(() => {
    if (Object.is(previousKey.current, readingKey)) return;
    previousKey.current = readingKey;
    setReceiving(false);
    receivingRef.current = false;
    const empty = readingKey === null || readingKey === undefined || readingKey === '';
    if (empty || !connected || document.visibilityState === 'hidden') return;
    lastReadingAt.current = Date.now();
    setIdlePulse(null);
    setReceiving(true);
    receivingRef.current = true;
    const timer = setTimeout(() => {
      setReceiving(false);
      receivingRef.current = false;
    }, RECEIVING_MS);
    return () => clearTimeout(timer);
  }, [readingKey, connected]);

  // Entrance flash and idle pulses, restarted on connect, visibility and motion changes.
  useEffect(() => {
    if (!connected) return;
    setIdlePulse(null);
    setEntering(false);
    if (hidden) {
      setReceiving(false);
      receivingRef.current = false;
      return;
    }
    const timers: ReturnType<typeof setTimeout>[] = [];
    lastReadingAt.current = Date.now();
    if (!reduced) {
      setEntering(true);
      timers.push(setTimeout(() => setEntering(false), ENTERING_MS));
      const wait = () => {
        timers.push(
          setTimeout(
            () => {
              if (Date.now() - lastReadingAt.current < IDLE_QUIET_MS || receivingRef.current) {
                wait();
                return;
              }
              const rise = 1000 + Math.random() * 500;
              setIdlePulse({rise, opacity: 0.07 + Math.random() * 0.07});
              timers.push(
                setTimeout(() => {
                  setIdlePulse(null);
                  wait();
                }, rise + 250),
              );
            },
            IDLE_WAIT_MS + Math.random() * IDLE_WAIT_JITTER_MS,
          ),
        );
      };
      wait();
    }
    return () => timers.forEach(clearTimeout);
  }, [connected, hidden, reduced]);

  if (!mounted) return null;
  return createPortal(
    <div
      ref={rootRef}
      className="meter-viewport-glow"
      data-meter-glow="true"
      data-active={connected}
      data-paused={hidden}
      data-receiving={receiving}
      data-entering={entering}
      data-idle-pulse={idlePulse !== null}
      aria-hidden={connected ? undefined : true}
      style={
        idlePulse
          ? ({
              '--meter-idle-rise': `${Math.round(idlePulse.rise)}ms`,
              '--meter-idle-opacity': idlePulse.opacity.toFixed(3),
            } as CSSProperties)
          : undefined
      }
    >
      <GlowingShadow variant="frame" className="meter-viewport-glow__frame">
        <span className="glowing-shadow__surface meter-viewport-glow__colour" />
        <span className="glowing-shadow__surface meter-viewport-glow__entrance" />
        <span className="glowing-shadow__surface meter-viewport-glow__idle" />
        <span className="glowing-shadow__surface meter-viewport-glow__reading" />
      </GlowingShadow>
      <div className="meter-viewport-glow__badge" role="status">
        <BluetoothIcon className="size-3.5 shrink-0 text-emerald-500" aria-hidden="true" />
        <span className="meter-viewport-glow__dot" aria-hidden="true" />
        <span className="truncate">{`${deviceName || 'MFT-X1'} Connected`}</span>
      </div>
    </div>,
    document.body,
  );
}
