import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it} from 'vitest';
import {commitRecoveryDraft, getRecoverySnapshot, initializeRecoveryStorage, RECOVERY_DATABASE, resetRecoveryStoreForTests} from './drafts.ts';
import {freshOfflineProfile, installWebLocks} from './journalTestKit.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';
import {buildRecoveryCopy, checkLocalPhotosSaved, importRecoveryCopy, registerRecoveryPhotoSource} from './recoveryCopy.ts';
import {parseRecoveryCopy} from './rules/recoveryCopyFormat.ts';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};
const draft = {
  key: 'k',
  version: 1,
  owner,
  reportId: 'r1',
  revision: 'rev',
  editedAt: 1,
  lineage: 'l',
  payload: {id: 'r1'},
  baseline: null,
  metadata: {},
  pending: true,
  reviewRequired: false,
};
const valid = {format: 'kelvanor-storage-recovery-v1', owner, drafts: [draft], mutations: [], assets: [], pendingUploads: [], omissions: []};
const text = (patch: Record<string, unknown>) => JSON.stringify({...valid, ...patch});
const ACCOUNT = 'Choose a Kelvanor recovery copy for your current account and company.';

describe('parseRecoveryCopy', () => {
  it.each([
    ['too large', 'x'.repeat(75 * 1024 * 1024 + 1), 'This recovery copy is too large.'],
    ['a "__proto__" key deep inside', text({drafts: [{...draft, payload: JSON.parse('{"id":"r1","a":{"__proto__":{"x":1}}}')}]}), 'Invalid recovery copy.'],
    ['a "constructor" key', text({constructor: 1}), 'Invalid recovery copy.'],
    ['another format', text({format: 'kelvanor-storage-recovery-v2'}), ACCOUNT],
    ['another company', text({owner: {userId: 'u-1', companyId: 'co-2'}}), ACCOUNT],
    ['drafts not a list', text({drafts: {}}), ACCOUNT],
    ['omissions not texts', text({omissions: [1]}), ACCOUNT],
    ['builder notes of another report', text({legacyBuilderDrafts: [{reportId: 'r9', text: 'x'}]}), 'Invalid retained Builder notes in this recovery copy.'],
    ['a draft of version 2', text({drafts: [{...draft, version: 2}]}), 'This copy contains an invalid draft.'],
    ['a payload of another report', text({drafts: [{...draft, payload: {id: 'r2'}}]}), 'This copy contains an invalid draft.'],
    ['a text pending flag', text({drafts: [{...draft, pending: 'yes'}]}), 'This copy contains an invalid draft.'],
    ['deletion ids that are numbers', text({drafts: [{...draft, metadata: {deletedBoardIds: [1]}}]}), 'Invalid deletion recovery metadata.'],
    ['loose base64', text({assets: [{id: 'local:1', type: 'image/jpeg', base64: 'abc'}]}), 'Invalid recovery photo.'],
    ['an empty photo id', text({assets: [{id: '', type: 'image/jpeg', base64: 'AAAA'}]}), 'Invalid recovery photo.'],
    [
      'one photo twice',
      text({
        assets: [
          {id: 'local:1', type: 'a', base64: 'AA=='},
          {id: 'local:1', type: 'a', base64: 'AAA='},
        ],
      }),
      'Duplicate recovery photo identities.',
    ],
    [
      'an upload of another owner',
      text({pendingUploads: [{localId: 'l', observationId: 'o', timestamp: 1, ownerId: 'u-2'}]}),
      'Invalid recovery upload metadata.',
    ],
    [
      'an unknown upload target',
      text({pendingUploads: [{localId: 'l', observationId: 'o', timestamp: 1, targetType: 'roof'}]}),
      'Invalid recovery upload metadata.',
    ],
  ])('refuses %s', (_name, input, message) => {
    expect(() => parseRecoveryCopy(input, owner)).toThrow(message);
  });

  it('accepts a valid copy', () => {
    const copy = parseRecoveryCopy(text({assets: [{id: 'local:1', type: 'image/jpeg', base64: 'AAAA'}]}), owner);
    expect(copy.drafts).toHaveLength(1);
  });
});

