import '../../ui/test-setup.ts';
import {act, renderHook} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {useListDeletion} from './useListDeletion.ts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useListDeletion', () => {
  it('plays closing and exiting before the delete runs, then keeps the row hidden until the data drops it', async () => {
    let present = new Set(['a', 'b']);
    const {result, rerender} = renderHook(() => useListDeletion(present, false));
    let finish!: () => void;
    const run = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    let done!: Promise<void>;
    act(() => {
      done = result.current.deleteWithAnimation('a', run);
    });
    expect(result.current.phases.get('a')).toBe('closing');
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(result.current.phases.get('a')).toBe('exiting');
    expect(run).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(result.current.phases.get('a')).toBe('pending');
    expect(run).toHaveBeenCalledOnce();
    // One deletion at a time.
    await expect(
      result.current.deleteWithAnimation(
        'b',
        vi.fn(async () => undefined),
      ),
    ).rejects.toThrow('Another certificate is being deleted');
    await act(async () => {
      finish();
      await done;
    });
    expect(result.current.phases.get('a')).toBe('committed');
    present = new Set(['b']);
    rerender();
    expect(result.current.phases.has('a')).toBe(false);
  });

  it('brings the row back and passes the error on when the delete fails; reduced motion skips the exit', async () => {
    const {result} = renderHook(() => useListDeletion(new Set(['a']), true));
    let outcome: unknown;
    await act(async () => {
      outcome = await result.current
        .deleteWithAnimation('a', async () => {
          throw new Error('This report is locked.');
        })
        .catch((error: Error) => error.message);
    });
    expect(outcome).toBe('This report is locked.');
    expect(result.current.phases.size).toBe(0);
    expect(result.current.isDeleting).toBe(false);
  });
});
