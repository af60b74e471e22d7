import {useCallback, useRef, useState} from 'react';
import {readDualBoardRows, type BoardRow, type DualBoardCapture, type ReadBoardRow} from '../../schedules/readers/dualBoard.ts';
import type {BoardPhotoView} from './BoardPhotoTypeDialog.tsx';

export const BOARD_CHANGED = 'The board changed.';

const ROW_VIEW: Record<BoardRow, BoardPhotoView> = {top: 'split_top', bottom: 'split_bottom'};

/**
 * The photo dialog's view and, for a single-phase board built in two rows, the
 * capture of its top and bottom photos. `scope` ("<report>/<board>") is null
 * where a dual capture is not offered; a capture belongs to the scope it began
 * in and is dropped when the scope changes.
 */
export function useBoardCaptureFlow<T>(scope: string | null, applyRows: (rows: T[]) => void) {
  const latest = useRef({scope, applyRows});
  latest.current = {scope, applyRows};
  const [view, setView] = useState<BoardPhotoView | null>(null);
  const [row, setRow] = useState<BoardRow | null>(null);
  const capture = useRef<DualBoardCapture<T> | null>(null);
  const nextRow = useRef<BoardRow | null>(null);
  // Bumped whenever the held photos change, so that `needsOtherPhoto` is read afresh.
  const [, setVersion] = useState(0);
  const touch = () => setVersion((n) => n + 1);

  if (capture.current && capture.current.scope !== scope) {
    capture.current = null;
    nextRow.current = null;
  }
  const isCurrent = useCallback(() => capture.current !== null && capture.current.scope === latest.current.scope, []);

  const drop = useCallback(() => {
    capture.current = null;
    nextRow.current = null;
    setRow(null);
    setVersion((n) => n + 1);
  }, []);

  const changeView = useCallback(
    (next: BoardPhotoView | null) => {
      if (next === 'split_guide') {
        if (!latest.current.scope) return;
        capture.current = {scope: latest.current.scope};
        nextRow.current = null;
        setRow('top');
        touch();
      } else if (next === 'split_top') {
        setRow('top');
      } else if (next === 'split_bottom') {
        setRow('bottom');
      } else if (next === 'choose_type' || next === 'consumer_unit' || next === 'test_sheets') {
        drop();
      }
      setView(next);
    },
    [drop],
  );

  const reset = useCallback(() => {
    drop();
    setView(null);
  }, [drop]);

  const retake = useCallback(() => {
    const held = capture.current;
    const again = held?.failedRow ?? row;
    if (held) delete held.failedRow;
    setRow(again);
    setView(again ? ROW_VIEW[again] : 'consumer_unit');
  }, [row]);

  /** Keeps the photo for the active row; both photos once both are held, else nothing (the other row is next). */
  const prepare = useCallback(
    (blob?: Blob): [Blob, Blob] | undefined => {
      const held = capture.current;
      if (!held || !row || held.scope !== latest.current.scope) throw new Error(BOARD_CHANGED);
      if (blob) {
        held[row] = {blob};
        touch();
      }
      if (held.top && held.bottom) return [held.top.blob, held.bottom.blob];
      nextRow.current = held.top ? 'bottom' : 'top';
      return undefined;
    },
    [row],
  );

  const openNextRow = useCallback(() => {
    const next = nextRow.current;
    nextRow.current = null;
    if (!next || !isCurrent()) return false;
    setRow(next);
    setView(ROW_VIEW[next]);
    return true;
  }, [isCurrent]);

  const readBatch = useCallback(
    (readRow: ReadBoardRow<T>) => {
      const held = capture.current;
      if (!held) throw new Error(BOARD_CHANGED);
      return readDualBoardRows(held, readRow, isCurrent, (rows) => latest.current.applyRows(rows));
    },
    [isCurrent],
  );

  const held = capture.current;
  return {
    // A row photo view of a capture dropped with its board has nothing to add to.
    view: row !== null && (held === null || held.scope !== scope) ? null : view,
    changeView,
    // The row stays active after its capture was dropped, so a late photo for it is refused, not read as a single photo.
    row,
    isCurrent,
    needsOtherPhoto: row === 'top' && !held?.bottom,
    reset,
    retake,
    prepare,
    openNextRow,
    readBatch,
  };
}
