import type {ComponentProps} from 'react';
import {Progress as ProgressPrimitive} from 'radix-ui';
import {cn} from './cn.ts';

export function Progress({className, value, ...props}: ComponentProps<typeof ProgressPrimitive.Root>) {
  return (
    <ProgressPrimitive.Root
      data-slot="progress"
      value={value}
      className={cn('relative h-2 w-full overflow-hidden rounded-full bg-primary/20', className)}
      {...props}
    >
      <ProgressPrimitive.Indicator
        data-slot="progress-indicator"
        className="h-full w-full flex-1 bg-primary transition-transform duration-500 ease-out"
        style={{transform: `translateX(-${100 - (value ?? 0)}%)`}}
      />
    </ProgressPrimitive.Root>
  );
}
