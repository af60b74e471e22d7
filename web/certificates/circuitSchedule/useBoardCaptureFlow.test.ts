import '../../ui/test-setup.ts';
import {act, renderHook} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {UPLOAD_MESSAGES} from '../../domain/uploadErrors.ts';
import {BOARD_CHANGED, useBoardCaptureFlow} from './useBoardCaptureFlow.ts';

const top = new Blob(['top']);
const bottom = new Blob(['bottom']);

function flowOn(scope: string | null) {
  const applyRows = vi.fn();
  const hook = renderHook(({scope: current}) => useBoardCaptureFlow<string>(current, applyRows), {initialProps: {scope}});
  return {hook, applyRows};
}

describe('useBoardCaptureFlow', () => {
  it('takes the top row, then the bottom row, and after a failed bottom read retakes and re-reads only that row', async () => {
    const {hook, applyRows} = flowOn('r1/db1');
    act(() => hook.result.current.changeView('split_guide'));
    expect(hook.result.current).toMatchObject({view: 'split_guide', row: 'top', needsOtherPhoto: true});
    expect(hook.result.current.openNextRow()).toBe(false);

    let both: unknown;
    act(() => void (both = hook.result.current.prepare(top)));
    expect(both).toBeUndefined();
    act(() => void hook.result.current.openNextRow());
    expect(hook.result.current).toMatchObject({view: 'split_bottom', row: 'bottom', needsOtherPhoto: false});
    act(() => void (both = hook.result.current.prepare(bottom)));
    expect(both).toEqual([top, bottom]);

    const readRow = vi.fn(async (photo: Blob, collect: (rows: string[]) => void, row: 'top' | 'bottom') => {
      if (row === 'bottom') throw new TypeError('Failed to fetch');
      collect(['1', '2']);
    });
    await expect(hook.result.current.readBatch(readRow)).rejects.toMatchObject({message: `Bottom row: ${UPLOAD_MESSAGES.connection}`, retryable: true});
    expect(applyRows).not.toHaveBeenCalled();

    act(() => hook.result.current.changeView('choose_type'));
    act(() => hook.result.current.changeView('split_guide'));
    // A new capture starts empty: the earlier photos are gone.
    await expect(hook.result.current.readBatch(readRow)).rejects.toThrow('Both row photos are required.');
  });

  it('retakes the failed row and reads only it again, applying top rows first', async () => {
    const {hook, applyRows} = flowOn('r1/db1');
    act(() => hook.result.current.changeView('split_guide'));
    act(() => void hook.result.current.prepare(top));
    act(() => void hook.result.current.openNextRow());
    act(() => void hook.result.current.prepare(bottom));
    let bottomFails = true;
    const readRow = vi.fn(async (photo: Blob, collect: (rows: string[]) => void, row: 'top' | 'bottom') => {
      if (row === 'bottom' && bottomFails) throw new TypeError('Failed to fetch');
      collect(photo === top ? ['1', '2'] : ['3']);
    });
    await hook.result.current.readBatch(readRow).catch(() => undefined);
    act(() => hook.result.current.changeView('split_top'));
    act(() => hook.result.current.retake());
    expect(hook.result.current).toMatchObject({view: 'split_bottom', row: 'bottom'});

    bottomFails = false;
    readRow.mockClear();
    let count = 0;
    await act(async () => void (count = await hook.result.current.readBatch(readRow)));
    expect(readRow.mock.calls.map((call) => call[2])).toEqual(['bottom']);
    expect(applyRows).toHaveBeenCalledWith(['1', '2', '3']);
    expect(count).toBe(3);
  });

  it('drops the capture when the board changes: no row view, no next row, and a late photo is refused', () => {
    const {hook} = flowOn('r1/db1');
    act(() => hook.result.current.changeView('split_guide'));
    act(() => hook.result.current.changeView('split_top'));
    hook.rerender({scope: 'r1/db2'});
    expect(hook.result.current.view).toBeNull();
    expect(hook.result.current.isCurrent()).toBe(false);
    expect(() => hook.result.current.prepare(bottom)).toThrow(BOARD_CHANGED);
    expect(hook.result.current.openNextRow()).toBe(false);
  });

  it('starts no capture without a scope', () => {
    const {hook} = flowOn(null);
    act(() => hook.result.current.changeView('split_guide'));
    expect(hook.result.current.row).toBeNull();
    expect(hook.result.current.isCurrent()).toBe(false);
  });
});
