import type {ComponentProps, MouseEvent} from 'react';
import {AlertDialog as AlertDialogPrimitive} from 'radix-ui';
import {buttonVariants} from './button.tsx';
import {cn} from './cn.ts';
import {playToastHaptic} from './haptics.ts';

export function AlertDialog(props: ComponentProps<typeof AlertDialogPrimitive.Root>) {
  return <AlertDialogPrimitive.Root data-slot="alert-dialog" {...props} />;
}

export function AlertDialogTrigger(props: ComponentProps<typeof AlertDialogPrimitive.Trigger>) {
  return <AlertDialogPrimitive.Trigger data-slot="alert-dialog-trigger" {...props} />;
}

export function AlertDialogPortal(props: ComponentProps<typeof AlertDialogPrimitive.Portal>) {
  return <AlertDialogPrimitive.Portal data-slot="alert-dialog-portal" {...props} />;
}

// Unlike plain dialogs, alert dialogs keep their motion and blur under
// reduced motion (no `kit-reduced-still`): the confirmation must read as one.
export function AlertDialogOverlay({className, ...props}: ComponentProps<typeof AlertDialogPrimitive.Overlay>) {
  return (
    <AlertDialogPrimitive.Overlay
      data-slot="alert-dialog-overlay"
      className={cn('kit-dialog-overlay fixed inset-0 z-50 bg-black/45 backdrop-blur-sm', className)}
      {...props}
    />
  );
}

export function AlertDialogContent({className, overlayClassName, ...props}: ComponentProps<typeof AlertDialogPrimitive.Content> & {overlayClassName?: string}) {
  return (
    <AlertDialogPortal>
      <AlertDialogOverlay className={overlayClassName} />
      <AlertDialogPrimitive.Content
        data-slot="alert-dialog-content"
        className={cn(
          'kit-dialog-content fixed top-[50%] left-[50%] z-50 grid w-full max-w-[calc(100%-2rem)] translate-x-[-50%] translate-y-[-50%] gap-4 rounded-lg border bg-background p-6 shadow-lg sm:max-w-lg',
          className,
        )}
        {...props}
      />
    </AlertDialogPortal>
  );
}

export function AlertDialogHeader({className, ...props}: ComponentProps<'div'>) {
  return <div data-slot="alert-dialog-header" className={cn('flex flex-col gap-2 text-center sm:text-left', className)} {...props} />;
}

export function AlertDialogFooter({className, ...props}: ComponentProps<'div'>) {
  return <div data-slot="alert-dialog-footer" className={cn('flex flex-col-reverse gap-2 sm:flex-row sm:justify-end', className)} {...props} />;
}

export function AlertDialogTitle({className, ...props}: ComponentProps<typeof AlertDialogPrimitive.Title>) {
  return <AlertDialogPrimitive.Title data-slot="alert-dialog-title" className={cn('text-lg leading-7 font-semibold', className)} {...props} />;
}

export function AlertDialogDescription({className, ...props}: ComponentProps<typeof AlertDialogPrimitive.Description>) {
  return <AlertDialogPrimitive.Description data-slot="alert-dialog-description" className={cn('text-sm text-muted-foreground', className)} {...props} />;
}

/** With `haptic`, a click plays the warning pattern before the caller's handler runs. */
export function AlertDialogAction({className, haptic = false, onClick, ...props}: ComponentProps<typeof AlertDialogPrimitive.Action> & {haptic?: boolean}) {
  const handleClick = (event: MouseEvent<HTMLButtonElement>) => {
    if (haptic) playToastHaptic('warning');
    onClick?.(event);
  };
  return <AlertDialogPrimitive.Action className={cn(buttonVariants(), className)} onClick={handleClick} {...props} />;
}

export function AlertDialogCancel({className, ...props}: ComponentProps<typeof AlertDialogPrimitive.Cancel>) {
  return <AlertDialogPrimitive.Cancel className={cn(buttonVariants({variant: 'outline'}), className)} {...props} />;
}
