import {OBSERVATION_TEMPLATE_CODES} from '../../domain/snippetCatalogue.ts';

// How each observation code looks wherever an observation is shown: its label,
// its colour family and icon, and the classes of the card border, tint, text,
// badge and selection checkbox. Codes outside the list use the default style.

export const OBSERVATION_CODE_ORDER = ['C1', 'C2', 'C3', 'FI', 'N/A'] as const;

export type ObservationCodeIconName = 'warning' | 'alert' | 'info' | 'search' | 'check';

export interface ObservationCodeStyle {
  colour: 'red' | 'orange' | 'blue' | 'purple' | 'slate' | 'grey';
  icon: ObservationCodeIconName;
  border: string;
  background: string;
  text: string;
  badgeBackground: string;
  badgeText: string;
  badgeBorder: string;
  checkboxBorder: string;
}

export const DEFAULT_OBSERVATION_CODE_STYLE: ObservationCodeStyle = {
  colour: 'grey',
  icon: 'check',
  border: 'border-l-gray-400',
  background: 'bg-gray-50 dark:bg-gray-900/40',
  text: 'text-gray-700 dark:text-gray-300',
  badgeBackground: 'bg-gray-100 dark:bg-gray-800',
  badgeText: 'text-gray-700 dark:text-gray-200',
  badgeBorder: 'border-gray-300 dark:border-gray-600',
  checkboxBorder: 'border-gray-400',
};

export const OBSERVATION_CODE_STYLES: Readonly<Record<string, ObservationCodeStyle>> = {
  C1: {
    colour: 'red',
    icon: 'warning',
    border: 'border-l-red-500',
    background: 'bg-red-50 dark:bg-red-950/30',
    text: 'text-red-700 dark:text-red-300',
    badgeBackground: 'bg-red-100 dark:bg-red-900/50',
    badgeText: 'text-red-700 dark:text-red-200',
    badgeBorder: 'border-red-300 dark:border-red-700',
    checkboxBorder: 'border-red-400',
  },
  C2: {
    colour: 'orange',
    icon: 'alert',
    border: 'border-l-orange-500',
    background: 'bg-orange-50 dark:bg-orange-950/30',
    text: 'text-orange-700 dark:text-orange-300',
    badgeBackground: 'bg-orange-100 dark:bg-orange-900/50',
    badgeText: 'text-orange-700 dark:text-orange-200',
    badgeBorder: 'border-orange-300 dark:border-orange-700',
    checkboxBorder: 'border-orange-400',
  },
  C3: {
    colour: 'blue',
    icon: 'info',
    border: 'border-l-blue-500',
    background: 'bg-blue-50 dark:bg-blue-950/30',
    text: 'text-blue-700 dark:text-blue-300',
    badgeBackground: 'bg-blue-100 dark:bg-blue-900/50',
    badgeText: 'text-blue-700 dark:text-blue-200',
    badgeBorder: 'border-blue-300 dark:border-blue-700',
    checkboxBorder: 'border-blue-400',
  },
  FI: {
    colour: 'purple',
    icon: 'search',
    border: 'border-l-purple-500',
    background: 'bg-purple-50 dark:bg-purple-950/30',
    text: 'text-purple-700 dark:text-purple-300',
    badgeBackground: 'bg-purple-100 dark:bg-purple-900/50',
    badgeText: 'text-purple-700 dark:text-purple-200',
    badgeBorder: 'border-purple-300 dark:border-purple-700',
    checkboxBorder: 'border-purple-400',
  },
  'N/A': {
    colour: 'slate',
    icon: 'info',
    border: 'border-l-slate-400',
    background: 'bg-slate-50 dark:bg-slate-900/40',
    text: 'text-slate-700 dark:text-slate-300',
    badgeBackground: 'bg-slate-100 dark:bg-slate-800',
    badgeText: 'text-slate-700 dark:text-slate-200',
    badgeBorder: 'border-slate-300 dark:border-slate-600',
    checkboxBorder: 'border-slate-400',
  },
};

const LABELS: Readonly<Record<string, string>> = {
  C1: 'Critical (C1)',
  C2: 'Urgent (C2)',
  C3: 'Improvements (C3)',
  FI: 'Investigation (FI)',
  'N/A': 'Not Applicable',
};

export function observationCodeStyle(code: unknown): ObservationCodeStyle {
  return (
    (typeof code === 'string' && Object.hasOwn(OBSERVATION_CODE_STYLES, code) ? OBSERVATION_CODE_STYLES[code] : undefined) ?? DEFAULT_OBSERVATION_CODE_STYLE
  );
}

export function observationCodeLabel(code: string): string {
  return Object.hasOwn(LABELS, code) ? LABELS[code]! : code;
}

export function isDangerCode(code: unknown): boolean {
  return code === 'C1' || code === 'C2';
}

export function isRemedialCode(code: unknown): boolean {
  return code === 'C1' || code === 'C2' || code === 'C3' || code === 'FI';
}

export type ClassificationFilterValue = 'all' | (typeof OBSERVATION_TEMPLATE_CODES)[number];
export const CLASSIFICATION_FILTER_VALUES: readonly ClassificationFilterValue[] = ['all', ...OBSERVATION_TEMPLATE_CODES];

export const OBSERVATION_LIBRARY_PAGE_SIZE = 80;

/** The library's count line for the results shown so far. */
export function libraryCountLine(shown: number, total: number): string {
  if (shown < total) return `Showing ${shown} of ${total} observations`;
  return `${total} ${total === 1 ? 'observation' : 'observations'}`;
}
