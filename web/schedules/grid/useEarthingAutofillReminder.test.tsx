import {renderHook} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {useEarthingAutofillReminder, type EarthingAutofillReminderOptions} from './useEarthingAutofillReminder.ts';

const toast = vi.hoisted(() => ({info: vi.fn(), dismiss: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));

afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('useEarthingAutofillReminder', () => {
  it('reminds once while the earthing type is unknown and dismisses when it becomes known', () => {
    vi.useFakeTimers();
    const {rerender} = renderHook((options: EarthingAutofillReminderOptions) => useEarthingAutofillReminder(options), {
      initialProps: {reportId: 'r1', earthingSystem: 'Unknown', isLocked: false},
    });
    vi.runAllTimers();
    expect(toast.info).toHaveBeenCalledWith('Select the earthing type in Supply & Earthing so Max Zs can autofill.', {
      id: 'earthing-autofill-reminder-r1',
      duration: 6000,
      closeButton: false,
    });
    rerender({reportId: 'r1', earthingSystem: 'TN', isLocked: false});
    expect(toast.dismiss).toHaveBeenCalledWith('earthing-autofill-reminder-r1');
    vi.runAllTimers();
    expect(toast.info).toHaveBeenCalledTimes(1);
  });

  it('stays quiet on a locked or not yet ready report', () => {
    vi.useFakeTimers();
    renderHook(() => useEarthingAutofillReminder({reportId: 'r1', earthingSystem: 'Unknown', isLocked: true}));
    renderHook(() => useEarthingAutofillReminder({reportId: 'r1', earthingSystem: 'Unknown', isLocked: false, isReady: false}));
    vi.runAllTimers();
    expect(toast.info).not.toHaveBeenCalled();
  });
});
