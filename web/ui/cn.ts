import {clsx, type ClassValue} from 'clsx';
import {twMerge} from 'tailwind-merge';
import {FIRST_PAINT_CLASSES} from './cnFirstPaint.ts';

export type {ClassValue};

/**
 * Joins class values (strings, numbers, nested arrays, flag objects; falsy
 * values skipped) and drops every utility class that a later one overrides,
 * so a caller's `className` wins over a component's defaults. The conflict
 * rules are tailwind-merge's stock ones for Tailwind 4: no custom groups.
 * The sign-in form's lists are answered from a table made ahead.
 */
export function cn(...inputs: ClassValue[]): string {
  const joined = clsx(inputs);
  return Object.hasOwn(FIRST_PAINT_CLASSES, joined) ? FIRST_PAINT_CLASSES[joined]! : twMerge(joined);
}
