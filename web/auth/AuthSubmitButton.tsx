import type {ReactNode} from 'react';
import {AnimatePresence, motion, useReducedMotion} from 'motion/react';
import {Loader2Icon} from 'lucide-react';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';

export interface AuthSubmitButtonProps {
  icon: ReactNode;
  idleText: string;
  loadingText: string;
  isLoading: boolean;
  disabled?: boolean;
  className?: string;
}

/** The full-width submit button of the auth cards; icon and text swap with a short fade while busy. */
export function AuthSubmitButton({icon, idleText, loadingText, isLoading, disabled, className}: AuthSubmitButtonProps) {
  const reduced = useReducedMotion() ?? false;
  const swap = (duration: number) =>
    reduced
      ? {initial: {opacity: 0}, animate: {opacity: 1}, exit: {opacity: 0}, transition: {duration: 0}}
      : {
          initial: {opacity: 0, y: 4, filter: 'blur(2px)'},
          animate: {opacity: 1, y: 0, filter: 'blur(0px)'},
          exit: {opacity: 0, y: -4, filter: 'blur(2px)'},
          transition: {duration, ease: 'easeOut' as const},
        };
  return (
    <Button
      type="submit"
      disabled={disabled}
      aria-busy={isLoading}
      className={cn('auth-submit-button relative h-12 w-full overflow-hidden text-base', className)}
    >
      <span aria-hidden="true" className="auth-submit-shine pointer-events-none absolute inset-0" />
      <span className="auth-submit-icon relative flex size-4 items-center justify-center">
        <AnimatePresence mode="wait" initial={false}>
          <motion.span key={isLoading ? 'spinner' : 'icon'} className="flex" {...swap(0.16)}>
            {isLoading ? <Loader2Icon className="size-4 animate-spin" /> : icon}
          </motion.span>
        </AnimatePresence>
      </span>
      <span className="relative">
        <AnimatePresence mode="wait" initial={false}>
          <motion.span key={isLoading ? 'loading' : 'idle'} className="inline-block" {...swap(0.15)}>
            {isLoading ? loadingText : idleText}
          </motion.span>
        </AnimatePresence>
      </span>
    </Button>
  );
}
