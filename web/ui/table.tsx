import type {ComponentProps} from 'react';
import {cn} from './cn.ts';

const CHECKBOX_CELL = '[&:has([role=checkbox])]:pr-0 [&>[role=checkbox]]:translate-y-[2px]';

/** The caller's className styles both the scrolling container and the table, so a height limit holds for both. */
export function Table({className, ...props}: ComponentProps<'table'>) {
  return (
    <div data-slot="table-container" className={cn('relative w-full overflow-x-auto', className)}>
      <table data-slot="table" className={cn('w-full caption-bottom text-sm', className)} {...props} />
    </div>
  );
}

export function TableHeader({className, ...props}: ComponentProps<'thead'>) {
  return <thead data-slot="table-header" className={cn('[&_tr]:border-b', className)} {...props} />;
}

export function TableBody({className, ...props}: ComponentProps<'tbody'>) {
  return <tbody data-slot="table-body" className={cn('[&_tr:last-child]:border-0', className)} {...props} />;
}

export function TableRow({className, ...props}: ComponentProps<'tr'>) {
  return <tr data-slot="table-row" className={cn('border-b transition-colors hover:bg-muted/50 data-[state=selected]:bg-muted', className)} {...props} />;
}

export function TableHead({className, ...props}: ComponentProps<'th'>) {
  return (
    <th
      data-slot="table-head"
      className={cn('h-10 px-2 text-left align-middle font-medium whitespace-nowrap text-foreground', CHECKBOX_CELL, className)}
      {...props}
    />
  );
}

export function TableCell({className, ...props}: ComponentProps<'td'>) {
  return <td data-slot="table-cell" className={cn('p-2 align-middle whitespace-nowrap', CHECKBOX_CELL, className)} {...props} />;
}
