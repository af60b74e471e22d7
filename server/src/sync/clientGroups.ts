import type {Sql} from '../db/pool.ts';

const CACHE_LIMIT = 10_000;
const owners = new Map<string, string>();

/**
 * Records the member a client group belongs to at its first push and
 * answers whether it is this member's. Groups are made per member on the
 * device, so a group never changes hands.
 */
export async function ownsClientGroup(sql: Sql, clientGroupID: string, userId: string): Promise<boolean> {
  if (owners.get(clientGroupID) === userId) return true;
  const [row] = await sql<{userId: string}[]>`
    INSERT INTO kelvanor_private.sync_client_groups ("clientGroupID", "userId") VALUES (${clientGroupID}, ${userId})
    ON CONFLICT ("clientGroupID") DO UPDATE SET "clientGroupID" = EXCLUDED."clientGroupID"
    RETURNING "userId"`;
  if (row?.userId !== userId) return false;
  if (owners.size >= CACHE_LIMIT) owners.clear();
  owners.set(clientGroupID, userId);
  return true;
}

interface WireMutation {
  type?: unknown;
  name?: unknown;
  args?: unknown;
}

/**
 * The sync engine's built-in cleanup deletes stored mutation results of the
 * client group its arguments name. Only cleanups of the push's own group are
 * kept; the engine would otherwise delete any group's results.
 */
export function withoutForeignCleanups(mutations: unknown, clientGroupID: unknown): {kept: unknown[]; dropped: number} {
  if (!Array.isArray(mutations)) return {kept: [], dropped: 0};
  const kept = (mutations as WireMutation[]).filter((m) => {
    if (m?.type !== 'custom' || m.name !== '_zero_cleanupResults') return true;
    const args = Array.isArray(m.args) ? (m.args[0] as {clientGroupID?: unknown} | undefined) : undefined;
    return typeof clientGroupID === 'string' && args?.clientGroupID === clientGroupID;
  });
  return {kept, dropped: mutations.length - kept.length};
}
