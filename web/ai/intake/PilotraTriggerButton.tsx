import type {RefObject} from 'react';
import {cn} from '../../ui/cn.ts';
import {toast} from '../../ui/toast.tsx';
import {PilotraOrb} from './PilotraOrb.tsx';
import type {CompletionKind, VoiceState} from './useIntakeSession.ts';

export const UNAVAILABLE_TOAST_ID = 'pilotra-unavailable';

const WORDS = ['Unavailable', 'Ready', 'Opening mic', 'Listening', 'Updating', 'Needs attention', 'Updated', 'No changes'] as const;

/** The status word of the trigger. */
export function pilotraStatusWord(state: VoiceState, completion: CompletionKind, unavailableReason: string | null): string {
  if (unavailableReason) return 'Unavailable';
  switch (state) {
    case 'requesting':
      return 'Opening mic';
    case 'listening':
      return 'Listening';
    case 'thinking':
      return 'Updating';
    case 'error':
      return 'Needs attention';
    case 'complete':
      return completion === 'updated' ? 'Updated' : 'No changes';
    default:
      return 'Ready';
  }
}

export interface PilotraTriggerButtonProps {
  state: VoiceState;
  completion?: CompletionKind;
  disabled?: boolean;
  unavailableReason?: string | null;
  triggerRef?: RefObject<HTMLButtonElement | null>;
  onClick: () => void;
}

/** The header button: what Pilotra is doing, and the way into its dialog. */
export function PilotraTriggerButton({
  state,
  completion = 'no-changes',
  disabled = false,
  unavailableReason = null,
  triggerRef,
  onClick,
}: PilotraTriggerButtonProps) {
  const word = pilotraStatusWord(state, completion, unavailableReason);
  const available = !unavailableReason;
  return (
    <button
      ref={triggerRef}
      type="button"
      className={cn(
        'pilotra-trigger inline-flex h-9 items-center gap-2 rounded-md border bg-background px-3 text-sm font-medium shadow-xs hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50',
      )}
      aria-label="Pilotra"
      aria-disabled={!available || undefined}
      data-unavailable={!available || undefined}
      data-state={state}
      disabled={disabled}
      title={unavailableReason ?? `Pilotra · ${word}. Open for details.`}
      onClick={() => {
        if (unavailableReason) {
          toast.info(unavailableReason, {id: UNAVAILABLE_TOAST_ID});
          return;
        }
        onClick();
      }}
    >
      <PilotraOrb state={state} completion={completion} compact demonstrateInputs={!disabled && available} />
      <span className="hidden sm:inline">Pilotra</span>
      <span className="sm:hidden" aria-hidden="true">
        PL
      </span>
      <span className="pilotra-trigger__status" aria-hidden="true">
        {WORDS.map((shown) => (
          <span key={shown} data-current={shown === word || undefined}>
            {shown}
          </span>
        ))}
      </span>
      <span className="sr-only" role="status">
        {`Pilotra: ${unavailableReason ?? word}`}
      </span>
    </button>
  );
}
