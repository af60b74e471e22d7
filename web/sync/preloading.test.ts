import {describe, expect, it, vi} from 'vitest';
import {FULL_DOWNLOAD_SETS, getFullCertificateDownload, snippetPreloads, startFullCertificateDownload} from './preloading.ts';
import type {SyncClient} from './syncClient.ts';

/** A client whose preloads complete, or fail from the `failAt`-th one on. */
function fakeClient(failAt = Infinity) {
  const cleanups: ReturnType<typeof vi.fn>[] = [];
  let n = 0;
  const preload = vi.fn(() => {
    const cleanup = vi.fn();
    cleanups.push(cleanup);
    const fail = ++n >= failAt;
    return {complete: fail ? Promise.reject(new Error('query error')) : Promise.resolve(), cached: Promise.resolve(), cleanup};
  });
  return {client: {preload} as unknown as SyncClient, preload, cleanups};
}

describe('snippetPreloads', () => {
  it('preloads each catalogue field once, the circuit templates of all types and the observation templates', () => {
    const labels = snippetPreloads('co-1').map((p) => p.label);
    expect(new Set(labels).size).toBe(labels.length);
    expect(labels[0]).toBe('snippets:all');
    expect(labels).toContain('snippets:EICR:part2_details.reasonForReport');
    expect(labels).toContain('snippets:PAT:pat_appliance_template');
    expect(labels.filter((l) => l.includes('circuit_template'))).toEqual(['snippets:circuit_template']);
    expect(labels.at(-1)).toBe('snippets:observation_template');
    // 7 EICR, 6 EIC and 3 PAT fields, the reason for report, plus all, circuit and observation templates.
    expect(labels).toHaveLength(20);
  });
});

describe('startFullCertificateDownload', () => {
  it('stops at the first failing set, names it, and a new start replaces the failed download', async () => {
    const {client, cleanups} = fakeClient(3);
    const progress: string[] = [];
    const first = startFullCertificateDownload(client, 'co-1', {onProgress: (p) => progress.push(`${p.index}:${p.status}`)});
    await expect(first.complete).rejects.toMatchObject({
      message: 'Full certificate preload failed for Users',
      result: {loadedGroups: 2, failed: 1, failedLabels: ['Users'], certificateCount: null},
    });
    expect(first.status).toBe('failed');
    expect(progress.slice(FULL_DOWNLOAD_SETS.length)).toEqual(['1:running', '1:complete', '2:running', '2:complete', '3:running', '3:failed']);

    const second = startFullCertificateDownload(client, 'co-1');
    expect(second).not.toBe(first);
    expect(cleanups.slice(0, 3).every((c) => c.mock.calls.length === 1)).toBe(true);
    expect(getFullCertificateDownload(client, 'co-1')).toBe(second);
    expect(getFullCertificateDownload(client, 'co-2')).toBeNull();
    await second.complete.catch(() => undefined);
  });

  it('asks the clients set without a company argument and every other set with it', async () => {
    const {client, preload} = fakeClient();
    await startFullCertificateDownload(client, 'co-9').complete;
    const args = preload.mock.calls.map((call) => (call as unknown as [{args?: unknown}])[0].args);
    expect(args).toHaveLength(26);
    expect(args[3]).toBeUndefined();
    expect(args.filter((a) => JSON.stringify(a) === '{"p0":"co-9"}')).toHaveLength(25);
    expect(preload.mock.calls.every((call) => JSON.stringify((call as unknown[])[1]) === '{"ttl":"10m"}')).toBe(true);
  });
});
