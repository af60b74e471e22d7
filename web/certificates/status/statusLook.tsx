import {AlertCircleIcon, AlertTriangleIcon, BanIcon, CheckIcon, InfoIcon, SearchIcon, type LucideIcon} from 'lucide-react';
import type {StatusColour, StatusIcon} from './statusRules.ts';

// How a status or a schedule outcome looks: one colour and one icon each,
// shared by the status select and the schedule of inspections.

export const STATUS_ICONS: Readonly<Record<StatusIcon, LucideIcon>> = {
  check: CheckIcon,
  ban: BanIcon,
  'alert-circle': AlertCircleIcon,
  'alert-triangle': AlertTriangleIcon,
  info: InfoIcon,
  search: SearchIcon,
};

export const STATUS_BADGE_CLASSES: Readonly<Record<StatusColour | 'amber', string>> = {
  green: 'border-green-600/30 bg-green-600/10 text-green-700 dark:text-green-400',
  gray: 'border-zinc-500/30 bg-zinc-500/10 text-zinc-600 dark:text-zinc-300',
  orange: 'border-orange-500/30 bg-orange-500/10 text-orange-700 dark:text-orange-400',
  amber: 'border-amber-500/30 bg-amber-500/10 text-amber-700 dark:text-amber-400',
  red: 'border-red-600/30 bg-red-600/10 text-red-700 dark:text-red-400',
  blue: 'border-blue-600/30 bg-blue-600/10 text-blue-700 dark:text-blue-400',
  purple: 'border-purple-600/30 bg-purple-600/10 text-purple-700 dark:text-purple-400',
};
