import {AlertCircleIcon, AlertTriangleIcon, CheckCircleIcon, InfoIcon, SearchIcon, type LucideProps} from 'lucide-react';
import type {ComponentType} from 'react';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {CLASSIFICATION_FILTER_VALUES, observationCodeStyle, type ClassificationFilterValue, type ObservationCodeIconName} from './observationCodes.ts';

const ICONS: Record<ObservationCodeIconName, ComponentType<LucideProps>> = {
  warning: AlertTriangleIcon,
  alert: AlertCircleIcon,
  info: InfoIcon,
  search: SearchIcon,
  check: CheckCircleIcon,
};

export function ObservationCodeIcon({code, className}: {code: unknown; className?: string}) {
  const Icon = ICONS[observationCodeStyle(code).icon];
  return <Icon aria-hidden="true" className={cn('size-3.5 shrink-0', className)} />;
}

export function ObservationCodeBadge({code, withIcon = false, className}: {code: string; withIcon?: boolean; className?: string}) {
  const style = observationCodeStyle(code);
  return (
    <Badge
      variant="outline"
      data-code={code}
      className={cn('font-bold', style.badgeBackground, style.badgeText, style.badgeBorder, withIcon && 'gap-1 rounded-full', className)}
    >
      {withIcon ? <ObservationCodeIcon code={code} /> : null}
      {code}
    </Badge>
  );
}

/** "All" and the template codes as a row of small toggle buttons. */
export function ClassificationFilter({value, onChange}: {value: string; onChange: (value: ClassificationFilterValue) => void}) {
  return (
    <div role="group" aria-label="Filter by classification" className="flex flex-wrap gap-1">
      {CLASSIFICATION_FILTER_VALUES.map((v) => {
        const pressed = v === value;
        return (
          <Button
            key={v}
            type="button"
            size="sm"
            variant="outline"
            aria-pressed={pressed}
            className={cn('h-7 px-2 text-xs', pressed && 'border-amber-500 bg-amber-100 text-amber-900 dark:bg-amber-900/40 dark:text-amber-100')}
            onClick={() => onChange(v)}
          >
            {v === 'all' ? 'All' : v}
          </Button>
        );
      })}
    </div>
  );
}
