import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {TokenRefreshResult} from '../data/authFetch.ts';
import {createSyncAuthKeeper, KEEPER_REFRESH_INTERVAL_MS, KEEPER_SIGN_IN_AFTER_MS} from './syncAuthKeeper.ts';

function setup(initial = 'needs-auth') {
  let name = initial;
  const connect = vi.fn(async (_opts?: {auth: string}) => {});
  const connection = {
    connect,
    state: {
      get current() {
        return {name} as never;
      },
      subscribe: () => () => {},
    },
  };
  let tokens = 0;
  const refreshToken = vi.fn(async (): Promise<TokenRefreshResult> => ({status: 'refreshed', token: `fresh-${++tokens}`}));
  const requireSignIn = vi.fn();
  const keeper = createSyncAuthKeeper({connection, refreshToken, requireSignIn});
  return {keeper, connect, refreshToken, requireSignIn, set: (next: string) => (name = next)};
}

// Polls once a second, as the component does.
async function runFor(keeper: {step(): Promise<void>}, ms: number) {
  for (let t = 0; t < ms; t += 1_000) {
    await keeper.step();
    await vi.advanceTimersByTimeAsync(1_000);
  }
}

beforeEach(() => vi.useFakeTimers({now: 5_000_000}));
afterEach(() => vi.useRealTimers());

describe('createSyncAuthKeeper', () => {
  it('hands a new token over once', () => {
    const {keeper, connect} = setup('connected');
    keeper.handOver('t1');
    keeper.handOver('t1');
    keeper.handOver(null);
    keeper.handOver('t2');
    expect(connect.mock.calls).toEqual([[{auth: 't1'}], [{auth: 't2'}]]);
  });

  it('answers a refused token with one refresh and hand-over, then at most every 30 s, then asks for sign-in', async () => {
    const {keeper, connect, refreshToken, requireSignIn} = setup();
    await keeper.step();
    expect(refreshToken).toHaveBeenCalledTimes(1);
    expect(connect).toHaveBeenLastCalledWith({auth: 'fresh-1'});

    await runFor(keeper, KEEPER_REFRESH_INTERVAL_MS - 1_000);
    expect(refreshToken).toHaveBeenCalledTimes(1);
    await runFor(keeper, 2_000);
    expect(refreshToken).toHaveBeenCalledTimes(2);
    expect(requireSignIn).not.toHaveBeenCalled();

    await runFor(keeper, KEEPER_SIGN_IN_AFTER_MS - KEEPER_REFRESH_INTERVAL_MS);
    expect(requireSignIn).toHaveBeenCalled();
    expect(refreshToken).toHaveBeenCalledTimes(2);
  });

  it('does not hand the refreshed token twice when the session already passed it on', async () => {
    const {keeper, connect, refreshToken} = setup();
    refreshToken.mockImplementationOnce(async () => {
      keeper.handOver('same');
      return {status: 'refreshed', token: 'same'};
    });
    await keeper.step();
    expect(connect.mock.calls).toEqual([[{auth: 'same'}]]);
  });

  it('closes the episode after 5 s connected, so the next refusal has its own 60 s', async () => {
    const {keeper, refreshToken, requireSignIn, set} = setup();
    await keeper.step();
    set('connected');
    await runFor(keeper, 6_000);
    set('needs-auth');
    await runFor(keeper, 50_000);
    // A fresh episode: refreshed at once again, and no sign-in request 56 s after the first one.
    expect(refreshToken).toHaveBeenCalledTimes(3);
    expect(requireSignIn).not.toHaveBeenCalled();
  });

  it.each([
    [{status: 'ended'} as TokenRefreshResult, 1],
    [{status: 'retryable'} as TokenRefreshResult, 0],
  ])('a refresh answering %o asks for sign-in %i times and hands nothing over', async (answer, signIns) => {
    const {keeper, connect, refreshToken, requireSignIn} = setup();
    refreshToken.mockResolvedValue(answer);
    await keeper.step();
    expect(requireSignIn).toHaveBeenCalledTimes(signIns);
    expect(connect).not.toHaveBeenCalled();
  });

  it('ignores a result that arrives after it stopped, and never refreshes in other states', async () => {
    const {keeper, connect, refreshToken} = setup();
    let release!: (r: TokenRefreshResult) => void;
    refreshToken.mockImplementationOnce(() => new Promise((resolve) => (release = resolve)));
    const step = keeper.step();
    keeper.stop();
    release({status: 'refreshed', token: 'late'});
    await step;
    expect(connect).not.toHaveBeenCalled();

    const other = setup('disconnected');
    await other.keeper.step(true);
    other.set('connecting');
    await other.keeper.step(true);
    expect(other.refreshToken).not.toHaveBeenCalled();
  });
});
