import {useCallback, useDeferredValue, useEffect, useMemo, useRef, useState} from 'react';
import {KanbanSquareIcon, MoreVerticalIcon} from 'lucide-react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {namedQueries} from '../data/queries.ts';
import {getReportPath, getReportTypeShortLabel} from '../data/reportTypes.ts';
import type {Client} from '../data/schema.ts';
import {planAutoArchive, runJournaledMutation, runJournaledTransaction, type JournalSyncClient} from '../offline/journal.ts';
import {useSyncHealth} from '../platform/networkState.ts';
import {useNavigate} from '../platform/router.tsx';
import {useSyncClient} from '../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../sync/useSyncQuery.ts';
import {Button} from '../ui/button.tsx';
import {Card, CardContent} from '../ui/card.tsx';
import {Input} from '../ui/input.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger} from '../ui/dropdown-menu.tsx';
import {toast} from '../ui/toast.tsx';
import {DndMonitorProvider} from './board/DndMonitorProvider.tsx';
import {KanbanBoardContent, type BoardUser} from './board/KanbanBoardContent.tsx';
import {getNameInitials, isKanbanColumnColor} from './model/columns.ts';
import {KANBAN_CARD_TRANSFER_TYPE} from './model/dragRules.ts';
import {REPORT_TABLE_BY_TYPE, newColumnId, toLocalDateKey, type PlannerRow} from './model/moves.ts';
import {
  assemblePlannerBoard,
  inCardOrder,
  keepUnchangedCards,
  NO_FILTERS,
  type PlannerFilters,
  type PlannerReport,
  type PlannerSummary,
} from './model/board.ts';
import {FilterCombobox} from './board/FilterCombobox.tsx';
import {PlannerProvider, type PlannerCard, type PlannerContextValue} from './PlannerContext.tsx';
import {ScheduleCalendar} from './ScheduleCalendar.tsx';
import {usePlannerColumnOrder, usePlannerReportMoves} from './usePlannerMoves.ts';

interface ColumnRow {
  id: string;
  companyId: string;
  title: string;
  order: number;
  color?: string | null;
  isCompleted?: boolean | null;
}

const UNCATEGORISED_PAGE = 30;
const COLUMN_FAILURE = 'The column change could not sync. Check saved changes.';
const ARCHIVE_FAILURE = 'The archive change could not sync. Check saved changes.';

function reportFailure(title: string, error: unknown): void {
  toast.error(title, {description: error instanceof Error ? error.message : String(error)});
}

function UncategorisedReports({cards}: {cards: readonly PlannerCard[]}) {
  const [shown, setShown] = useState(UNCATEGORISED_PAGE);
  const navigate = useNavigate();
  if (cards.length === 0) return null;
  const hidden = cards.length - shown;
  return (
    <section aria-labelledby="planner-uncategorised" className="space-y-3">
      <h2 id="planner-uncategorised" className="text-lg font-semibold">
        Uncategorized Reports <span className="text-muted-foreground">({cards.length})</span>
      </h2>
      <p className="text-sm text-muted-foreground">
        These reports haven&apos;t been assigned to a workflow stage yet. Drag them to the appropriate column or click to edit.
      </p>
      <ul className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
        {cards.slice(0, shown).map((card) => {
          const path = getReportPath(card.reportType, card.id) ?? '/certificates';
          return (
            <li key={card.id}>
              <a
                href={path}
                draggable
                data-uncategorised-report={card.id}
                onDragStart={(event) => {
                  event.dataTransfer.setData(KANBAN_CARD_TRANSFER_TYPE, card.id);
                  event.dataTransfer.setData('text/plain', card.id);
                  event.dataTransfer.effectAllowed = 'move';
                }}
                onClick={(e) => (e.preventDefault(), navigate(path))}
                className="block rounded-lg border bg-card p-3 text-sm shadow-sm hover:bg-muted/50"
              >
                <span className="block font-medium">{card.siteAddress.startsWith('Report ') ? `Report ${card.id.slice(0, 8)}` : card.siteAddress}</span>
                <span className="block text-muted-foreground">{card.clientName === 'No Client Assigned' ? 'No client assigned' : card.clientName}</span>
                <span className="block text-xs text-muted-foreground">Needs categorization</span>
              </a>
            </li>
          );
        })}
      </ul>
      {hidden > 0 ? (
        <Button variant="outline" onClick={() => setShown((n) => n + UNCATEGORISED_PAGE)}>
          Show more reports ({Math.min(UNCATEGORISED_PAGE, hidden)} next)
        </Button>
      ) : null}
    </section>
  );
}

