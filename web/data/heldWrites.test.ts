// Held writes may go out while the batch is still planning; what the
// database says about them must still reach the batch.
import {describe, expect, it} from 'vitest';
import {flushPendingWrites, newBatchState, withHeldWrites, writeBatchRow, type MutatorTx} from './rowMutator.ts';

function serverTx(answer: (text: string, index: number) => Promise<unknown>) {
  const sent: string[] = [];
  const dbTransaction = {query: (text: string) => answer(text, sent.push(text) - 1)};
  return {tx: {location: 'server', dbTransaction, mutate: {}} as unknown as MutatorTx, sent};
}

const circuit = (i: number) => ({id: `c${i}`, boardId: 'b', description: `Circuit ${i}`, order: i});

describe('held writes', () => {
  it('a store failure of writes sent ahead is the answer of the flush, and later writes still go after them', async () => {
    const failure = new Error('duplicate key value');
    const {tx, sent} = serverTx(async (_text, index) => {
      // The database answers after the batch has moved on.
      await new Promise((resolve) => setTimeout(resolve, 5));
      if (index === 0) throw failure;
    });
    const state = newBatchState();
    withHeldWrites(tx, state);
    for (let i = 0; i < 1000; i++) await writeBatchRow(tx, state, 'report_circuits', 'insert', circuit(i));
    // A thousand rows of one shape went out ahead as one statement.
    expect(sent).toHaveLength(1);
    await writeBatchRow(tx, state, 'distribution_boards', 'delete', {id: 'b2'});
    await expect(flushPendingWrites(tx, state)).rejects.toBe(failure);
    expect(sent).toHaveLength(2);
    expect(sent[0]).toMatch(/^INSERT INTO "report_circuits"/);
    expect(sent[1]).toMatch(/^DELETE FROM "distribution_boards"/);
  });

  it('a flush waits until the database has taken every write sent ahead', async () => {
    let taken = 0;
    const {tx} = serverTx(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      taken++;
    });
    const state = newBatchState();
    withHeldWrites(tx, state);
    for (let i = 0; i < 2500; i++) await writeBatchRow(tx, state, 'report_circuits', 'insert', circuit(i));
    await flushPendingWrites(tx, state);
    expect(taken).toBe(3);
  });
});
