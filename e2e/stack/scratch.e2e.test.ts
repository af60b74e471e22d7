// zero-cache makes scratch databases for its sync workers in its temp folder
// and never removes them: a day of test stacks left dozens behind. The stack
// must take them away when it stops, and take away what a killed run left.
import {chmodSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {afterAll, expect, it} from 'vitest';
import {freePort, freePortPair} from '../../scripts/stack/ports.ts';
import {startStack} from '../../scripts/stack/stack.ts';

const roots: string[] = [];
afterAll(() => {
  for (const root of roots) rmSync(root, {recursive: true, force: true});
});

/** Every `sync-worker-*` or `mutagen-*` entry under `dir`, at any depth. */
function scratch(dir: string): string[] {
  return readdirSync(dir, {recursive: true, encoding: 'utf8'}).filter((entry) => /(^|\/)(sync-worker|mutagen)-[^/]*$/.test(entry));
}

it('leaves no zero-cache scratch folders in the temp folder it was given, nor in the data folder', async () => {
  // The temp folder the stack's services are given, and the data folder beside it.
  const root = mkdtempSync(join(tmpdir(), 'kelvanor-scratch-'));
  roots.push(root);
  const temp = join(root, 'tmp');
  const dataDir = join(root, 'data');
  // Anyone may work in it, as in the system's temp folder (the database runs as its own account).
  chmodSync(root, 0o711);
  mkdirSync(temp, {mode: 0o1777});
  chmodSync(temp, 0o1777);
  // What a run killed before it could clean up left behind.
  const stale = join(dataDir, 'zero', 'tmp', 'sync-worker-left-by-a-killed-run');
  mkdirSync(stale, {recursive: true});
  writeFileSync(join(stale, 'db'), '');

  const before = process.env.TMPDIR;
  process.env.TMPDIR = temp;
  try {
    const ports = {pg: await freePort(), api: await freePort(), zero: await freePortPair()};
    const stack = await startStack({dataDir, ports, ephemeral: true});
    try {
      const running = [...scratch(temp).map((entry) => join(temp, entry)), ...scratch(dataDir).map((entry) => join(dataDir, entry))];
      // zero-cache's workers have made theirs (so the check below has something to miss) ...
      expect(running.some((path) => /sync-worker-[0-9a-f-]{36}$/.test(path))).toBe(true);
      expect(running.some((path) => /mutagen-[0-9a-f-]{36}$/.test(path))).toBe(true);
      // ... and the killed run's is gone.
      expect(running).not.toContain(stale);
    } finally {
      await stack.stop();
    }
  } finally {
    if (before === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = before;
  }
  expect(scratch(temp)).toEqual([]);
  expect(scratch(dataDir)).toEqual([]);
});
