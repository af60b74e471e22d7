import {ChevronDownIcon} from 'lucide-react';
import {memo} from 'react';
import type {PlainObject} from '../../../base/merge.ts';
import {Button} from '../../../ui/button.tsx';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../../ui/dropdown-menu.tsx';
import {toast} from '../../../ui/toast.tsx';
import type {InspectionOutcome, ScheduleEntry} from '../../../data/eicrRecord.ts';
import {isScheduleSubheading, subheadingRef, type ScheduleSection} from '../../../domain/inspectionSchedule.ts';
import {copyPart9, fillSection, getEntriesAt} from '../scheduleEdits.ts';
import type {UpdateScheduleAndSummary} from '../useScheduleAndSummary.tsx';
import {ScheduleItem} from './ScheduleItem.tsx';
import {BULK_CHOICE_LABELS, sectionLabel, type BulkChoice} from './scheduleLook.ts';

export function SectionBulkActionsMenu({onSelect, disabled}: {onSelect(choice: BulkChoice): void; disabled: boolean}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={disabled}>
        <Button type="button" variant="outline" size="sm" className="navigable-form-input" disabled={disabled}>
          Bulk Fill Section <ChevronDownIcon aria-hidden />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>Bulk Fill Section</DropdownMenuLabel>
        <DropdownMenuItem onSelect={() => onSelect('OK')}>Mark all Satisfactory</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onSelect('NA')}>Mark all N/A</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onSelect('LIM')}>Mark all Limitation</DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={() => onSelect('RESET')}>Reset Section</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export type AddStatusHandler = (itemId: string, fullPath: string, itemText: string, outcome: InspectionOutcome, parentRef?: string, itemRef?: string) => void;
export type EditObservationHandler = (
  fullPath: string,
  itemId: string,
  entry: Partial<ScheduleEntry>,
  itemText: string,
  parentRef?: string,
  itemRef?: string,
) => void;

export interface ScheduleSectionCardProps {
  section: ScheduleSection;
  report: PlainObject | null;
  /** The latest report, for the bulk fill. */
  latestReport(): PlainObject | null;
  isLocked: boolean;
  observationPhotosMap: Readonly<Record<string, readonly string[]>>;
  buildFullPath(itemPath: string): string;
  onAddStatus: AddStatusHandler;
  onEditObservation: EditObservationHandler;
  onDeleteObservation(fullPath: string, entryId: string): void;
  updateScheduleAndSummary: UpdateScheduleAndSummary;
}

function entriesOf(report: PlainObject | null, path: string): Partial<ScheduleEntry>[] {
  const part9 = report?.part9_inspection_schedule as PlainObject | undefined;
  const list = getEntriesAt(part9?.scheduleOfItemsInspected, path);
  return Array.isArray(list) ? (list as Partial<ScheduleEntry>[]) : [];
}

function SectionCard({
  section,
  report,
  latestReport,
  isLocked,
  observationPhotosMap,
  buildFullPath,
  onAddStatus,
  onEditObservation,
  onDeleteObservation,
  updateScheduleAndSummary,
}: ScheduleSectionCardProps) {
  const bulkFill = async (choice: BulkChoice) => {
    const current = latestReport();
    if (isLocked || !current) return;
    const id = toast.loading('Updating section...');
    try {
      const part9 = copyPart9(current);
      fillSection(part9.scheduleOfItemsInspected, section, choice === 'RESET' ? 'OK' : choice);
      await updateScheduleAndSummary(part9);
      toast.success(`${sectionLabel(section.title)} set to ${BULK_CHOICE_LABELS[choice]}`, {id});
    } catch {
      toast.error('Failed to update section.', {id});
    }
  };

  const row = (opts: {id: string; text: string; path: string; itemRef?: string; parentRef?: string; regulation?: string; subItem?: boolean}) => {
    const fullPath = buildFullPath(opts.path);
    return (
      <ScheduleItem
        key={opts.id}
        itemId={opts.id}
        itemText={opts.text}
        itemRef={opts.itemRef}
        parentRef={opts.parentRef}
        subItem={opts.subItem}
        regulation={opts.regulation}
        isLocked={isLocked}
        outcomes={entriesOf(report, opts.path)}
        photoMap={observationPhotosMap}
        onAddStatus={(outcome) => onAddStatus(opts.id, fullPath, opts.text, outcome, opts.parentRef ?? '', opts.itemRef ?? '')}
        onEditObservation={(entry) => onEditObservation(fullPath, opts.id, entry, opts.text, opts.parentRef ?? '', opts.itemRef ?? '')}
        onDeleteObservation={(entryId) => onDeleteObservation(fullPath, entryId)}
      />
    );
  };

  return (
    <section className="rounded-xl border p-4" aria-labelledby={`schedule-section-${section.id}`}>
      <header className="mb-2 flex items-start justify-between gap-3">
        <div>
          <h3 id={`schedule-section-${section.id}`} className="font-semibold">
            {section.title}
          </h3>
          <p className="text-sm text-muted-foreground">{section.description}</p>
        </div>
        <SectionBulkActionsMenu disabled={isLocked} onSelect={(choice) => void bulkFill(choice)} />
      </header>
      {section.specialNotice ? (
        <p className="mb-2 rounded-md bg-muted p-2 text-xs">
          <strong>💡 How to use:</strong> On Right Tap N/A or Lim for quick status • + to add observations (C1, C2, C3, FI) • On Left Tap a badge to reset it to
          ✓ or edit observations
        </p>
      ) : null}
      <div className="divide-y">
        {section.items.map((item) => {
          if (!isScheduleSubheading(item)) return row({id: item.id, text: item.text, path: item.path, itemRef: item.ref, regulation: item.regulation});
          const ref = subheadingRef(item);
          return (
            <div key={item.id} className="py-2">
              <h4 className="text-sm font-semibold">{item.title}</h4>
              {item.subItems.map((sub) =>
                row({
                  id: sub.id || `${item.id || item.title}.${sub.path}`,
                  text: sub.text,
                  path: `${item.path}.${sub.path}`,
                  itemRef: ref,
                  parentRef: ref,
                  regulation: sub.regulation,
                  subItem: true,
                }),
              )}
            </div>
          );
        })}
      </div>
    </section>
  );
}

export const ScheduleSectionCard = memo(SectionCard);
