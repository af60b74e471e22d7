import {afterAll, describe, expect, it} from 'vitest';
import {testPool} from '../../test/db.ts';
import {pruneWriteReceipts, RECEIPT_RETENTION_DAYS} from './receiptPruning.ts';

const sql = testPool();
afterAll(() => sql.end({timeout: 2}));

describe('write receipt pruning', () => {
  it('deletes receipts past the retention and keeps the younger ones', async () => {
    const owner = `prune-${Date.now().toString(36)}`;
    const ages = [0, RECEIPT_RETENTION_DAYS - 1, RECEIPT_RETENTION_DAYS + 1, 2 * RECEIPT_RETENTION_DAYS];
    for (const [i, days] of ages.entries()) {
      await sql`INSERT INTO kelvanor_private.kelvanor_write_receipts ("ownerId", "companyId", "operationId", payload, "createdAt")
        VALUES (${owner}, 'co', ${`op-${i}`}, '[]'::jsonb, now() - make_interval(days => ${days}))`;
    }
    expect(await pruneWriteReceipts(sql)).toBeGreaterThanOrEqual(2);
    const left = await sql`SELECT "operationId" FROM kelvanor_private.kelvanor_write_receipts WHERE "ownerId" = ${owner} ORDER BY "operationId"`;
    expect(left.map((r) => r.operationId)).toEqual(['op-0', 'op-1']);
  });
});
