import {describe, expect, it} from 'vitest';
import {saveFailureNotice, type SaveFailureFacts} from './saveFailureNotice.ts';

const none: SaveFailureFacts = {permissionDenied: false, storagePaused: false, conflict: false, heldOnDevice: false};

describe('saveFailureNotice', () => {
  it.each([
    ['work held nowhere', none, {kind: 'error', title: 'Save Failed', description: 'Could not sync changes to the server.'}],
    ['work written on this device', {...none, heldOnDevice: true}, {kind: 'info', title: 'Saved on this device'}],
    ['a refused account, held or not', {...none, permissionDenied: true, heldOnDevice: true}, {kind: 'error', id: 'certificate-save-permission'}],
    ['paused storage, which its panel explains', {...none, storagePaused: true}, null],
    ['a conflict, which the journal reports', {...none, conflict: true}, null],
  ])('%s', (_, facts, expected) => {
    const notice = saveFailureNotice(facts);
    if (expected === null) expect(notice).toBeNull();
    else expect(notice).toMatchObject(expected);
  });
});
