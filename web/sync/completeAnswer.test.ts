import {describe, expect, it, vi} from 'vitest';
import {COMPLETE_ANSWER_TTL, completeAnswer, type CompleteAnswerClient} from './completeAnswer.ts';

function fakeClient() {
  const steps: string[] = [];
  let finish!: (error?: Error) => void;
  const complete = new Promise<void>((resolve, reject) => (finish = (error) => (error ? reject(error) : resolve())));
  const preload = vi.fn(() => (steps.push('preload'), {complete, cleanup: () => steps.push('cleanup')}));
  const run = vi.fn(async (...args: unknown[]) => (steps.push(`run:${args.length}`), [{id: 'r1'}]));
  return {steps, finish, preload, run, client: {preload, run} as unknown as CompleteAnswerClient};
}

describe('completeAnswer', () => {
  it('reads the replica once the server has sent the whole answer, then lets the query go', async () => {
    const {steps, finish, preload, client} = fakeClient();
    const answer = completeAnswer(client, 'query');
    await Promise.resolve();
    // Nothing is read while the answer is still arriving.
    expect(steps).toEqual(['preload']);
    finish();
    await expect(answer).resolves.toEqual([{id: 'r1'}]);
    // A local read (no run options), and the query kept for Zero's usual time to live.
    expect(steps).toEqual(['preload', 'run:1', 'cleanup']);
    expect(preload).toHaveBeenCalledWith('query', {ttl: COMPLETE_ANSWER_TTL});
  });

  it('fails as the query fails, and lets it go without reading', async () => {
    const {steps, finish, client} = fakeClient();
    const answer = completeAnswer(client, 'query');
    finish(new Error('Validation failed for query writeRow'));
    await expect(answer).rejects.toThrow('Validation failed for query writeRow');
    expect(steps).toEqual(['preload', 'cleanup']);
  });

  it('reads a client that opens views of its own straight from the pipeline, once, in the order it yields', async () => {
    // A stored board with two circuits, the second without a test record, and
    // the engine's cooperative 'yield' markers and a row yielded twice in between.
    const byId = (a: {id: string}, b: {id: string}) => a.id.localeCompare(b.id);
    const leaf = {isHidden: false, compareRows: byId, relationships: {}};
    const circuitSchema = {isHidden: false, compareRows: byId, relationships: {testResults: leaf}};
    const boardSchema = {isHidden: false, compareRows: byId, relationships: {circuits: circuitSchema}};
    const node = (row: Record<string, unknown>, relationships: Record<string, () => unknown[]> = {}) => ({row, relationships});
    const circuit = (id: string, tests: unknown[]) => node({id, order: 1}, {testResults: () => tests});
    const boards = ['yield', node({id: 'b1'}, {circuits: () => [circuit('c2', [node({id: 'c2', r1: '0.5'})]), 'yield', circuit('c1', []), circuit('c1', [])]})];
    const format = {singular: false, relationships: {circuits: {singular: false, relationships: {testResults: {singular: true, relationships: {}}}}}};
    const destroyed = vi.fn();
    const input = {getSchema: () => boardSchema, fetch: vi.fn(() => boards)};
    const {client, finish, run, steps} = fakeClient();
    const materialize = vi.fn((_query: unknown, factory: (...args: unknown[]) => unknown) => factory('query', input, format, destroyed));
    const answer = completeAnswer({...client, materialize} as unknown as CompleteAnswerClient, 'query');
    finish();
    await expect(answer).resolves.toEqual([
      {
        id: 'b1',
        circuits: [
          {id: 'c2', order: 1, testResults: {id: 'c2', r1: '0.5'}},
          {id: 'c1', order: 1, testResults: undefined},
        ],
      },
    ]);
    expect(input.fetch).toHaveBeenCalledTimes(1);
    expect(destroyed).toHaveBeenCalledTimes(1);
    expect(run).not.toHaveBeenCalled();
    expect(steps).toEqual(['preload', 'cleanup']);

    // A junction branch is folded together only by a live view: that query is read through run.
    const {client: second, finish: finishSecond, run: secondRun} = fakeClient();
    const junction = {...boardSchema, relationships: {circuits: {...circuitSchema, isHidden: true}}};
    const throughJunction = vi.fn((_query: unknown, factory: (...args: unknown[]) => unknown) =>
      factory('query', {...input, getSchema: () => junction}, format, destroyed),
    );
    const viaRun = completeAnswer({...second, materialize: throughJunction} as unknown as CompleteAnswerClient, 'query');
    finishSecond();
    await expect(viaRun).resolves.toEqual([{id: 'r1'}]);
    expect(secondRun).toHaveBeenCalledTimes(1);
    expect(destroyed).toHaveBeenCalledTimes(2);
  });
});
