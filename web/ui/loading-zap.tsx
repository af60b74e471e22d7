import {useEffect, useImperativeHandle, type MouseEvent, type Ref} from 'react';
import {motion, useAnimationControls, useReducedMotion, type Variants} from 'motion/react';
import {cn} from './cn.ts';

export interface LoadingZapHandle {
  startAnimation: () => void;
  stopAnimation: () => void;
}

export interface LoadingZapProps {
  label?: string;
  size?: number | string;
  className?: string;
  onMouseEnter?: (event: MouseEvent<HTMLDivElement>) => void;
  onMouseLeave?: (event: MouseEvent<HTMLDivElement>) => void;
  ref?: Ref<LoadingZapHandle>;
}

const PATH_VARIANTS: Variants = {
  normal: {pathLength: 1, opacity: 1, transition: {duration: 0.6, opacity: {duration: 0.1}}},
  animate: {pathLength: [0, 1], opacity: [0, 1], transition: {duration: 0.6, opacity: {duration: 0.1}}},
};

const LOOP_PAUSE_MS = 900;

/** A lightning bolt that draws itself in a loop: the spinner of loading toasts and screens. */
export function LoadingZap({label, size, className, onMouseEnter, onMouseLeave, ref}: LoadingZapProps) {
  const controls = useAnimationControls();
  const reduced = useReducedMotion() ?? false;
  // A caller holding the handle drives the bolt itself; the loop stays off.
  const controlled = ref !== undefined && ref !== null;

  useImperativeHandle(ref, () => ({
    startAnimation: () => void controls.start('animate'),
    stopAnimation: () => void controls.start('normal'),
  }));

  useEffect(() => {
    if (reduced || controlled) {
      controls.set('normal');
      return;
    }
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const cycle = async () => {
      if (cancelled) return;
      controls.set({pathLength: 0, opacity: 0});
      await controls.start('animate');
      if (!cancelled) timer = setTimeout(() => void cycle(), LOOP_PAUSE_MS);
    };
    void cycle();
    return () => {
      cancelled = true;
      if (timer) clearTimeout(timer);
      controls.stop();
    };
  }, [controls, reduced, controlled]);

  return (
    <div
      className={cn('inline-flex size-4 items-center justify-center', className)}
      role={label ? 'status' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      onMouseEnter={(event) => {
        if (!reduced && !controlled) void controls.start('animate');
        onMouseEnter?.(event);
      }}
      onMouseLeave={(event) => {
        if (!reduced && !controlled) void controls.start('normal');
        onMouseLeave?.(event);
      }}
    >
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={size ?? '100%'}
        height={size ?? '100%'}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        <motion.path
          variants={PATH_VARIANTS}
          initial="normal"
          animate={controls}
          d="M4 14a1 1 0 0 1-.78-1.63l9.9-10.2a.5.5 0 0 1 .86.46l-1.92 6.02A1 1 0 0 0 13 10h7a1 1 0 0 1 .78 1.63l-9.9 10.2a.5.5 0 0 1-.86-.46l1.92-6.02A1 1 0 0 0 11 14z"
        />
      </svg>
    </div>
  );
}
