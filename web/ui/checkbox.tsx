import {useState, type ComponentProps} from 'react';
import {Checkbox as CheckboxPrimitive} from 'radix-ui';
import {motion, useReducedMotion} from 'motion/react';
import {cn} from './cn.ts';
import {useFieldDisabled} from './read-only.tsx';

export type CheckedState = boolean | 'indeterminate';

const MARK_EASE = [0.22, 1, 0.36, 1] as const;

export function Checkbox({
  className,
  checked,
  defaultChecked = false,
  onCheckedChange,
  disabled,
  ...props
}: Omit<ComponentProps<typeof CheckboxPrimitive.Root>, 'checked' | 'defaultChecked'> & {
  checked?: CheckedState;
  defaultChecked?: CheckedState;
}) {
  const fieldDisabled = useFieldDisabled(disabled);
  const reduced = useReducedMotion() ?? false;
  // The mark animates from the state, so the box keeps its own copy when uncontrolled.
  const [ownState, setOwnState] = useState<CheckedState>(defaultChecked);
  const state = checked ?? ownState;
  const on = state !== false;
  const markTransition = reduced ? {duration: 0} : {duration: 0.18, ease: MARK_EASE};
  return (
    <CheckboxPrimitive.Root
      data-slot="checkbox"
      checked={state}
      disabled={fieldDisabled}
      onCheckedChange={(next) => {
        if (checked === undefined) setOwnState(next);
        onCheckedChange?.(next);
      }}
      className={cn(
        'peer size-4 shrink-0 rounded-[4px] border border-input bg-input shadow-xs transition-[background-color,border-color,box-shadow,scale] duration-200 ease-[cubic-bezier(0.22,1,0.36,1)] outline-none active:scale-95 disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:border-primary data-[state=checked]:bg-primary data-[state=checked]:text-primary-foreground data-[state=indeterminate]:border-primary data-[state=indeterminate]:bg-primary data-[state=indeterminate]:text-primary-foreground dark:bg-input/30 dark:data-[state=checked]:bg-primary dark:data-[state=indeterminate]:bg-primary focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-invalid:border-destructive aria-invalid:ring-destructive/20 dark:aria-invalid:ring-destructive/40',
        className,
      )}
      {...props}
    >
      <CheckboxPrimitive.Indicator forceMount data-slot="checkbox-indicator" asChild>
        <motion.span
          className="flex items-center justify-center text-current"
          initial={false}
          animate={{opacity: on ? 1 : 0, scale: reduced ? 1 : on ? 1 : 0.65}}
          transition={reduced ? {duration: 0} : {type: 'spring', stiffness: 520, damping: 32, mass: 0.55}}
        >
          <svg viewBox="0 0 18 18" className="size-3.5" fill="none" aria-hidden="true">
            <motion.path
              d="M4.75 9.25L7.6 12.1L13.25 6.45"
              stroke="currentColor"
              strokeWidth={2.1}
              strokeLinecap="round"
              strokeLinejoin="round"
              initial={false}
              animate={{pathLength: state === true ? 1 : 0, opacity: state === true ? 1 : 0}}
              transition={markTransition}
            />
            <motion.rect
              x={4}
              y={8}
              width={10}
              height={2}
              rx={1}
              fill="currentColor"
              style={{originX: 0.5, originY: 0.5}}
              initial={false}
              animate={{scaleX: state === 'indeterminate' ? 1 : 0.4, opacity: state === 'indeterminate' ? 1 : 0}}
              transition={markTransition}
            />
          </svg>
        </motion.span>
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
}
