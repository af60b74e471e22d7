import '../../ui/test-setup.ts';
import {act, renderHook} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {setOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {TRAINING_DRAFT_PREFIX} from '../../offline/localReports.ts';

const toastError = vi.fn();
vi.mock('../../ui/toast.tsx', () => ({toast: {error: (...a: unknown[]) => toastError(...a), info() {}, dismiss() {}}}));
const {useTrainingReportPersistence, TRAINING_SUBMIT_DELAY_MS} = await import('./useTrainingReportPersistence.tsx');

const report = {id: 'training-1', premises: 'Demo house'};
const draftKey = () => Object.keys(sessionStorage).find((k) => k.startsWith(TRAINING_DRAFT_PREFIX));

beforeEach(() => {
  sessionStorage.clear();
  toastError.mockClear();
  setOfflineOwner({userId: 'u1', companyId: 'co1'});
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  setOfflineOwner(null);
});

describe('useTrainingReportPersistence', () => {
  it('submits the last draft 600 ms after the last change, once, and clears it', async () => {
    const saveFn = vi.fn(async () => true);
    const {result} = renderHook(() => useTrainingReportPersistence({id: report.id, initialData: report, saveFn, journalWrites: false}));
    await act(async () => {
      await result.current.triggerSave({...report, premises: 'A'});
      vi.advanceTimersByTime(TRAINING_SUBMIT_DELAY_MS - 100);
      await result.current.triggerSave({...report, premises: 'B'});
      vi.advanceTimersByTime(TRAINING_SUBMIT_DELAY_MS - 1);
    });
    expect(saveFn).not.toHaveBeenCalled();
    expect(result.current.syncStatus).toBe('writing');
    await act(async () => {
      vi.advanceTimersByTime(1);
      await vi.runAllTimersAsync();
    });
    expect(saveFn).toHaveBeenCalledTimes(1);
    expect(saveFn).toHaveBeenCalledWith({...report, premises: 'B'});
    expect(result.current.syncStatus).toBe('saved');
    expect(result.current.persistenceStatus.hasPendingWrites).toBe(false);
    expect(draftKey()).toBeUndefined();
  });

  it('keeps the draft and says so when the save fails; the next mount submits it again', async () => {
    const failing = vi.fn(async () => false);
    const first = renderHook(() => useTrainingReportPersistence({id: report.id, initialData: report, saveFn: failing, journalWrites: false}));
    act(() => first.result.current.setFormState((r) => ({...r, premises: 'Kept'})));
    await act(async () => {
      expect(await first.result.current.flushSave(first.result.current.formState!)).toBe(false);
    });
    expect(first.result.current.syncStatus).toBe('error');
    expect(toastError).toHaveBeenCalledWith('Training progress could not be saved', {
      description: 'Your edits remain on this device. Try again before continuing.',
    });
    await act(async () => expect(first.result.current.prepareForLock()).rejects.toThrow('The report was not locked.'));
    first.unmount();

    const ok = vi.fn(async () => true);
    const second = renderHook(() => useTrainingReportPersistence({id: report.id, initialData: report, saveFn: ok, journalWrites: false}));
    expect(second.result.current.formState).toEqual({...report, premises: 'Kept'});
    await act(async () => vi.runAllTimersAsync());
    expect(ok).toHaveBeenCalledWith({...report, premises: 'Kept'});
    expect(draftKey()).toBeUndefined();
  });

  it('opens from initialData when the stored draft cannot be read', async () => {
    const saveFn = vi.fn(async () => true);
    const first = renderHook(() => useTrainingReportPersistence({id: report.id, initialData: report, saveFn: async () => false, journalWrites: false}));
    await act(async () => {
      await first.result.current.flushSave({...report, premises: 'x'});
    });
    first.unmount();
    sessionStorage.setItem(draftKey()!, '{not json');
    const {result} = renderHook(() => useTrainingReportPersistence({id: report.id, initialData: report, saveFn, journalWrites: false}));
    expect(result.current.formState).toEqual(report);
    act(() => result.current.setFormState((r) => ({...r, premises: 'Edited'})));
    expect(result.current.formState).toMatchObject({premises: 'Edited'});
  });
});
