import {randomUUID} from 'node:crypto';

/** The push path of the sync endpoint, as a device's sync client calls it. */
export const PUSH_PATH = '/api/zero/push?schema=kelvanor_0&appID=kelvanor';

/** The body of a push from a new device holding one journaled batch of these row operations. */
export function batchPushBody(operations: unknown[]): Record<string, unknown> {
  return {
    clientGroupID: randomUUID(),
    pushVersion: 1,
    timestamp: Date.now(),
    requestID: randomUUID(),
    mutations: [{type: 'custom', id: 1, clientID: randomUUID(), name: 'data.batch', timestamp: Date.now(), args: [{operations}]}],
  };
}
