import type {ComponentProps} from 'react';
import {Switch as SwitchPrimitive} from 'radix-ui';
import {cn} from './cn.ts';

/** A wider switch that holds icons. Not tied to the read-only context: callers pass `disabled`. */
export function IconSwitch({className, ...props}: ComponentProps<typeof SwitchPrimitive.Root>) {
  return (
    <SwitchPrimitive.Root
      data-slot="icon-switch"
      className={cn(
        'group/icon-switch relative inline-flex h-7 w-12 shrink-0 items-center rounded-full bg-input text-muted-foreground shadow-inner transition-all duration-200 focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background focus-visible:outline-none active:scale-[0.98] disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:bg-primary data-[state=checked]:text-primary-foreground',
        className,
      )}
      {...props}
    />
  );
}

export function IconSwitchThumb({className, ...props}: ComponentProps<typeof SwitchPrimitive.Thumb>) {
  return (
    <SwitchPrimitive.Thumb
      data-slot="icon-switch-thumb"
      className={cn(
        'pointer-events-none absolute left-0.5 z-10 flex size-6 items-center justify-center rounded-full bg-background text-foreground shadow-sm transition-[translate,scale] duration-200 group-active/icon-switch:scale-95 data-[state=checked]:translate-x-5',
        className,
      )}
      {...props}
    />
  );
}

const ICON_POSITION = {
  left: 'absolute left-2 opacity-100 group-data-[state=checked]/icon-switch:opacity-0',
  right: 'absolute right-2 opacity-0 group-data-[state=checked]/icon-switch:opacity-100',
  thumb: 'flex size-full items-center justify-center',
} as const;

export function IconSwitchIcon({className, position, ...props}: ComponentProps<'span'> & {position: keyof typeof ICON_POSITION}) {
  return (
    <span
      data-slot="icon-switch-icon"
      aria-hidden="true"
      className={cn(
        "pointer-events-none flex items-center transition-opacity duration-200 [&_svg:not([class*='size-'])]:size-4",
        ICON_POSITION[position],
        className,
      )}
      {...props}
    />
  );
}
