import {createContext, useContext, useId, useState, type ComponentProps} from 'react';
import {Select as SelectPrimitive} from 'radix-ui';
import {motion, useReducedMotion} from 'motion/react';
import {CheckIcon, ChevronDownIcon, ChevronUpIcon} from 'lucide-react';
import {cn} from './cn.ts';
import {floatingMotion, floatingSurface} from './floating.ts';
import {useFieldDisabled} from './read-only.tsx';

export function Select({disabled, ...props}: ComponentProps<typeof SelectPrimitive.Root>) {
  const fieldDisabled = useFieldDisabled(disabled);
  return <SelectPrimitive.Root data-slot="select" disabled={fieldDisabled} {...props} />;
}

export function SelectGroup(props: ComponentProps<typeof SelectPrimitive.Group>) {
  return <SelectPrimitive.Group data-slot="select-group" {...props} />;
}

export function SelectValue(props: ComponentProps<typeof SelectPrimitive.Value>) {
  return <SelectPrimitive.Value data-slot="select-value" {...props} />;
}

export function SelectTrigger({className, size = 'default', children, ...props}: ComponentProps<typeof SelectPrimitive.Trigger> & {size?: 'sm' | 'default'}) {
  return (
    <SelectPrimitive.Trigger
      data-slot="select-trigger"
      data-size={size}
      className={cn(
        "flex w-fit items-center justify-between gap-2 rounded-md border border-input bg-transparent px-3 py-2 text-sm whitespace-nowrap shadow-xs transition-[color,box-shadow] outline-none disabled:cursor-not-allowed disabled:opacity-50 data-[placeholder]:text-muted-foreground data-[size=default]:h-9 data-[size=sm]:h-8 *:data-[slot=select-value]:line-clamp-1 *:data-[slot=select-value]:flex *:data-[slot=select-value]:items-center *:data-[slot=select-value]:gap-2 dark:bg-input/30 dark:hover:bg-input/50 focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-invalid:border-destructive aria-invalid:ring-destructive/20 dark:aria-invalid:ring-destructive/40 [&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4 [&_svg:not([class*='text-'])]:text-muted-foreground",
        className,
      )}
      {...props}
    >
      {children}
      <SelectPrimitive.Icon asChild>
        <ChevronDownIcon className="size-4 opacity-50" />
      </SelectPrimitive.Icon>
    </SelectPrimitive.Trigger>
  );
}

interface HighlightState {
  listId: string;
  activeId: string | null;
  setActiveId: (update: (current: string | null) => string | null) => void;
}

const HighlightContext = createContext<HighlightState | null>(null);

export function SelectContent({className, children, position = 'popper', ...props}: ComponentProps<typeof SelectPrimitive.Content>) {
  // Each open list has its own gliding highlight, keyed by this id.
  const listId = useId();
  const [activeId, setActiveId] = useState<string | null>(null);
  return (
    <SelectPrimitive.Portal>
      <SelectPrimitive.Content
        data-slot="select-content"
        position={position}
        className={cn(
          floatingSurface,
          floatingMotion,
          'relative max-h-(--radix-select-content-available-height) min-w-[8rem] origin-(--radix-select-content-transform-origin) overflow-x-hidden overflow-y-auto rounded-md shadow-md',
          position === 'popper' &&
            'data-[side=bottom]:translate-y-1 data-[side=left]:-translate-x-1 data-[side=right]:translate-x-1 data-[side=top]:-translate-y-1',
          className,
        )}
        {...props}
      >
        <SelectScrollUpButton />
        <SelectPrimitive.Viewport
          className={cn('p-1', position === 'popper' && 'h-[var(--radix-select-trigger-height)] w-full min-w-[var(--radix-select-trigger-width)] scroll-my-1')}
          onPointerLeave={() => setActiveId(() => null)}
        >
          <HighlightContext.Provider value={{listId, activeId, setActiveId}}>{children}</HighlightContext.Provider>
        </SelectPrimitive.Viewport>
        <SelectScrollDownButton />
      </SelectPrimitive.Content>
    </SelectPrimitive.Portal>
  );
}

export function SelectLabel({className, ...props}: ComponentProps<typeof SelectPrimitive.Label>) {
  return <SelectPrimitive.Label data-slot="select-label" className={cn('px-2 py-1.5 text-xs text-muted-foreground', className)} {...props} />;
}

export function SelectItem({className, children, value, ...props}: ComponentProps<typeof SelectPrimitive.Item>) {
  const highlight = useContext(HighlightContext);
  const reduced = useReducedMotion() ?? false;
  const active = highlight !== null && highlight.activeId === value;
  const activate = () => highlight?.setActiveId(() => value);
  return (
    <SelectPrimitive.Item
      data-slot="select-item"
      data-active={active || undefined}
      value={value}
      className={cn(
        "relative flex w-full cursor-default items-center gap-2 rounded-sm py-1.5 pr-8 pl-2 text-sm outline-hidden select-none focus:bg-transparent focus:text-accent-foreground data-[disabled]:pointer-events-none data-[disabled]:opacity-50 data-[highlighted]:bg-transparent data-[highlighted]:text-accent-foreground [&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4 [&_svg:not([class*='text-'])]:text-muted-foreground *:[span]:last:flex *:[span]:last:items-center *:[span]:last:gap-2",
        className,
      )}
      onPointerMove={activate}
      onFocus={activate}
      onBlur={() => highlight?.setActiveId((current) => (current === value ? null : current))}
      {...props}
    >
      {active && highlight && (
        <motion.span
          aria-hidden="true"
          data-slot="select-highlight"
          layoutId={`select-highlight-${highlight.listId}`}
          className="absolute inset-0 -z-10 rounded-sm bg-accent"
          transition={reduced ? {duration: 0} : {type: 'spring', stiffness: 350, damping: 35}}
        />
      )}
      <span className="absolute right-2 flex size-3.5 items-center justify-center">
        <SelectPrimitive.ItemIndicator>
          <CheckIcon className="size-4" />
        </SelectPrimitive.ItemIndicator>
      </span>
      <SelectPrimitive.ItemText>{children}</SelectPrimitive.ItemText>
    </SelectPrimitive.Item>
  );
}

export function SelectSeparator({className, ...props}: ComponentProps<typeof SelectPrimitive.Separator>) {
  return <SelectPrimitive.Separator data-slot="select-separator" className={cn('pointer-events-none -mx-1 my-1 h-px bg-border', className)} {...props} />;
}

function SelectScrollUpButton({className, ...props}: ComponentProps<typeof SelectPrimitive.ScrollUpButton>) {
  return (
    <SelectPrimitive.ScrollUpButton
      data-slot="select-scroll-up-button"
      className={cn('flex cursor-default items-center justify-center py-1', className)}
      {...props}
    >
      <ChevronUpIcon className="size-4" />
    </SelectPrimitive.ScrollUpButton>
  );
}

function SelectScrollDownButton({className, ...props}: ComponentProps<typeof SelectPrimitive.ScrollDownButton>) {
  return (
    <SelectPrimitive.ScrollDownButton
      data-slot="select-scroll-down-button"
      className={cn('flex cursor-default items-center justify-center py-1', className)}
      {...props}
    >
      <ChevronDownIcon className="size-4" />
    </SelectPrimitive.ScrollDownButton>
  );
}