const COMPLETED_DATE = new Intl.DateTimeFormat('en-GB', {day: 'numeric', month: 'short', year: 'numeric'});

function completedText(value: string | null): string {
  const date = value ? new Date(value) : null;
  return date && !Number.isNaN(date.getTime()) ? `Completed ${COMPLETED_DATE.format(date)}` : 'Completed N/A';
}

function ArchivedReports({cards, onRestore}: {cards: readonly PlannerCard[]; onRestore(id: string): void}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const deferred = useDeferredValue(search);
  const needle = deferred.trim().toLowerCase();
  const shown = useMemo(
    () =>
      needle
        ? cards.filter((c) =>
            [c.siteAddress, c.clientName, c.serialNumber, getReportTypeShortLabel(c.reportType) ?? '', c.id].some((text) =>
              text.toLowerCase().includes(needle),
            ),
          )
        : cards,
    [cards, needle],
  );
  const navigate = useNavigate();
  if (cards.length === 0) return null;
  return (
    <section aria-labelledby="planner-archive" className="space-y-3">
      <div className="flex items-center gap-3">
        <h2 id="planner-archive" className="text-lg font-semibold">
          Archive <span className="text-muted-foreground">({cards.length})</span>
        </h2>
        <Button variant="outline" size="sm" onClick={() => setOpen((o) => !o)}>
          {open ? 'Hide Archive' : 'Show Archive'}
        </Button>
      </div>
      {open ? (
        <div className="space-y-2">
          <p className="text-sm text-muted-foreground">Archived reports. Restore to move back to the completed column with a fresh 30-day timer.</p>
          <div className="flex items-center gap-3 text-sm text-muted-foreground">
            <span>
              Showing {shown.length} of {cards.length}
            </span>
            {needle ? <span>Filtered by search</span> : null}
          </div>
          <div className="flex gap-2">
            <Input
              placeholder="Search archived reports..."
              aria-label="Search archived reports by site, client, reference, or type"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            {search ? (
              <Button variant="ghost" size="sm" aria-label="Clear archive search" onClick={() => setSearch('')}>
                Clear
              </Button>
            ) : null}
          </div>
          {shown.length === 0 ? (
            <div className="rounded-lg border p-4 text-sm">
              <p className="font-medium">No archived reports found</p>
              <p className="text-muted-foreground">Try adjusting your search to find a specific archived report.</p>
            </div>
          ) : null}
          <ul className="max-h-[32rem] space-y-2 overflow-y-auto">
            {shown.map((card) => {
              const path = getReportPath(card.reportType, card.id) ?? '/certificates';
              return (
                <li key={card.id} className="flex items-center justify-between gap-3 rounded-lg border bg-card p-3 text-sm">
                  <div>
                    <a href={path} onClick={(e) => (e.preventDefault(), navigate(path))} className="font-medium hover:underline">
                      {card.siteAddress}
                    </a>
                    <p className="text-muted-foreground">
                      {card.clientName} · {getReportTypeShortLabel(card.reportType) ?? card.reportType}
                      {card.serialNumber ? ` · Ref ${card.serialNumber}` : ''} · {completedText(card.completedAt)}
                    </p>
                  </div>
                  <div className="flex gap-2">
                    <Button size="sm" variant="outline" onClick={() => onRestore(card.id)}>
                      Restore
                    </Button>
                    <Button size="sm" variant="ghost" onClick={() => navigate(path)}>
                      Open
                    </Button>
                  </div>
                </li>
              );
            })}
          </ul>
        </div>
      ) : (
        <p className="text-sm text-muted-foreground">
          {cards.length} archived {cards.length === 1 ? 'report' : 'reports'}.
        </p>
      )}
    </section>
  );
}

