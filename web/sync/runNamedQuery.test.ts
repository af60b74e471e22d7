import {afterEach, describe, expect, it, vi} from 'vitest';
import {CONNECTION_CHECK_MS, runNamedQuery, type NamedQueryClient} from './runNamedQuery.ts';

// The server's answer is complete as soon as it is asked for, unless told it never comes.
function preloading(complete: Promise<void> = Promise.resolve()) {
  return vi.fn(() => ({complete, cleanup: () => undefined}));
}

function clientIn(state: string) {
  const run = vi.fn(async () => [{id: 'r1'}]);
  const preload = preloading();
  return {run, preload, client: {run, preload, connection: {state: {current: {name: state}}}} as unknown as NamedQueryClient};
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('runNamedQuery', () => {
  it.each([
    ['connected', true, true],
    ['disconnected', true, false],
    // The network is gone before the sync connection has noticed: the server's answer cannot come.
    ['connected', false, false],
  ] as const)("a %s client on a device online=%s waits for the server's answer: %s", async (state, onLine, waits) => {
    vi.stubGlobal('navigator', {onLine});
    const {run, preload, client} = clientIn(state);
    expect(await runNamedQuery(client, 'eicr_reports_b58538c3', {p0: 'r1'})).toEqual([{id: 'r1'}]);
    expect(preload).toHaveBeenCalledTimes(waits ? 1 : 0);
    // Either way the rows are read from the replica.
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("waits for a connected server however slow, and takes the replica's answer once the connection drops", async () => {
    vi.useFakeTimers();
    vi.stubGlobal('navigator', {onLine: true});
    const run = vi.fn(async () => ({id: 'local'}));
    const preload = preloading(new Promise(() => undefined));
    const state = {current: {name: 'connected'}};
    const client = {run, preload, connection: {state}} as unknown as NamedQueryClient;
    const answer = runNamedQuery(client, 'eicr_reports_b58538c3', {p0: 'r1'});
    let settled = false;
    void answer.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(settled).toBe(false);
    state.current.name = 'connecting';
    await vi.advanceTimersByTimeAsync(CONNECTION_CHECK_MS);
    await expect(answer).resolves.toEqual({id: 'local'});
    expect(preload).toHaveBeenCalledTimes(1);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
