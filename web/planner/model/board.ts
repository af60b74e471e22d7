export interface PlannerCard {
  id: string;
  reportType: string;
  clientName: string;
  siteAddress: string;
  serialNumber: string;
  assigneeInitials: string | undefined;
  assigneeId: string | null;
  scheduledDate: string | null;
  kanbanOrder: number | null;
  completedAt: string | null;
  columnPlacedAt: string | null;
  isArchived: boolean | null;
}

export interface PlannerBoardColumn {
  id: string;
  title: string;
  color: string | null;
  isCompleted: boolean;
  items: PlannerCard[];
}

/** A synchronised summary row, as far as the planner reads it. */
export interface PlannerSummary {
  id: string;
  reportType: string;
  clientId?: string | null;
  assigneeId?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  status?: string | null;
  scheduledDate?: string | null;
  kanbanOrder?: number | null;
  completedAt?: string | null;
  columnPlacedAt?: string | null;
  isArchived?: boolean | null;
}

export interface PlannerReport extends PlannerSummary {
  client: {name?: string | null} | null;
  assignee: {name?: string | null} | null;
}

export interface BoardColumnSource {
  id: string;
  title: string;
  color: string | null;
  isCompleted: boolean;
}

export interface PlannerFilters {
  /** null: everyone; "unassigned": reports without an assignee; else a user id. */
  assigneeId: string | null;
  selectedClientId: string | null;
}

export const NO_FILTERS: PlannerFilters = {assigneeId: null, selectedClientId: null};

export function toPlannerCard(report: PlannerReport, initials: (name: string) => string): PlannerCard {
  const name = report.assignee?.name;
  return {
    id: report.id,
    reportType: report.reportType,
    clientName: report.client?.name || 'No Client Assigned',
    siteAddress: report.siteAddress || `Report ${report.id.slice(0, 6)}`,
    serialNumber: report.serial_number ?? '',
    assigneeInitials: name ? initials(name) : undefined,
    assigneeId: report.assigneeId ?? null,
    scheduledDate: report.scheduledDate ?? null,
    kanbanOrder: report.kanbanOrder ?? null,
    completedAt: report.completedAt ?? null,
    columnPlacedAt: report.columnPlacedAt ?? null,
    isArchived: report.isArchived ?? null,
  };
}

/**
 * The reports in the order the board keeps them: by card order, reports without one first, then
 * by id, as a replica query ordered by card order would give them. The board reads the company's
 * summaries in whatever order the shared list query keeps and sorts them here.
 */
export function inCardOrder<T extends {id: string; kanbanOrder?: number | null}>(reports: readonly T[]): T[] {
  return reports.slice().sort((a, b) => {
    const left = a.kanbanOrder ?? null;
    const right = b.kanbanOrder ?? null;
    if (left !== right) {
      if (left === null) return -1;
      if (right === null) return 1;
      return left - right;
    }
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
}

/**
 * The board's columns, the completed column's archive and the uncategorised reports, after the
 * filters. Reports in a column that is not shown appear nowhere.
 */
export function assemblePlannerBoard(
  reports: readonly PlannerReport[],
  columns: readonly BoardColumnSource[],
  initials: (name: string) => string,
  filters: PlannerFilters = NO_FILTERS,
): {columns: PlannerBoardColumn[]; archive: PlannerCard[]; uncategorised: PlannerCard[]} {
  const kept = reports.filter((r) => {
    if (filters.assigneeId === 'unassigned' && r.assigneeId) return false;
    if (filters.assigneeId && filters.assigneeId !== 'unassigned' && r.assigneeId !== filters.assigneeId) return false;
    return !filters.selectedClientId || r.clientId === filters.selectedClientId;
  });
  const byStatus = new Map<string, PlannerReport[]>();
  const uncategorised: PlannerCard[] = [];
  for (const report of kept) {
    if (!report.status) uncategorised.push(toPlannerCard(report, initials));
    else {
      // Appended in place: copying the list for every report grows with the square of a column's size.
      const list = byStatus.get(report.status);
      if (list) list.push(report);
      else byStatus.set(report.status, [report]);
    }
  }
  const archive: PlannerCard[] = [];
  const boardColumns = columns.map((column) => {
    const cards = (byStatus.get(column.id) ?? [])
      .slice()
      .sort((a, b) => (a.kanbanOrder ?? 0) - (b.kanbanOrder ?? 0))
      .map((r) => toPlannerCard(r, initials));
    const items = column.isCompleted ? cards.filter((c) => c.isArchived !== true) : cards;
    if (column.isCompleted) archive.push(...cards.filter((c) => c.isArchived === true));
    return {id: column.id, title: column.title, color: column.color, isCompleted: column.isCompleted, items};
  });
  return {columns: boardColumns, archive, uncategorised};
}

const CARD_FIELDS = [
  'id',
  'reportType',
  'clientName',
  'siteAddress',
  'serialNumber',
  'assigneeInitials',
  'assigneeId',
  'scheduledDate',
  'kanbanOrder',
  'completedAt',
  'columnPlacedAt',
  'isArchived',
] as const satisfies readonly (keyof PlannerCard)[];

/**
 * The board with every card that reads as before replaced by its earlier object, so that after a
 * move or a sync only the cards that changed draw again; `previous` is updated to this board's cards.
 */
export function keepUnchangedCards<B extends {columns: PlannerBoardColumn[]; archive: PlannerCard[]; uncategorised: PlannerCard[]}>(
  board: B,
  previous: Map<string, PlannerCard>,
): B {
  const seen = new Map<string, PlannerCard>();
  const keep = (card: PlannerCard): PlannerCard => {
    const before = previous.get(card.id);
    const kept = before && CARD_FIELDS.every((field) => before[field] === card[field]) ? before : card;
    seen.set(card.id, kept);
    return kept;
  };
  const result = {
    ...board,
    columns: board.columns.map((column) => ({...column, items: column.items.map(keep)})),
    archive: board.archive.map(keep),
    uncategorised: board.uncategorised.map(keep),
  };
  previous.clear();
  for (const [id, card] of seen) previous.set(id, card);
  return result;
}