describe('recovery copies', () => {
  const store = new Map<string, Blob>();
  beforeEach(async () => {
    await freshOfflineProfile(owner);
    store.clear();
    registerRecoveryPhotoSource({
      readBlob: async (id) => store.get(id) ?? null,
      storeBlob: async (id, blob) => void store.set(id, blob),
      readQueue: async () => [],
    });
  });
  afterEach(() => setOfflineOwner(null));

  it('leaves out only the photo that does not fit, and still includes later photos that fit', async () => {
    store.set('small-1', new Blob([new Uint8Array(1024)], {type: 'image/jpeg'}));
    // Only its size is read before it is left out, so a stand-in spares the test 60 MB of memory.
    store.set('huge', {size: 60 * 1024 * 1024, type: 'image/jpeg'} as Blob);
    store.set('small-2', new Blob([new Uint8Array(2048)], {type: 'image/png'}));
    const photos = ['local:small-1', 'local:huge', 'local:small-2', 'local:gone'];
    await commitRecoveryDraft({id: 'r1', companyId: 'co-1', observations: [{id: 'o1', reportId: 'r1', photos}], boards: []}, {isFirstSave: true});
    const copy = await buildRecoveryCopy();
    expect(copy.assets.map((a) => a.id).sort()).toEqual(['small-1', 'small-2']);
    expect(copy.assetOmissions).toEqual(
      expect.arrayContaining([
        {localId: 'huge', reason: 'export-limit'},
        {localId: 'gone', reason: 'not-found'},
      ]),
    );
    expect(copy.omissions).toContain('Photo huge could not be included. Keep Kelvanor open.');
    expect(Object.keys(copy)).toEqual(['format', 'owner', 'drafts', 'mutations', 'assets', 'pendingUploads', 'omissions', 'assetOmissions']);
  }, 20_000);

  it('finds the bytes of every referenced photo under its bare id, and says when one is missing', async () => {
    store.set('p', new Blob([new Uint8Array([1])], {type: 'image/jpeg'}));
    await commitRecoveryDraft({id: 'r1', companyId: 'co-1', observations: [{id: 'o1', reportId: 'r1', photos: ['local:p']}], boards: []}, {isFirstSave: true});
    await expect(checkLocalPhotosSaved()).resolves.toBeUndefined();
    expect((await buildRecoveryCopy()).assetOmissions).toBeUndefined();
    store.clear();
    await expect(checkLocalPhotosSaved()).rejects.toThrow('A photo is not saved.');
  });

  it('restores drafts and photos on a fresh profile as drafts that need review, once per import', async () => {
    store.set('p', new Blob([new Uint8Array([1, 2, 3])], {type: 'image/jpeg'}));
    await commitRecoveryDraft(
      {id: 'r1', companyId: 'co-1', siteAddress: 'Typed', observations: [{id: 'o1', reportId: 'r1', photos: ['local:p']}], boards: []},
      {isFirstSave: true},
    );
    const copy = JSON.parse(JSON.stringify(await buildRecoveryCopy()));
    resetRecoveryStoreForTests();
    await new Promise<void>((resolve) => {
      const request = indexedDB.deleteDatabase(RECOVERY_DATABASE);
      request.onsuccess = request.onerror = request.onblocked = () => resolve();
    });
    store.clear();
    await initializeRecoveryStorage();
    await importRecoveryCopy(copy);
    await importRecoveryCopy(copy);
    expect([...store.keys()]).toEqual(['p']);
    const restored = [...getRecoverySnapshot().drafts.values()];
    expect(restored).toHaveLength(2);
    expect(restored.every((d) => d.reviewRequired && d.payload.siteAddress === 'Typed')).toBe(true);
  });
});
