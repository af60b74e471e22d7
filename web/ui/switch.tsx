import type {ComponentProps} from 'react';
import {Switch as SwitchPrimitive} from 'radix-ui';
import {cn} from './cn.ts';
import {useFieldDisabled} from './read-only.tsx';

/** The plain switch follows the read-only context; `IconSwitch` does not. */
export function Switch({className, disabled, ...props}: ComponentProps<typeof SwitchPrimitive.Root>) {
  const fieldDisabled = useFieldDisabled(disabled);
  return (
    <SwitchPrimitive.Root
      disabled={fieldDisabled}
      className={cn(
        'peer inline-flex h-6 w-11 shrink-0 cursor-pointer items-center rounded-full border-2 border-transparent transition-colors focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background focus-visible:outline-none disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:bg-primary data-[state=unchecked]:bg-input',
        className,
      )}
      {...props}
    >
      <SwitchPrimitive.Thumb className="pointer-events-none block size-5 rounded-full bg-background shadow-lg ring-0 transition-transform data-[state=checked]:translate-x-5 data-[state=unchecked]:translate-x-0" />
    </SwitchPrimitive.Root>
  );
}
