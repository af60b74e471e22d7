import {CloudIcon, LockIcon, UnlockIcon} from 'lucide-react';
import {motion} from 'motion/react';
import {useMemo, useState, type ReactNode} from 'react';
import {Link} from '../../platform/router.tsx';
import {useReportPreloadScope} from '../../sync/useReportPreloadScope.ts';
import {Avatar, AvatarFallback} from '../../ui/avatar.tsx';
import {Badge} from '../../ui/badge.tsx';
import {cn} from '../../ui/cn.ts';
import {Skeleton} from '../../ui/skeleton.tsx';
import {Tooltip, TooltipContent, TooltipTrigger} from '../../ui/tooltip.tsx';
import {selectWindowedItems} from '../core/windowedItems.ts';
import {assessmentBadge, badgeLabel, certificateRowPath, type AssessmentTone, type CertificateListRow} from './certificateList.ts';
import {CertificateRowMenu} from './CertificateRowMenu.tsx';
import type {CertificateActions} from './useCertificateActions.tsx';
import {isHiddenPhase, type DeletionPhase} from './useListDeletion.ts';
import {rowLayout, rowMotion, type ListMotion} from './useListTransition.ts';

export const TABLE_HEIGHT = 650;
export const ROW_HEIGHT = 73;
export const OVERSCAN = 1;
export const PRELOAD_MARGIN = 120;
const SKELETON_ROWS = 8;

/** The rows to draw for a scroll position: those in view plus the overscan either side. */
export function virtualRange(count: number, scrollTop: number, viewport = TABLE_HEIGHT, rowHeight = ROW_HEIGHT, overscan = OVERSCAN) {
  if (count === 0) return {start: 0, end: 0};
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const last = Math.ceil((Math.max(0, scrollTop) + viewport) / rowHeight);
  return {start: Math.max(0, first - overscan), end: Math.min(count, last + overscan)};
}

const TONES: Record<AssessmentTone, string> = {
  muted: 'border-transparent bg-muted text-muted-foreground',
  success: 'border-transparent bg-emerald-600 text-white',
  destructive: 'border-transparent bg-destructive text-white',
  warning: 'border-transparent bg-amber-500 text-white',
  plain: '',
};

function Hint({label, children}: {label: string; children: ReactNode}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}

function Workflow({row}: {row: CertificateListRow}) {
  if (row.statusName === 'Archived') return <Badge variant="secondary">Archived</Badge>;
  if (!row.statusName) return <span className="text-muted-foreground">Uncategorized</span>;
  return (
    <span className="inline-flex items-center gap-1.5">
      <span
        aria-hidden
        className="size-2 rounded-full"
        style={{backgroundColor: row.statusColor ? `var(--kanban-board-circle-${row.statusColor})` : 'currentColor'}}
      />
      <span style={row.statusColor ? {color: `var(--kanban-board-circle-${row.statusColor})`} : undefined}>{row.statusName}</span>
    </span>
  );
}

const READY_FOR_QS_KINDS = new Set(['EICR', 'EIC', 'COC']);

interface RowProps {
  row: CertificateListRow;
  actions: CertificateActions;
  onDelete: (row: CertificateListRow) => void;
  phase?: DeletionPhase;
  listMotion: ListMotion;
  index: number;
  reducedMotion: boolean;
}

function deletionMotion(phase: DeletionPhase | undefined) {
  if (phase === 'closing') return {animate: {opacity: 0.7}, transition: {duration: 0.15}};
  if (phase === 'exiting') return {animate: {opacity: 0, y: -6}, transition: {duration: 0.15}};
  return null;
}

function CertificateRow({row, actions, onDelete, phase, listMotion, index, reducedMotion}: RowProps) {
  const badge = assessmentBadge(row);
  const moving = rowMotion(listMotion, index);
  const leaving = deletionMotion(phase);
  const place = rowLayout(reducedMotion);
  return (
    <motion.tr
      data-testid="certificate-row"
      data-row-id={row.id}
      data-phase={phase}
      style={{height: ROW_HEIGHT}}
      layout={place.layout}
      initial={moving.initial}
      animate={leaving?.animate ?? moving.animate}
      transition={{...(leaving?.transition ?? moving.transition), layout: place.transition}}
      className={cn('border-b hover:bg-muted/50', row.isPendingSync && 'bg-amber-50/60 dark:bg-amber-950/20')}
    >
      <td className="px-2">
        <CertificateRowMenu row={row} actions={actions} onDelete={onDelete} />
      </td>
      <td className="px-2">
        <span className="inline-flex items-center gap-1.5">
          <Badge variant="outline">{badgeLabel(row.type)}</Badge>
          {row.isPendingSync ? (
            <Hint label="Saved offline — will sync when online">
              <CloudIcon className="size-4 text-amber-600" aria-label="Saved offline — will sync when online" />
            </Hint>
          ) : null}
        </span>
      </td>
      <td className="max-w-[22rem] px-2">
        <Link
          href={certificateRowPath(row)}
          className="line-clamp-2 font-medium [overflow-wrap:anywhere] hover:underline"
          title={row.siteAddress || undefined}
          onPointerEnter={() => actions.preload(row)}
          onFocus={() => actions.preload(row)}
        >
          {row.siteAddress || 'No Address'}
        </Link>
        {!row.isLocked && row.readyForQs && READY_FOR_QS_KINDS.has(row.reportTypeCode) ? (
          <span className="mt-0.5 block text-xs font-medium text-primary">Ready for QS</span>
        ) : null}
      </td>
      <td className="px-2">
        <Hint label={row.isLocked ? 'Locked' : 'Unlocked'}>
          {row.isLocked ? <LockIcon className="size-4" aria-label="Locked" /> : <UnlockIcon className="size-4 text-muted-foreground" aria-label="Unlocked" />}
        </Hint>
      </td>
      <td className="px-2 text-sm">
        <Workflow row={row} />
      </td>
      <td className="px-2">
        <Badge className={TONES[badge.tone]} variant={badge.tone === 'plain' ? 'outline' : undefined}>
          {badge.label}
        </Badge>
      </td>
      <td className="px-2 text-sm">
        <CellText text={row.clientId || row.isPendingSync ? row.clientName : 'No Client'} />
      </td>
      <td className="px-2 text-sm">
        {row.assigneeName ? (
          <span className="inline-flex items-center gap-2">
            <Avatar className="size-7">
              <AvatarFallback className="text-xs">{row.assigneeInitials}</AvatarFallback>
            </Avatar>
            <CellText text={row.assigneeName} />
          </span>
        ) : (
          <span className="text-muted-foreground">Unassigned</span>
        )}
      </td>
    </motion.tr>
  );
}

