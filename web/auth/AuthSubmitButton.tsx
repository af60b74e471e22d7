import type {ReactNode} from 'react';
import {Loader2Icon} from 'lucide-react';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';
import {Swap} from '../ui/swap.tsx';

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
  return (
    <Button
      type="submit"
      disabled={disabled}
      aria-busy={isLoading}
      className={cn('auth-submit-button relative h-12 w-full overflow-hidden text-base', className)}
    >
      <span aria-hidden="true" className="auth-submit-shine pointer-events-none absolute inset-0" />
      <span className="auth-submit-icon relative flex size-4 items-center justify-center">
        <Swap swapKey={isLoading ? 'spinner' : 'icon'} motion="slide" durationMs={160} className="flex">
          {isLoading ? <Loader2Icon className="size-4 animate-spin" /> : icon}
        </Swap>
      </span>
      <span className="relative">
        <Swap swapKey={isLoading ? 'loading' : 'idle'} motion="slide" durationMs={150} className="inline-block">
          {isLoading ? loadingText : idleText}
        </Swap>
      </span>
    </Button>
  );
}
