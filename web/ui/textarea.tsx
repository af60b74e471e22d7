import type {ComponentProps} from 'react';
import {cn} from './cn.ts';
import {useFieldDisabled} from './read-only.tsx';

export function Textarea({className, disabled, ...props}: ComponentProps<'textarea'>) {
  const fieldDisabled = useFieldDisabled(disabled);
  return (
    <textarea
      data-slot="textarea"
      disabled={fieldDisabled}
      className={cn(
        'flex field-sizing-content min-h-16 w-full rounded-md border border-input bg-white px-3 py-2 text-base shadow-xs transition-[color,box-shadow] outline-none selection:bg-primary selection:text-primary-foreground placeholder:text-muted-foreground disabled:pointer-events-none disabled:cursor-not-allowed disabled:opacity-50 md:text-sm dark:bg-input/30 focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-invalid:border-destructive aria-invalid:ring-destructive/20 dark:aria-invalid:ring-destructive/40',
        className,
      )}
      {...props}
    />
  );
}
