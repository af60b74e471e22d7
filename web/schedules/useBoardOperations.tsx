import {useCallback, useState, type MutableRefObject} from 'react';
import {duplicateBoardRecord, duplicateCircuitRows} from './boardLayouts.ts';
import {createId} from '../base/createId.ts';
import type {ReportPatchMap} from '../domain/reportPatch.ts';
import {toast} from '../ui/toast.tsx';
import {newBoardRecord, type ReportBoard} from '../data/boardRecords.ts';

// The board operations every certificate with circuit schedules offers its
// schedule step: the active board, adding, deleting and duplicating boards,
// and duplicating rows. They read the latest form state through a reference,
// so two quick calls never work on a stale copy.

type Saved = Promise<{locallySaved: boolean}>;

export interface BoardOperationsInput {
  /** The latest form state; its id owns new boards. */
  reportRef: MutableRefObject<{id?: unknown; boards?: unknown; lockReferenceNumber?: unknown} | null>;
  updateReport(changes: ReportPatchMap, metadata?: {deletedBoardIds?: string[]}): Saved;
  setMutationLock(): void;
  /** Which column of a board names its certificate: reportId (EICR) or eicReportId (EIC/COC). */
  ownerKey: 'reportId' | 'eicReportId';
}

export interface BoardOperations {
  activeBoardId: string | null;
  setActiveBoardId(id: string | null): void;
  addNewBoard(): void;
  deleteBoard(boardId: string): Saved;
  duplicateBoard(boardId: string): void;
  duplicateCircuitRow(rowIndexes: number | readonly number[], boardId: string): void;
}

const boardsOf = (report: {boards?: unknown} | null) => (report?.boards ?? []) as ReportBoard[];
const asPatch = (boards: ReportBoard[]) => ({boards}) as unknown as ReportPatchMap;

export function useBoardOperations({reportRef, updateReport, setMutationLock, ownerKey}: BoardOperationsInput): BoardOperations {
  const [chosenBoardId, setActiveBoardId] = useState<string | null>(null);
  const boards = boardsOf(reportRef.current);
  // A chosen board that is gone (deleted here or by a newer server copy) gives way to the first one.
  const activeBoardId = chosenBoardId && boards.some((b) => b.id === chosenBoardId) ? chosenBoardId : (boards[0]?.id ?? null);

  const addNewBoard = useCallback(() => {
    const current = reportRef.current;
    if (!current) return;
    const list = boardsOf(current);
    // Numbered by the count of boards, not the highest designation.
    const board = newBoardRecord({[ownerKey]: String(current.id ?? '')}, list.length + 1, createId());
    void updateReport(asPatch([...list, board]));
    setActiveBoardId(board.id);
    toast.success('New distribution board added');
  }, [reportRef, updateReport, ownerKey]);

  const deleteBoard = useCallback(
    async (boardId: string) => {
      const current = reportRef.current;
      if (!boardId || !current) return {locallySaved: false};
      // No server copy may be adopted while the deletion travels: it would bring the board back.
      setMutationLock();
      const result = await updateReport(asPatch(boardsOf(current).filter((b) => b.id !== boardId)), {deletedBoardIds: [boardId]});
      if (result.locallySaved) toast.success('Board removed');
      return result;
    },
    [reportRef, updateReport, setMutationLock],
  );

  const duplicateBoard = useCallback(
    (boardId: string) => {
      const current = reportRef.current;
      if (!current || current.lockReferenceNumber) return;
      const list = boardsOf(current);
      const source = list.find((b) => b.id === boardId);
      if (!source) {
        toast.error('Could not find the distribution board to duplicate.');
        return;
      }
      const copy = duplicateBoardRecord(source, list);
      void updateReport(asPatch([...list, copy]));
      setActiveBoardId(copy.id);
      toast.success(`${String(copy.designation ?? 'Board')} created`);
    },
    [reportRef, updateReport],
  );

  const duplicateCircuitRow = useCallback(
    (rowIndexes: number | readonly number[], boardId: string) => {
      const current = reportRef.current;
      if (!current || current.lockReferenceNumber) return;
      const list = boardsOf(current);
      const index = list.findIndex((b) => b.id === boardId);
      if (index < 0) return;
      const board = list[index]!;
      const next = duplicateCircuitRows(board, rowIndexes);
      const added = next.circuits.length - board.circuits.length;
      if (added <= 0) return;
      void updateReport(asPatch(list.map((b, i) => (i === index ? next : b))));
      toast.success(`${added} ${added === 1 ? 'row' : 'rows'} duplicated.`);
    },
    [reportRef, updateReport],
  );

  return {activeBoardId, setActiveBoardId, addNewBoard, deleteBoard, duplicateBoard, duplicateCircuitRow};
}
