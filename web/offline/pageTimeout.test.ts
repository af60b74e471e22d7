import {afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi} from 'vitest';
import {setPageTimeout, transactionLine} from './pageTimeout.ts';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** Moves the clock without running any timer, as a page busy on its main thread experiences it. */
function stall(ms: number) {
  vi.setSystemTime(Date.now() + ms);
}

describe('setPageTimeout', () => {
  it.each([
    {what: 'a page that runs freely', stalls: [] as number[], expiresAfter: 4_000},
    {what: 'a page busy for 5 s at once', stalls: [5_000], expiresAfter: 3_750},
    {what: 'a page busy three times for 3 s', stalls: [3_000, 3_000, 3_000], expiresAfter: 3_250},
    {what: 'a clock set back by a minute', stalls: [-60_000], expiresAfter: 4_250},
  ])('with $what, a 4 s deadline expires when the timers have run $expiresAfter ms', async ({stalls, expiresAfter}) => {
    const expired = vi.fn();
    setPageTimeout(expired, 4_000);
    for (const ms of stalls) {
      stall(ms);
      await vi.advanceTimersByTimeAsync(250);
    }
    const ran = stalls.length * 250;
    await vi.advanceTimersByTimeAsync(expiresAfter - ran - 250);
    expect(expired).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(250);
    expect(expired).toHaveBeenCalledOnce();
  });

  it('never runs once cancelled', async () => {
    const expired = vi.fn();
    const cancel = setPageTimeout(expired, 1_000);
    await vi.advanceTimersByTimeAsync(900);
    cancel();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(expired).not.toHaveBeenCalled();
  });
});

describe('transactionLine', () => {
  it('times a transaction from when the ones opened before it have settled, in whatever order they settle', async () => {
    const line = transactionLine();
    const first = vi.fn();
    const second = vi.fn();
    const third = vi.fn();
    const settleFirst = line(first, 4_000);
    const settleSecond = line(second, 4_000);
    line(third, 4_000);
    await vi.advanceTimersByTimeAsync(1_000);
    settleSecond();
    // The third waits on the first as well: the second settling out of turn starts nothing.
    await vi.advanceTimersByTimeAsync(2_900);
    settleFirst();
    await vi.advanceTimersByTimeAsync(3_900);
    expect(third).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(third).toHaveBeenCalledOnce();
    expect(first).not.toHaveBeenCalled();
    expect(second).not.toHaveBeenCalled();
  });

  it('lets a hung transaction expire after its own deadline, and then gives the next its own', async () => {
    const line = transactionLine();
    const hung = vi.fn();
    const next = vi.fn();
    line(hung, 4_000);
    line(next, 4_000);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(hung).toHaveBeenCalledOnce();
    expect(next).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(4_000);
    expect(next).toHaveBeenCalledOnce();
  });

  it('never expires a transaction settled while it waited its turn', async () => {
    const line = transactionLine();
    const settleFirst = line(vi.fn(), 1_000);
    const waiting = vi.fn();
    line(waiting, 1_000)();
    settleFirst();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(waiting).not.toHaveBeenCalled();
  });
});

describe("a deadline behind the page's other databases", () => {
  // Transactions as the page opens them; each settles when its event is sent.
  class FakeDatabase {
    constructor(readonly name: string) {}
    transaction(): IDBTransaction {
      return Object.assign(new EventTarget(), {db: this}) as unknown as IDBTransaction;
    }
  }
  const ours = new FakeDatabase('drafts') as unknown as IDBDatabase;
  const sync = new FakeDatabase('sync') as unknown as IDBDatabase;
  const opened: IDBTransaction[] = [];
  const open = (db = sync) => {
    const tx = db.transaction('store', 'readwrite');
    opened.push(tx);
    return tx;
  };
  // What a test leaves open would hold up the next.
  afterEach(() => opened.splice(0).forEach((tx) => tx.dispatchEvent(new Event('abort'))));

  beforeAll(() => vi.stubGlobal('IDBDatabase', FakeDatabase));
  afterAll(() => vi.unstubAllGlobals());

  it("starts once the other databases' transactions opened before it have settled, and not those opened after it", async () => {
    const line = transactionLine();
    const earlier = open();
    // Its own database's are the line's to order: this one would hold it for good.
    open(ours);
    const own = open(ours);
    open(); // opened later, never settles
    const expired = vi.fn();
    line(expired, 4_000, own);
    await vi.advanceTimersByTimeAsync(10_000);
    earlier.dispatchEvent(new Event('complete'));
    await vi.advanceTimersByTimeAsync(3_900);
    expect(expired).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(expired).toHaveBeenCalledOnce();
  });

  it('waits 30 s of page time at most for one that never settles, so a stuck disk is still reported', async () => {
    const line = transactionLine();
    open();
    const own = open(ours);
    const expired = vi.fn();
    line(expired, 4_000, own);
    await vi.advanceTimersByTimeAsync(33_900);
    expect(expired).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(expired).toHaveBeenCalledOnce();
  });

  it.each([
    {what: 'its own requests done', source: 'own', expiresAt: 4_000 + 6 * 2_000},
    {what: "another database's requests done", source: 'other', expiresAt: 4_000 + 6 * 2_000},
    {what: "another database's requests done for longer than 30 s", source: 'other', steps: 20, expiresAt: 30_000},
    {what: "its own database's other requests done", source: 'sibling', expiresAt: 4_000},
  ])('runs from the last of $what', async ({source, steps = 6, expiresAt}) => {
    const line = transactionLine();
    const own = open(ours);
    const from = source === 'own' ? own : open(source === 'other' ? sync : ours);
    const expired = vi.fn();
    line(expired, 4_000, own);
    let at = 0;
    for (let step = 0; step < steps && at + 2_000 < expiresAt; step++) {
      await vi.advanceTimersByTimeAsync(2_000);
      at += 2_000;
      from.dispatchEvent(new Event('success'));
    }
    await vi.advanceTimersByTimeAsync(expiresAt - at - 100);
    expect(expired).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(expired).toHaveBeenCalledOnce();
  });
});
