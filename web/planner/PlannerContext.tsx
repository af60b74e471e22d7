import {createContext, useContext, type ReactNode} from 'react';
import type {KanbanColumnColor} from './model/columns.ts';
import type {PlannerBoardColumn} from './model/board.ts';

export type {PlannerBoardColumn, PlannerCard} from './model/board.ts';

export interface PlannerContextValue {
  columns: PlannerBoardColumn[];
  onCardMove(cardId: string, columnId: string, beforeId?: string | null): void;
  onColumnAdd(): void;
  onColumnDelete(columnId: string): void;
  onColumnEdit(columnId: string, title: string): void;
  onColumnReorder(columnId: string, beforeId: string | null): void;
  onColumnColorChange(columnId: string, color: KanbanColumnColor): void;
  onColumnSetCompleted(columnId: string): void;
  onAssigneeChange(cardId: string, userId: string | null): void;
  onScheduleDateChange(cardId: string, date: Date | undefined): void;
  onArchiveCard(cardId: string): void;
  onRestoreCard(cardId: string): void;
}

const PlannerContext = createContext<PlannerContextValue | null>(null);

export function PlannerProvider({value, children}: {value: PlannerContextValue; children?: ReactNode}) {
  return <PlannerContext.Provider value={value}>{children}</PlannerContext.Provider>;
}

export function usePlanner(): PlannerContextValue {
  const value = useContext(PlannerContext);
  if (!value) throw new Error('usePlanner must be used within a PlannerProvider');
  return value;
}
