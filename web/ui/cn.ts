import {clsx, type ClassValue} from 'clsx';
import {twMerge} from 'tailwind-merge';

export type {ClassValue};

/**
 * Joins class values (strings, numbers, nested arrays, flag objects; falsy
 * values skipped) and drops every utility class that a later one overrides,
 * so a caller's `className` wins over a component's defaults. The conflict
 * rules are tailwind-merge's stock ones for Tailwind 4: no custom groups.
 */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
