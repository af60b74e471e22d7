import type {ComponentProps} from 'react';
import {cn} from './cn.ts';
import {useFieldDisabled} from './read-only.tsx';

export const inputClassName =
  'flex h-9 w-full min-w-0 rounded-md border border-input bg-white px-3 py-1 text-base shadow-xs transition-[color,box-shadow] outline-none selection:bg-primary selection:text-primary-foreground file:inline-flex file:h-7 file:border-0 file:bg-transparent file:text-sm file:font-medium file:text-foreground placeholder:text-muted-foreground disabled:pointer-events-none disabled:cursor-not-allowed disabled:opacity-50 md:text-sm dark:bg-input/30 focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-invalid:border-destructive aria-invalid:ring-destructive/20 dark:aria-invalid:ring-destructive/40';

/** Disabled inside a read-only certificate whatever its own `disabled` says. */
export function Input({className, type, disabled, ...props}: ComponentProps<'input'>) {
  const fieldDisabled = useFieldDisabled(disabled);
  return <input type={type} data-slot="input" disabled={fieldDisabled} className={cn(inputClassName, className)} {...props} />;
}