function PlannerEmptyState({isAdmin, onSetUp}: {isAdmin: boolean; onSetUp(): void}) {
  return (
    <Card className="border-dashed">
      <CardContent className="space-y-4 p-6">
        <h2 className="text-xl font-semibold">Welcome to the Workflow Planner</h2>
        <p className="text-muted-foreground">Organize your EICR workflow from start to finish.</p>
        {isAdmin ? (
          <>
            <ol className="space-y-2 text-sm">
              <li>
                <strong>1. Create Columns</strong> Use the board options menu to add stages like &quot;New&quot;, &quot;On-Site&quot;, or &quot;Completed&quot;.
              </li>
              <li>
                <strong>2. Customize</strong> Assign colors to your columns to visually track your pipeline or mark stages like &quot;Blocked&quot;.
              </li>
              <li>
                <strong>3. Set &apos;Completed&apos; Stage</strong> Mark your final column as &apos;Completed&apos; to enable performance tracking in the Admin
                Dashboard.
              </li>
            </ol>
            <Button onClick={onSetUp}>Set Up Your Board</Button>
          </>
        ) : (
          <div role="alert" className="rounded-lg border p-4">
            <p className="font-medium">Ready to Go!</p>
            <p className="text-sm text-muted-foreground">
              The workflow planner is ready. An administrator just needs to set up the first set of columns to get started.
            </p>
          </div>
        )}
      </CardContent>
    </Card>
  );
}

