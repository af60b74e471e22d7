import {describe, expect, it, vi} from 'vitest';
import {UPLOAD_MESSAGES} from '../../domain/uploadErrors.ts';
import {readDualBoardRows, type DualBoardCapture} from './dualBoard.ts';

const photo = () => ({blob: new Blob(['x'])});

describe('readDualBoardRows', () => {
  it('retries only the failed bottom row and applies top rows first', async () => {
    const capture: DualBoardCapture<string> = {scope: 'r/b', top: photo(), bottom: photo()};
    let bottomFails = true;
    const readRow = vi.fn(async (_blob: Blob, collect: (rows: string[]) => void, row: 'top' | 'bottom') => {
      if (row === 'bottom' && bottomFails) throw new TypeError('Failed to fetch');
      collect(row === 'top' ? ['t1', 't2'] : ['b1']);
    });
    const apply = vi.fn();
    await expect(readDualBoardRows(capture, readRow, () => true, apply)).rejects.toMatchObject({
      message: `Bottom row: ${UPLOAD_MESSAGES.connection}`,
      retryable: true,
    });
    expect(capture.failedRow).toBe('bottom');
    expect(apply).not.toHaveBeenCalled();
    bottomFails = false;
    readRow.mockClear();
    expect(await readDualBoardRows(capture, readRow, () => true, apply)).toBe(3);
    expect(readRow.mock.calls.map((call) => call[2])).toEqual(['bottom']);
    expect(apply).toHaveBeenCalledWith(['t1', 't2', 'b1']);
  });

  it('refuses without both photos, on an empty row and when the board changed', async () => {
    const apply = vi.fn();
    await expect(readDualBoardRows({scope: 's', top: photo()}, vi.fn(), () => true, apply)).rejects.toThrow('Both row photos are required.');
    const empty = readDualBoardRows(
      {scope: 's', top: photo(), bottom: photo()},
      async () => undefined,
      () => true,
      apply,
    );
    await expect(empty).rejects.toMatchObject({message: `Top row: ${UPLOAD_MESSAGES.noCircuits}`, retryable: false});
    const moved = readDualBoardRows(
      {scope: 's', top: photo(), bottom: photo()},
      async (_b, collect) => collect(['x']),
      () => false,
      apply,
    );
    await expect(moved).rejects.toMatchObject({message: 'The selected board changed. Reopen it and try again.', retryable: false});
    expect(apply).not.toHaveBeenCalled();
  });
});
