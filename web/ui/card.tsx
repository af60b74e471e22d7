import type {ComponentProps} from 'react';
import {cn} from './cn.ts';
import {variants, type VariantProps} from './variants.ts';

const cardVariants = variants('flex flex-col rounded-xl', {
  variants: {
    variant: {
      plain: 'gap-4 border bg-card p-4 text-card-foreground shadow-xs',
      // The highlight is drawn over the content, so it sits on a pseudo-element.
      default:
        'relative gap-6 overflow-hidden border border-black/4 bg-test-background pb-6 text-card-foreground shadow-sm after:pointer-events-none after:absolute after:inset-0 after:rounded-[inherit] after:shadow-[inset_0_0_0_1px_rgb(255_255_255/0.55)] dark:border-black/8 dark:bg-card dark:after:shadow-[inset_0_0_0_1px_rgb(255_255_255/0.04)]',
    },
  },
  defaultVariants: {variant: 'default'},
});

export function Card({className, variant, ...props}: ComponentProps<'div'> & VariantProps<typeof cardVariants>) {
  return <div data-slot="card" className={cn(cardVariants({variant}), className)} {...props} />;
}

export function CardHeader({className, ...props}: ComponentProps<'div'>) {
  return (
    <div
      data-slot="card-header"
      className={cn(
        '@container/card-header grid auto-rows-min grid-rows-[auto_auto] items-start gap-1.5 px-6 has-data-[slot=card-action]:grid-cols-[1fr_auto] [.border-b]:pb-6',
        className,
      )}
      {...props}
    />
  );
}

export function CardTitle({className, ...props}: ComponentProps<'div'>) {
  return <div data-slot="card-title" className={cn('leading-none font-semibold', className)} {...props} />;
}

export function CardDescription({className, ...props}: ComponentProps<'div'>) {
  return <div data-slot="card-description" className={cn('text-sm text-muted-foreground', className)} {...props} />;
}

export function CardAction({className, ...props}: ComponentProps<'div'>) {
  return <div data-slot="card-action" className={cn('col-start-2 row-span-2 row-start-1 self-start justify-self-end', className)} {...props} />;
}

export function CardContent({className, ...props}: ComponentProps<'div'>) {
  return <div data-slot="card-content" className={cn('px-6', className)} {...props} />;
}

export function CardFooter({className, ...props}: ComponentProps<'div'>) {
  return <div data-slot="card-footer" className={cn('flex items-center px-6 [.border-t]:pt-6', className)} {...props} />;
}
