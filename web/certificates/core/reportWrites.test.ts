import {afterEach, describe, expect, it, vi} from 'vitest';
import {CONNECTION_CHECK_MS, runNamedQuery, type ReportWriteClient} from './reportWrites.ts';

function clientIn(state: string) {
  const run = vi.fn(async () => [{id: 'r1'}]);
  return {run, client: {run, connection: {state: {current: {name: state}}}} as unknown as ReportWriteClient};
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('runNamedQuery', () => {
  it.each([
    ['connected', true, {type: 'complete'}],
    ['disconnected', true, undefined],
    // The network is gone before the sync connection has noticed: the server's answer cannot come.
    ['connected', false, undefined],
  ] as const)('a %s client on a device online=%s asks for %j', async (state, onLine, options) => {
    vi.stubGlobal('navigator', {onLine});
    const {run, client} = clientIn(state);
    expect(await runNamedQuery(client, 'eicr_reports_b58538c3', {p0: 'r1'})).toEqual([{id: 'r1'}]);
    expect((run.mock.calls[0] as unknown[])[1]).toEqual(options);
  });

  it('waits for a connected server however slow, and takes the replica\'s answer once the connection drops', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('navigator', {onLine: true});
    const run = vi.fn((_query: unknown, options?: {type?: string}) => (options?.type === 'complete' ? new Promise(() => undefined) : Promise.resolve({id: 'local'})));
    const state = {current: {name: 'connected'}};
    const client = {run, connection: {state}} as unknown as ReportWriteClient;
    const answer = runNamedQuery(client, 'eicr_reports_b58538c3', {p0: 'r1'});
    let settled = false;
    void answer.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(settled).toBe(false);
    state.current.name = 'connecting';
    await vi.advanceTimersByTimeAsync(CONNECTION_CHECK_MS);
    await expect(answer).resolves.toEqual({id: 'local'});
    expect(run.mock.calls.map((call) => call[1])).toEqual([{type: 'complete'}, undefined]);
  });
});
