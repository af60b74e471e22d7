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
});
