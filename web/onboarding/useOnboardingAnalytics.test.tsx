import {act, renderHook} from '@testing-library/react';
import type {ReactNode} from 'react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {AnalyticsProvider, type AnalyticsClient} from '../platform/analytics.tsx';
import {useOnboardingAnalytics} from './useOnboardingAnalytics.ts';

const session = {id: 's1', currentStep: 'schedule' as const, sandboxData: {schedule: [], observations: [], siteAddress: '', clientName: ''}};

function mount(client: AnalyticsClient | null) {
  const wrapper = ({children}: {children: ReactNode}) => <AnalyticsProvider client={client}>{children}</AnalyticsProvider>;
  return renderHook(({user}) => useOnboardingAnalytics(user), {wrapper, initialProps: {user: {id: 'u1'}}});
}

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('useOnboardingAnalytics', () => {
  it('checkpoints on the heartbeat, on hiding and showing the page, on pagehide and on leaving', () => {
    vi.useFakeTimers();
    const capture = vi.fn();
    const hook = mount({identify: vi.fn(), capture});
    act(() => hook.result.current.begin(session, 'u1'));
    const reasons = () => capture.mock.calls.filter(([event]) => event === 'onboarding_v3_step_checkpoint').map(([, p]) => p.checkpoint_reason);
    act(() => void vi.advanceTimersByTime(15_000));
    const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    hidden.mockReturnValue('visible');
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    act(() => void window.dispatchEvent(new Event('pagehide')));
    hook.unmount();
    expect(reasons()).toEqual(['heartbeat', 'hidden', 'visible', 'pagehide', 'route_change']);
    hidden.mockRestore();
  });

  it('keeps one tracker per user, and a new one for another user', () => {
    const hook = mount(null);
    const first = hook.result.current;
    hook.rerender({user: {id: 'u1'}});
    expect(hook.result.current).toBe(first);
    hook.rerender({user: {id: 'u2'}});
    expect(hook.result.current).not.toBe(first);
  });

  it('shrugs off an analytics client that throws', () => {
    const capture = vi.fn(() => {
      throw new Error('blocked by the browser');
    });
    const broken = mount({identify: vi.fn(), capture});
    expect(() => act(() => broken.result.current.begin({...session, id: 's2'}, 'u1'))).not.toThrow();
    expect(capture).toHaveBeenCalledWith('onboarding_v3_step_entered', expect.objectContaining({onboarding_session_id: 's2'}));
  });
});