/** The company's work board: workflow columns of reports, moved by pointer, finger or keyboard. */
export function PlannerPage() {
  const {user} = useAuth();
  const client = useSyncClient();
  const journalClient = client as unknown as JournalSyncClient;
  const companyId = user?.companyId ?? 'no-company';
  const isAdmin = user?.role === 'admin';
  const health = useSyncHealth();
  const [storedColumns = []] = useSyncQuery(namedQueries.kanban_columns_19a91844({p0: companyId}), LIST_QUERY_OPTIONS);
  // The layout keeps the company's summaries synced and drawn from the replica already (newest
  // first); the board reads that same view and sorts it by card order itself, since a second view
  // of every report in another order would be built afresh each time the board opens.
  const [summaryRows = [], summaryStatus] = useSyncQuery(namedQueries.report_summaries_8e1e66b3({p0: companyId}), LIST_QUERY_OPTIONS);
  const [clientRows = []] = useSyncQuery(namedQueries.client_25fbf3be(), LIST_QUERY_OPTIONS);
  const [userRows = []] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyId}), LIST_QUERY_OPTIONS);

  const summaries = useMemo(() => inCardOrder(summaryRows as unknown as readonly PlannerSummary[]), [summaryRows]);
  const {columns, reorderColumn} = usePlannerColumnOrder(journalClient, storedColumns as unknown as readonly ColumnRow[]);
  const {rows, moveCard, updateDetails} = usePlannerReportMoves(journalClient, summaries as readonly (PlannerSummary & PlannerRow)[]);
  const users = userRows as unknown as readonly BoardUser[];
  const clients = clientRows as unknown as readonly Client[];

  const reports: PlannerReport[] = useMemo(() => {
    const byClient = new Map(clients.map((c) => [c.id, c]));
    const byUser = new Map(users.map((u) => [u.id, u]));
    return rows.map((r) => ({
      ...r,
      client: byClient.get(r.clientId ?? '') ?? null,
      assignee: r.assigneeId ? (byUser.get(r.assigneeId) ?? null) : null,
    }));
  }, [rows, clients, users]);

  const [filters, setFilters] = useState<PlannerFilters>(NO_FILTERS);
  // Cards that did not change keep their objects, so a move or a sync draws only what moved.
  const shownCards = useRef(new Map<string, PlannerCard>());
  const board = useMemo(
    () =>
      keepUnchangedCards(
        assemblePlannerBoard(
          reports,
          columns.map((c) => ({id: c.id, title: c.title, color: isKanbanColumnColor(c.color) ? c.color : null, isCompleted: c.isCompleted === true})),
          getNameInitials,
          filters,
        ),
        shownCards.current,
      ),
    [reports, columns, filters],
  );
  const activeFilters = (filters.assigneeId ? 1 : 0) + (filters.selectedClientId ? 1 : 0);

  const columnsRef = useRef(columns);
  columnsRef.current = columns;
  const reportsRef = useRef(reports);
  reportsRef.current = reports;

  // Column, archive and restore writes are confirmed at once; a later refusal says so.
  const journal = useCallback(
    (mutator: string, args: unknown, failure = COLUMN_FAILURE) => {
      runJournaledMutation(journalClient, {mutator: {mutatorName: mutator}, args}).catch((error: unknown) => reportFailure(failure, error));
    },
    [journalClient],
  );

  const onColumnAdd = useCallback(() => {
    if (!user?.companyId) return;
    const last = columnsRef.current[columnsRef.current.length - 1];
    journal('kanban_columns.insert', {id: newColumnId(), companyId: user.companyId, title: 'New Column', order: (last?.order || 0) + 1});
  }, [journal, user?.companyId]);

  const writeReport = useCallback(
    (id: string, fields: Record<string, unknown>, message: string) => {
      const report = reportsRef.current.find((r) => r.id === id);
      const table = report ? REPORT_TABLE_BY_TYPE[report.reportType] : undefined;
      if (!table) return;
      journal(`${table}.update`, {id, ...fields}, ARCHIVE_FAILURE);
      toast.success(message);
    },
    [journal],
  );

  const value: PlannerContextValue = useMemo(
    () => ({
      columns: board.columns,
      onCardMove: (cardId, columnId, beforeId = null) => void moveCard(cardId, columnId, beforeId),
      onColumnAdd,
      onColumnEdit: (columnId, title) => {
        if (!title.trim()) return void toast.error('Column title cannot be empty.');
        journal('kanban_columns.update', {id: columnId, title: title.trim()});
      },
      onColumnDelete: (columnId) => {
        const count = reportsRef.current.filter((r) => r.status === columnId).length;
        const column = columnsRef.current.find((c) => c.id === columnId);
        if (count > 0) return void toast.error(`Cannot delete column "${column?.title ?? ''}". It contains ${count} report(s).`);
        journal('kanban_columns.delete', {id: columnId});
        toast.success('Column deleted.');
      },
      onColumnReorder: (columnId, beforeId) => {
        if (isAdmin) void reorderColumn(columnId, beforeId);
      },
      onColumnColorChange: (columnId, color) => {
        const column = columnsRef.current.find((c) => c.id === columnId);
        journal('kanban_columns.update', {id: columnId, color: column?.color === color ? null : color});
      },
      onColumnSetCompleted: (columnId) => {
        const current = columnsRef.current.find((c) => c.isCompleted === true);
        if (current?.id === columnId) return;
        runJournaledTransaction(journalClient, (tx) => {
          if (current) tx.kanban_columns!.update({id: current.id, isCompleted: false});
          tx.kanban_columns!.update({id: columnId, isCompleted: true});
        }).catch((error: unknown) => reportFailure(COLUMN_FAILURE, error));
        toast.success('"Completed" stage has been updated.');
      },
      onAssigneeChange: (cardId, userId) => void updateDetails(cardId, {assigneeId: userId}, 'Report re-assigned.'),
      onScheduleDateChange: (cardId, date) =>
        void updateDetails(cardId, {scheduledDate: date ? toLocalDateKey(date) : null}, date ? 'Report date scheduled.' : 'Scheduled date cleared.'),
      onArchiveCard: (cardId) => writeReport(cardId, {isArchived: true}, 'Report archived.'),
      onRestoreCard: (cardId) => writeReport(cardId, {isArchived: false, columnPlacedAt: new Date().toISOString()}, 'Report restored to board.'),
    }),
    [board.columns, moveCard, onColumnAdd, journal, isAdmin, reorderColumn, journalClient, updateDetails, writeReport],
  );

  // Completed reports archive themselves a month after reaching the completed column; one
  // such write at a time, and only while the sync is sound and the summaries are complete.
  const archiving = useRef(false);
  const completedId = columns.find((c) => c.isCompleted === true)?.id;
  useEffect(() => {
    if (!health.isSyncSafe || summaryStatus.type !== 'complete' || archiving.current || !completedId) return;
    const operations = planAutoArchive(summaries, completedId);
    if (operations.length === 0) return;
    archiving.current = true;
    runJournaledMutation(journalClient, {mutator: {mutatorName: 'data.batch'}, args: {operations}})
      .catch((error: unknown) => console.error('[Planner] Automatic archive could not sync:', error))
      .finally(() => (archiving.current = false));
  }, [summaries, summaryStatus.type, completedId, journalClient, health.isSyncSafe]);

  return (
    <div className="space-y-6 p-4 md:p-6">
      <header className="flex items-start justify-between gap-4">
        <div className="flex items-center gap-3">
          <KanbanSquareIcon className="size-6 text-primary" aria-hidden="true" />
          <div>
            <h1 id="planner-heading" tabIndex={-1} className="text-2xl font-semibold">
              Workflow Planner
            </h1>
            <p className="text-sm text-muted-foreground">Move reports through your workflow.</p>
          </div>
        </div>
        {isAdmin ? (
          <div className="hidden md:block">
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button id="planner-board-options" variant="outline" size="icon" aria-label="Board options">
                  <MoreVerticalIcon className="size-4" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                <DropdownMenuItem onSelect={onColumnAdd}>Add column</DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </div>
        ) : null}
      </header>
      {columns.length === 0 ? (
        <PlannerEmptyState isAdmin={isAdmin} onSetUp={onColumnAdd} />
      ) : (
        <>
          <section aria-label="Filter options" className="flex flex-wrap items-center gap-3">
            <h2 className="sr-only">Filters</h2>
            <FilterCombobox
              label="Filter by assignee"
              allLabel="All assignees"
              searchPlaceholder="Search assignees..."
              emptyMessage="No assignees found."
              value={filters.assigneeId}
              specialOptions={[{value: 'unassigned', label: 'Unassigned'}]}
              options={users.map((u) => ({value: u.id, label: u.name ?? u.id}))}
              onChange={(assigneeId) => setFilters((f) => ({...f, assigneeId}))}
            />
            <div role="group" aria-label="Filter by client">
              <FilterCombobox
                label="Filter by client"
                allLabel="All clients"
                searchPlaceholder="Search clients..."
                emptyMessage="No clients found."
                value={filters.selectedClientId}
                options={clients.map((c) => ({value: c.id, label: c.name ?? c.id}))}
                onChange={(selectedClientId) => setFilters((f) => ({...f, selectedClientId}))}
              />
            </div>
            {activeFilters > 0 ? (
              <>
                <span aria-live="polite" className="text-sm text-muted-foreground">
                  {activeFilters} active
                </span>
                <Button variant="ghost" size="sm" aria-label="Clear all filters" onClick={() => setFilters(NO_FILTERS)}>
                  Clear
                </Button>
              </>
            ) : null}
          </section>
          <PlannerProvider value={value}>
            <DndMonitorProvider>
              <KanbanBoardContent users={users} />
            </DndMonitorProvider>
          </PlannerProvider>
        </>
      )}
      <ArchivedReports cards={board.archive} onRestore={value.onRestoreCard} />
      <ScheduleCalendar reports={reports} />
      <UncategorisedReports cards={board.uncategorised} />
    </div>
  );
}
