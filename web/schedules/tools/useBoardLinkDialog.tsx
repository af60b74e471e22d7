import {useCallback, useRef, useState, type ReactNode} from 'react';
import {createId} from '../../base/createId.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import type {PlainObject} from '../../base/merge.ts';
import {toast} from '../../ui/toast.tsx';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {
  boardPhase,
  currentFeedPhaseOf,
  planCreateAndLinkBoard,
  planLinkFeedBoard,
  planUnlinkFeedBoard,
  resolveFeedSource,
  threePhaseUnavailableReason,
  type FeedPhase,
  type LinkRequest,
  type LinkResult,
  type SupplyParametersInput,
} from './boardLinks.ts';
import {LinkBoardDialog} from './LinkBoardDialog.tsx';

export interface BoardLinkOptions {
  board: ReportBoard | null;
  boards: readonly ReportBoard[];
  updateReport: (changes: (current: PlainObject) => ReportPatchMap) => Promise<{locallySaved: boolean}>;
  setActiveBoardId: (id: string) => void;
  supplyParameters: SupplyParametersInput | null;
  /** Which report column owns a new board: reportId (EICR) or eicReportId (EIC/COC). */
  ownerKey: 'reportId' | 'eicReportId';
  locked: boolean;
}

/**
 * The "Feed distribution board…" action: one dialog per opening, keyed by the
 * row, and link writes planned on the report as the update receives it.
 */
export function useBoardLinkDialog({board, boards: allBoards, updateReport, setActiveBoardId, supplyParameters, ownerKey, locked}: BoardLinkOptions): {
  open: (rowIndex: number) => void;
  dialog: ReactNode;
} {
  const [target, setTarget] = useState<{boardId: string; circuitId: string; opening: number} | null>(null);
  const openings = useRef(0);
  const live = useRef({board, supplyParameters, locked});
  live.current = {board, supplyParameters, locked};

  const open = useCallback((rowIndex: number) => {
    const active = live.current.board;
    const circuit = active?.circuits[rowIndex];
    if (!active || live.current.locked) return;
    if (!circuit) {
      toast.error('Could not find source circuit.');
      return;
    }
    openings.current += 1;
    setTarget({boardId: active.id, circuitId: circuit.id, opening: openings.current});
  }, []);

  const rowIndex = target && board?.id === target.boardId ? board.circuits.findIndex((c) => c.id === target.circuitId) : -1;
  const circuit = rowIndex >= 0 ? board!.circuits[rowIndex] : undefined;
  const currentFeedPhase = board && rowIndex >= 0 ? currentFeedPhaseOf(board, rowIndex) : null;
  const disabledReason = board && rowIndex >= 0 ? threePhaseUnavailableReason(board, rowIndex) : null;

  const run = (
    plan: (request: LinkRequest, current: PlainObject) => LinkResult | null,
    after?: (result: Extract<LinkResult, {boards: ReportBoard[]}>) => void,
  ) => {
    if (!target) return;
    let outcome: LinkResult | null = null;
    void updateReport((current) => {
      const boards = (current.boards ?? []) as ReportBoard[];
      const source = boards.find((b) => b.id === target.boardId);
      const index = source ? source.circuits.findIndex((c) => c.id === target.circuitId) : -1;
      outcome = plan(
        {
          boards,
          sourceBoardId: target.boardId,
          rowIndex: index,
          supplyParameters: live.current.supplyParameters,
          currentFeedPhase,
          threePhaseDisabledReason: disabledReason,
        },
        current,
      );
      return outcome && outcome.error === undefined ? ({boards: outcome.boards} as unknown as ReportPatchMap) : {};
    }).then(({locallySaved}) => {
      const result = outcome as LinkResult | null;
      if (!result) return;
      if (result.error !== undefined) {
        toast.error(result.error);
        return;
      }
      if (!locallySaved) {
        toast.error('The board link could not be saved. Check the report save status.');
        return;
      }
      after?.(result);
      toast.success(result.title, result.description ? {description: result.description} : undefined);
    });
  };

  const dialog =
    target && board && circuit ? (
      <LinkBoardDialog
        key={`${target.circuitId}:${target.opening}`}
        open
        onOpenChange={(next) => !next && setTarget(null)}
        allBoards={allBoards}
        currentBoardId={board.id}
        sourceCircuit={circuit}
        sourceTest={(board.circuit_tests ?? []).find((t) => t.circuitId === circuit.id)}
        currentBoardDesignation={board.designation?.trim() || 'DB'}
        sourceBoardPhaseConfiguration={boardPhase(board) === '3' ? '3' : '1'}
        threePhaseFeed={resolveFeedSource(board.circuits, board.circuit_tests ?? [], rowIndex, '3')}
        currentFeedPhase={currentFeedPhase}
        threePhaseDisabledReason={disabledReason}
        onSelectBoard={(boardId, _overwrite, feedPhase: FeedPhase) => run((request) => planLinkFeedBoard(request, boardId, feedPhase))}
        onCreateAndLink={(feedPhase) =>
          run(
            (request, current) => planCreateAndLinkBoard(request, feedPhase, {[ownerKey]: String(current.id)}, createId()),
            (result) => setActiveBoardId(result.boardId),
          )
        }
        onUnlink={circuit.feedsBoardId ? () => run((request) => planUnlinkFeedBoard(request)) : undefined}
        onResync={circuit.feedsBoardId ? (feedPhase) => run((request) => planLinkFeedBoard(request, circuit.feedsBoardId!, feedPhase)) : undefined}
      />
    ) : null;
  return {open, dialog};
}
