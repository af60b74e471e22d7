import {motion, useAnimationControls} from 'motion/react';
import {useImperativeHandle, useRef, type Ref} from 'react';

export interface AnimatedPlusCircleHandle {
  startAnimation(): void;
  stopAnimation(): void;
}

export interface AnimatedPlusCircleIconProps {
  size?: number;
  className?: string;
  ref?: Ref<AnimatedPlusCircleHandle>;
  onMouseEnter?: () => void;
  onMouseLeave?: () => void;
}

const SPRING = {type: 'spring', stiffness: 100, damping: 15} as const;

/**
 * A plus in a circle whose plus turns half a turn on hover. Once a parent
 * takes the handle, hovering no longer turns it by itself: the parent's
 * handlers decide (the menus turn it while they are open).
 */
export function AnimatedPlusCircleIcon({size = 20, className, ref, onMouseEnter, onMouseLeave}: AnimatedPlusCircleIconProps) {
  const controls = useAnimationControls();
  const controlled = useRef(false);
  useImperativeHandle(ref, () => {
    controlled.current = true;
    return {
      startAnimation: () => void controls.start({rotate: 180}, SPRING),
      stopAnimation: () => void controls.start({rotate: 0}, SPRING),
    };
  }, [controls]);
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden
      onMouseEnter={() => (controlled.current ? onMouseEnter?.() : void controls.start({rotate: 180}, SPRING))}
      onMouseLeave={() => (controlled.current ? onMouseLeave?.() : void controls.start({rotate: 0}, SPRING))}
    >
      <circle cx="12" cy="12" r="10" />
      <motion.g animate={controls} style={{originX: '12px', originY: '12px'}}>
        <path d="M8 12h8" />
        <path d="M12 8v8" />
      </motion.g>
    </svg>
  );
}