/** One line of a cell, cut with an ellipsis when long; the full text is its tooltip. */
function CellText({text}: {text: string | null | undefined}) {
  return (
    <span className="block max-w-[14rem] truncate" title={text ?? undefined}>
      {text}
    </span>
  );
}

const COLUMNS = ['Actions', 'Type', 'Site Address', 'Lock', 'Workflow', 'Assessment', 'Client', 'Assignee'];

export interface CertificatesTableProps {
  rows: readonly CertificateListRow[];
  loading: boolean;
  actions: CertificateActions;
  phases: ReadonlyMap<string, DeletionPhase>;
  onDelete: (row: CertificateListRow) => void;
  listMotion?: ListMotion;
  /** Changes whenever a new set of rows enters, so that they enter afresh. */
  generation?: number;
  reducedMotion?: boolean;
}

/**
 * `CertificatesTable`: a fixed-height scroll box with a sticky header. Only the rows in
 * view (and one either side) are in the DOM, with spacer rows holding the scroll height;
 * the rows in and near view form the report preloader's scope.
 */
export function CertificatesTable({
  rows,
  loading,
  actions,
  phases,
  onDelete,
  listMotion = 'idle',
  generation = 0,
  reducedMotion = false,
}: CertificatesTableProps) {
  const [scrollTop, setScrollTop] = useState(0);
  const shown = useMemo(() => rows.filter((row) => !isHiddenPhase(phases.get(row.id))), [rows, phases]);
  const {start, end} = virtualRange(shown.length, scrollTop);

  const preloadRequests = useMemo(() => {
    const items = shown.map((row, index) => ({row, start: index * ROW_HEIGHT, end: (index + 1) * ROW_HEIGHT}));
    const near = selectWindowedItems(items.slice(Math.max(0, start - 3), end + 3), scrollTop, TABLE_HEIGHT, PRELOAD_MARGIN);
    return near.map(({row}) => ({reportType: row.reportTypeCode, reportId: row.id}));
  }, [shown, start, end, scrollTop]);
  useReportPreloadScope(preloadRequests);

  return (
    <div
      data-testid="certificates-table"
      className="relative overflow-auto rounded-md border"
      style={{height: TABLE_HEIGHT}}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <table className="w-full min-w-[960px] caption-bottom text-sm">
        <thead className="sticky top-0 z-10 bg-background shadow-[0_1px_0_var(--border)]">
          <tr>
            {COLUMNS.map((name) => (
              <th key={name} scope="col" className="h-10 px-2 text-left align-middle font-medium whitespace-nowrap text-muted-foreground">
                {name === 'Actions' ? <span className="sr-only">Actions</span> : name}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {loading
            ? Array.from({length: SKELETON_ROWS}, (_, i) => (
                <tr key={`skeleton-${i}`} data-testid="certificate-skeleton-row" style={{height: ROW_HEIGHT}} className="border-b">
                  {COLUMNS.map((name) => (
                    <td key={name} className="px-2">
                      <Skeleton className="h-4 w-full max-w-32" />
                    </td>
                  ))}
                </tr>
              ))
            : null}
          {!loading && shown.length === 0 ? (
            <tr>
              <td colSpan={COLUMNS.length} className="py-16 text-center">
                <p className="font-medium">No certificates found</p>
                <p className="text-sm text-muted-foreground">Try adjusting your search or filter criteria</p>
              </td>
            </tr>
          ) : null}
          {!loading && start > 0 ? <tr aria-hidden style={{height: start * ROW_HEIGHT}} /> : null}
          {!loading
            ? shown
                .slice(start, end)
                .map((row, i) => (
                  <CertificateRow
                    key={`${generation}:${row.id}`}
                    row={row}
                    actions={actions}
                    onDelete={onDelete}
                    phase={phases.get(row.id)}
                    listMotion={listMotion}
                    index={start + i}
                    reducedMotion={reducedMotion}
                  />
                ))
            : null}
          {!loading && end < shown.length ? <tr aria-hidden style={{height: (shown.length - end) * ROW_HEIGHT}} /> : null}
        </tbody>
      </table>
    </div>
  );
}
