import '../ui/test-setup.ts';
import {renderHook, waitFor} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {STATUS_CACHE_KEY} from './serviceStatus.ts';
import {useServiceStatus} from './useServiceStatus.ts';

const LIVE = {data: {attributes: {aggregate_state: 'operational'}}, included: []};
let online = true;
beforeEach(() => {
  localStorage.clear();
  online = true;
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('useServiceStatus', () => {
  it('stores a live answer, and shows it as the last known status while offline without fetching', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify(LIVE), {status: 200})),
    );
    const live = renderHook(() => useServiceStatus('https://status.example'));
    await waitFor(() => expect(live.result.current).toMatchObject({source: 'live', label: 'All systems operational'}));
    live.unmount();
    expect(JSON.parse(localStorage.getItem(STATUS_CACHE_KEY)!)).toMatchObject({source: 'cache', level: 'operational'});

    online = false;
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    const offline = renderHook(() => useServiceStatus('https://status.example'));
    expect(offline.result.current).toMatchObject({source: 'cache', label: 'All systems operational', isLoading: false});
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['a 500', async () => new Response('oops', {status: 500})],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('shows "Status unavailable" after %s with nothing cached', async (_name, answer) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    const {result} = renderHook(() => useServiceStatus('https://status.example'));
    expect(result.current).toMatchObject({label: 'Checking system status', isLoading: true});
    await waitFor(() => expect(result.current).toMatchObject({level: 'unknown', label: 'Status unavailable', isLoading: false, source: 'initial'}));
  });
});
