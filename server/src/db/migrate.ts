import {createHash} from 'node:crypto';
import {readdirSync, readFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Sql} from './pool.ts';

export const MIGRATIONS_DIR = join(dirname(fileURLToPath(import.meta.url)), 'migrations');

export interface Migration {
  version: number;
  name: string;
  sql: string;
  checksum: string;
}

const FILE_PATTERN = /^(\d{4})_([a-z0-9_]+)\.sql$/;

export function loadMigrations(dir: string = MIGRATIONS_DIR): Migration[] {
  const migrations = readdirSync(dir)
    .filter((file) => file.endsWith('.sql'))
    .map((file) => {
      const match = FILE_PATTERN.exec(file);
      if (!match) throw new Error(`Migration file "${file}" must be named NNNN_name.sql.`);
      const sql = readFileSync(join(dir, file), 'utf8');
      return {
        version: Number(match[1]),
        name: match[2]!,
        sql,
        checksum: createHash('sha256').update(sql).digest('hex'),
      };
    })
    .sort((a, b) => a.version - b.version);
  for (let i = 1; i < migrations.length; i++) {
    if (migrations[i]!.version === migrations[i - 1]!.version) {
      throw new Error(`Two migrations share version ${migrations[i]!.version}.`);
    }
  }
  return migrations;
}

/**
 * Applies every migration not yet recorded (a lower number merged later too), in order and
 * in one transaction, so a failed file leaves the database as it was. An advisory lock keeps two servers starting at
 * once from applying the same file twice. A migration that was applied and
 * then edited is refused: the stored database no longer matches the file.
 */
export async function migrate(sql: Sql, migrations: Migration[] = loadMigrations()): Promise<number[]> {
  const applied: number[] = [];
  await sql.begin(async (tx) => {
    await tx`SELECT pg_advisory_xact_lock(hashtextextended('kelvanor-migrations', 0))`;
    await tx`CREATE SCHEMA IF NOT EXISTS kelvanor_private`;
    await tx`
      CREATE TABLE IF NOT EXISTS kelvanor_private.schema_version (
        version integer PRIMARY KEY,
        name text NOT NULL,
        checksum text NOT NULL,
        applied_at timestamptz NOT NULL DEFAULT now()
      )`;
    const rows = await tx<{version: number; checksum: string}[]>`
      SELECT version, checksum FROM kelvanor_private.schema_version`;
    const done = new Map(rows.map((r) => [r.version, r.checksum]));
    for (const migration of migrations) {
      const checksum = done.get(migration.version);
      if (checksum !== undefined) {
        if (checksum !== migration.checksum) {
          throw new Error(`Migration ${migration.version} (${migration.name}) was changed after it was applied.`);
        }
        continue;
      }
      await tx.unsafe(migration.sql);
      await tx`
        INSERT INTO kelvanor_private.schema_version (version, name, checksum)
        VALUES (${migration.version}, ${migration.name}, ${migration.checksum})`;
      applied.push(migration.version);
    }
  });
  return applied;
}

export async function schemaVersion(sql: Sql): Promise<number> {
  const [row] = await sql<{version: number | null}[]>`
    SELECT max(version) AS version FROM kelvanor_private.schema_version`;
  return row?.version ?? 0;
}
