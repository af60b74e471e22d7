import {describe, expect, it, vi} from 'vitest';
import {getOfflineOwner, isSameOwner, OFFLINE_OWNER_CHANGED_EVENT, setOfflineOwner} from './rules/offlineOwner.ts';
import {withReportLock} from './reportLock.ts';

describe('withReportLock', () => {
  it('runs callers of one report one after another, even when one fails', async () => {
    const order: string[] = [];
    const slow = withReportLock('r1', async () => {
      order.push('a:start');
      await new Promise((r) => setTimeout(r, 20));
      order.push('a:end');
      throw new Error('boom');
    });
    const next = withReportLock('r1', () => order.push('b'));
    const other = withReportLock('r2', () => order.push('other'));
    await expect(slow).rejects.toThrow('boom');
    await Promise.all([next, other]);
    expect(order.indexOf('b')).toBeGreaterThan(order.indexOf('a:end'));
    expect(order.indexOf('other')).toBeLessThan(order.indexOf('a:end'));
  });

  it('refuses an already aborted signal without running the work', async () => {
    const fn = vi.fn();
    const controller = new AbortController();
    controller.abort(new Error('stop'));
    await expect(withReportLock('r3', fn, controller.signal)).rejects.toThrow('stop');
    expect(fn).not.toHaveBeenCalled();
  });
});

describe('offline owner', () => {
  it('announces a change once and ignores an equal owner', async () => {
    const listener = vi.fn();
    window.addEventListener(OFFLINE_OWNER_CHANGED_EVENT, listener);
    setOfflineOwner({userId: 'u', companyId: 'c'});
    setOfflineOwner({userId: 'u', companyId: 'c'});
    await Promise.resolve();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(isSameOwner({userId: 'u', companyId: 'c'})).toBe(true);
    setOfflineOwner(null);
    expect(getOfflineOwner()).toBeNull();
    expect(isSameOwner({userId: 'u', companyId: 'c'})).toBe(false);
    window.removeEventListener(OFFLINE_OWNER_CHANGED_EVENT, listener);
  });
});
