import {mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {describe, expect, it} from 'vitest';
import {loadMigrations} from './migrate.ts';

function dirWith(files: Record<string, string>): string {
  const dir = mkdtempSync(join(tmpdir(), 'kelvanor-migrations-'));
  for (const [name, sql] of Object.entries(files)) writeFileSync(join(dir, name), sql);
  return dir;
}

describe('loadMigrations', () => {
  it('orders by number, not by file listing', () => {
    const dir = dirWith({'0010_b.sql': 'SELECT 10;', '0002_a.sql': 'SELECT 2;', 'README.md': 'ignored'});
    expect(loadMigrations(dir).map((m) => m.version)).toEqual([2, 10]);
  });

  it.each([
    [{'1_bad.sql': ''}, /must be named/],
    [{'0001_a.sql': '', '0001_b.sql': ''}, /share version 1/],
  ])('refuses a bad set %o', (files, message) => {
    expect(() => loadMigrations(dirWith(files))).toThrow(message);
  });

  it('keeps the repository migrations loadable', () => {
    const migrations = loadMigrations();
    expect(migrations[0]?.version).toBe(1);
    expect(migrations.every((m, i) => i === 0 || m.version > migrations[i - 1]!.version)).toBe(true);
  });
});
