import {CameraIcon, TriangleAlertIcon} from 'lucide-react';
import {memo, useRef, useState} from 'react';
import {isDeepEqual} from '../../../base/merge.ts';
import {Button} from '../../../ui/button.tsx';
import {cn} from '../../../ui/cn.ts';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../../ui/dropdown-menu.tsx';
import {toast} from '../../../ui/toast.tsx';
import {AnimatedPlusCircleIcon, type AnimatedPlusCircleHandle} from '../../status/AnimatedPlusCircleIcon.tsx';
import {STATUS_BADGE_CLASSES, STATUS_ICONS} from '../../status/statusLook.tsx';
import type {InspectionOutcome, ScheduleEntry} from '../../../data/eicrRecord.ts';
import {dedupeScheduleEntries, isCodedOutcome} from '../scheduleEdits.ts';
import {SCHEDULE_OUTCOMES, scheduleBadgeText, scheduleOutcomeLook} from './scheduleLook.ts';

const NAVIGABLE = 'navigable-form-input';

export interface ScheduleItemProps {
  itemId: string;
  itemText: string;
  itemRef?: string;
  parentRef?: string;
  subItem?: boolean;
  regulation?: string;
  isLocked: boolean;
  outcomes: readonly Partial<ScheduleEntry>[];
  photoMap: Readonly<Record<string, readonly string[]>>;
  onAddStatus(outcome: InspectionOutcome): void;
  onEditObservation(entry: Partial<ScheduleEntry>): void;
  onDeleteObservation(entryId: string): void;
}

function ScheduleItemRow({
  itemText,
  itemRef,
  subItem = false,
  regulation,
  isLocked,
  outcomes,
  photoMap,
  onAddStatus,
  onEditObservation,
  onDeleteObservation,
}: ScheduleItemProps) {
  const shown = dedupeScheduleEntries(outcomes).filter((e) => scheduleOutcomeLook(e.outcome));
  const onlyNa = outcomes.length === 1 && outcomes[0]?.outcome === 'NA';
  const [menuOpen, setMenuOpen] = useState(false);
  const icon = useRef<AnimatedPlusCircleHandle>(null);
  const setMenu = (open: boolean) => {
    setMenuOpen(open);
    if (open) icon.current?.startAnimation();
    else icon.current?.stopAnimation();
  };
  const clickBadge = (entry: Partial<ScheduleEntry>) => {
    if (isCodedOutcome(entry.outcome)) onEditObservation(entry);
    else if (entry.outcome === 'OK' && outcomes.length === 1) toast.info('Use the + button to set a different status');
    else if (entry.id) onDeleteObservation(entry.id);
  };
  return (
    <div className="group flex items-start gap-3 py-2" data-schedule-item={itemRef ?? ''}>
      <div className="w-10 shrink-0 pt-1 text-xs font-semibold text-muted-foreground">{subItem ? '' : itemRef}</div>
      <div className="grid min-w-0 flex-1 gap-1.5">
        <p className="text-sm">
          {subItem ? '• ' : ''}
          {itemText}
          {regulation ? <span className="text-muted-foreground"> ({regulation})</span> : null}
        </p>
        <div className="flex flex-wrap gap-1.5">
          {shown.map((entry) => {
            const look = scheduleOutcomeLook(entry.outcome)!;
            const Icon = STATUS_ICONS[look.icon];
            const photos = entry.id ? photoMap[entry.id] : undefined;
            const pending = !!photos?.some((p) => p.startsWith('local:'));
            return (
              <button
                key={isCodedOutcome(entry.outcome) ? entry.id : 'quick-status'}
                type="button"
                disabled={isLocked}
                aria-label={`Modify status ${entry.outcome}${pending ? ', photo upload pending' : ''}`}
                onClick={() => clickBadge(entry)}
                className={cn(
                  NAVIGABLE,
                  'inline-flex h-7 items-center gap-1 rounded-md border px-2 text-xs font-semibold disabled:opacity-60',
                  STATUS_BADGE_CLASSES[look.colour],
                )}
              >
                <Icon className="size-3.5" aria-hidden />
                {scheduleBadgeText(entry.outcome as string)}
                {photos?.length ? <CameraIcon className="size-3" aria-hidden /> : null}
                {pending ? <TriangleAlertIcon className="size-3 text-amber-600" aria-hidden /> : null}
              </button>
            );
          })}
        </div>
      </div>
      <div className="flex shrink-0 items-center gap-1 pointer-fine:opacity-0 pointer-fine:group-hover:opacity-100 pointer-fine:group-focus-within:opacity-100">
        {onlyNa ? (
          <Button
            type="button"
            variant="outline"
            size="sm"
            className={cn(NAVIGABLE, 'h-7 px-2 text-xs')}
            disabled={isLocked}
            aria-label="Set as Satisfactory"
            onClick={() => onAddStatus('OK')}
          >
            SAT
          </Button>
        ) : (
          <Button
            type="button"
            variant="outline"
            size="sm"
            className={cn(NAVIGABLE, 'h-7 px-2 text-xs')}
            disabled={isLocked}
            aria-label="Set as Not Applicable"
            onClick={() => onAddStatus('NA')}
          >
            N/A
          </Button>
        )}
        <Button
          type="button"
          variant="outline"
          size="sm"
          className={cn(NAVIGABLE, 'h-7 px-2 text-xs')}
          disabled={isLocked}
          aria-label="Set as Limitation"
          onClick={() => onAddStatus('LIM')}
        >
          Lim
        </Button>
        <DropdownMenu open={menuOpen} onOpenChange={setMenu}>
          <DropdownMenuTrigger asChild disabled={isLocked}>
            <Button
              type="button"
              variant="ghost"
              size="icon"
              className={cn(NAVIGABLE, 'size-7 rounded-full')}
              disabled={isLocked}
              aria-label="Add status or observation"
            >
              <AnimatedPlusCircleIcon ref={icon} size={20} />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end" className="w-64">
            <DropdownMenuLabel>Set Status</DropdownMenuLabel>
            <DropdownMenuItem onSelect={() => onAddStatus('OK')}>{SCHEDULE_OUTCOMES[0]!.label}</DropdownMenuItem>
            <DropdownMenuSeparator />
            <DropdownMenuLabel>Add Observation</DropdownMenuLabel>
            {SCHEDULE_OUTCOMES.filter((o) => o.isObservation).map((o) => {
              const Icon = STATUS_ICONS[o.icon];
              return (
                <DropdownMenuItem key={o.outcome} onSelect={() => onAddStatus(o.outcome)}>
                  <Icon aria-hidden />
                  {o.label}
                </DropdownMenuItem>
              );
            })}
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
    </div>
  );
}

/** One answerable row; it re-renders only when what it shows changed (entries by deep comparison). */
export const ScheduleItem = memo(
  ScheduleItemRow,
  (a, b) =>
    a.itemId === b.itemId &&
    a.isLocked === b.isLocked &&
    a.itemText === b.itemText &&
    a.itemRef === b.itemRef &&
    a.parentRef === b.parentRef &&
    a.regulation === b.regulation &&
    a.photoMap === b.photoMap &&
    isDeepEqual(a.outcomes, b.outcomes),
);
ScheduleItem.displayName = 'ScheduleItem';
