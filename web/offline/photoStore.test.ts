import 'fake-indexeddb/auto';
import {beforeEach, describe, expect, it} from 'vitest';
import {getStorageHealth, resetStorageHealth} from '../platform/storageHealth.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';
import {
  addToUploadQueue,
  getOwnedUploadQueue,
  getUploadQueue,
  PENDING_UPLOADS_KEY,
  PHOTO_FOR_ANOTHER_ACCOUNT,
  recordPhotoUploadAttempt,
  rememberUploadedPhoto,
  resolvePhotoReplacement,
  retargetPhotoRefs,
  retireBackedUpPhotoUploads,
  UNREADABLE_UPLOADS_PREFIX,
  fittedSize,
  ensureUploadQueueForLocalPhotos,
  getLocalPhotoRefCount,
  type ObservationPhotoDraft,
} from './photoStore.ts';
import {applyUploadedPhotoUrls} from './photoUploadOriginals.ts';
import {applyObservationPhotoDraft, OBSERVATION_CHANGED_WHILE_SAVING, OBSERVATION_PHOTO_LINKS_CHANGED} from '../photos/photoDrafts.ts';

const ME = {userId: 'u1', companyId: 'co1'};
const OTHER = {userId: 'u2', companyId: 'co2'};

beforeEach(() => {
  localStorage.clear();
  resetStorageHealth();
  setOfflineOwner(ME);
});

describe('upload queue', () => {
  it('merges a second queuing of one photo, keeping the earlier time and the first observation', async () => {
    const cases: {first: object; second: object; expected: object; absent?: string}[] = [
      {first: {timestamp: 200}, second: {timestamp: 100}, expected: {timestamp: 100}},
      {first: {timestamp: 100}, second: {timestamp: 300, observationId: 'o-other'}, expected: {timestamp: 100, observationId: 'o1'}},
      {
        first: {timestamp: 100, state: 'needs-attention', lastError: 'x'},
        second: {timestamp: 100, state: 'pending'},
        expected: {state: 'pending'},
        absent: 'lastError',
      },
      {first: {timestamp: 100, replacesPhotos: ['a']}, second: {timestamp: 100}, expected: {replacesPhotos: ['a']}},
    ];
    for (const {first, second, expected, absent} of cases) {
      localStorage.clear();
      await addToUploadQueue({localId: 'p1', observationId: 'o1', reportId: 'r1', ...first} as never);
      await addToUploadQueue({localId: 'p1', observationId: 'o1', reportId: 'r1', ...second} as never);
      const queue = getUploadQueue();
      expect(queue).toHaveLength(1);
      expect(queue[0]).toMatchObject({ownerId: 'u1', companyId: 'co1', ...expected});
      if (absent) expect(queue[0]).not.toHaveProperty(absent);
    }
  });

  it('refuses to take over a photo queued for another account, and hides it from this one', async () => {
    localStorage.setItem(
      PENDING_UPLOADS_KEY,
      JSON.stringify([{localId: 'p1', ownerId: OTHER.userId, companyId: OTHER.companyId, reportId: 'r1', observationId: 'o1', timestamp: 1}]),
    );
    await expect(addToUploadQueue({localId: 'p1', observationId: 'o1', reportId: 'r1', timestamp: 2})).rejects.toThrow(PHOTO_FOR_ANOTHER_ACCOUNT);
    expect(await getOwnedUploadQueue()).toEqual([]);
    expect(getUploadQueue()).toHaveLength(1);
  });

  it('an unreadable queue is kept aside and reported, and the next write keeps it', async () => {
    localStorage.setItem(PENDING_UPLOADS_KEY, '[{"localId": "p0", trunc');
    expect(getUploadQueue()).toEqual([]);
    const aside = Object.keys(localStorage).filter((k) => k.startsWith(UNREADABLE_UPLOADS_PREFIX));
    expect(aside).toHaveLength(1);
    expect(localStorage.getItem(aside[0]!)).toBe('[{"localId": "p0", trunc');
    expect(getStorageHealth()).toMatchObject({status: 'unhealthy', source: 'media'});
    // Writes wait for storage health; once it recovers, the queue is written afresh and the copy stays.
    await expect(addToUploadQueue({localId: 'p1', observationId: 'o1', reportId: 'r1', timestamp: 1})).rejects.toThrow();
    resetStorageHealth();
    await addToUploadQueue({localId: 'p1', observationId: 'o1', reportId: 'r1', timestamp: 1});
    expect(getUploadQueue().map((i) => i.localId)).toEqual(['p1']);
    expect(localStorage.getItem(aside[0]!)).toBe('[{"localId": "p0", trunc');
  });

  it('marks an attempt before sending, only for a photo still queued for this account', async () => {
    await expect(recordPhotoUploadAttempt('nope')).rejects.toThrow('Photo upload is no longer queued for this account.');
    await addToUploadQueue({localId: 'p1', observationId: 'o1', reportId: 'r1', timestamp: 1});
    await recordPhotoUploadAttempt('p1');
    expect(getUploadQueue()[0]).toMatchObject({verifyBeforeUpload: true});
  });

  it('hands over backed-up items only as they were backed up', async () => {
    await addToUploadQueue({localId: 'p1', observationId: 'o1', reportId: 'r1', timestamp: 1});
    const backedUp = getUploadQueue();
    await recordPhotoUploadAttempt('p1');
    await expect(retireBackedUpPhotoUploads(backedUp, ME)).rejects.toThrow('A photo changed during recovery cleanup.');
    await expect(retireBackedUpPhotoUploads(getUploadQueue(), OTHER)).rejects.toThrow('Photo recovery account changed.');
    await retireBackedUpPhotoUploads(getUploadQueue(), ME);
    expect(getUploadQueue()).toEqual([]);
  });

  it('queues local photos the open editors still list and counts them, leaving uploaded and queued ones', async () => {
    await addToUploadQueue({localId: 'p1', observationId: 'o1', reportId: 'r1', timestamp: 1});
    const added = await ensureUploadQueueForLocalPhotos([
      {id: 'o1', reportId: 'r1', photos: ['local:p1', 'local:p2', '/api/assets/observation/k.jpg']},
      {id: 'o2', reportId: 'r1', photos: ['local:p3']},
      {reportId: 'r1', photos: ['local:p4']},
    ]);
    expect(added).toBe(2);
    expect(getLocalPhotoRefCount()).toBe(3);
    expect(getUploadQueue().map((i) => [i.localId, i.observationId])).toEqual([
      ['p1', 'o1'],
      ['p2', 'o1'],
      ['p3', 'o2'],
    ]);
  });
});

describe('references', () => {
  it('follows replacements to the newest reference and stops on a cycle', async () => {
    await retargetPhotoRefs(['local:a'], 'local:b');
    await retargetPhotoRefs(['local:b'], 'local:c');
    expect(resolvePhotoReplacement('local:a')).toBe('local:c');
    await rememberUploadedPhoto('c', '/api/assets/observation/c.jpg');
    expect(resolvePhotoReplacement('local:a')).toBe('/api/assets/observation/c.jpg');
    await retargetPhotoRefs(['local:x'], 'local:y');
    await retargetPhotoRefs(['local:y'], 'local:x');
    expect(['local:x', 'local:y']).toContain(resolvePhotoReplacement('local:x'));
  });

  it('an observation listing a photo both as local and as its upload shows the url once, in the order the server confirmed', () => {
    const report = {id: 'r1', observations: [{id: 'o1', photos: ['local:p1', '/api/assets/observation/a.jpg', '/api/assets/observation/p1.jpg']}]};
    const out = applyUploadedPhotoUrls(report, [
      {observationId: 'o1', localId: 'p1', url: '/api/assets/observation/p1.jpg', photos: ['/api/assets/observation/p1.jpg', '/api/assets/observation/a.jpg']},
    ]);
    expect(out.observations[0]!.photos).toEqual(['/api/assets/observation/p1.jpg', '/api/assets/observation/a.jpg']);
    expect(applyUploadedPhotoUrls(report, [])).toBe(report);
  });

  it('fits a 4000 x 3000 photo into the default 2000 x 2000 as 2000 x 1500', () => {
    expect(fittedSize(4000, 3000, 2000, 2000)).toEqual({width: 2000, height: 1500});
    expect(fittedSize(1200, 800, 2000, 2000)).toEqual({width: 1200, height: 800});
    expect(fittedSize(1000, 3001, 2000, 2000)).toEqual({width: 666, height: 2000});
  });
});

describe('applyObservationPhotoDraft', () => {
  const base = {id: 'o1', observationText: 'Loose socket', code: 'C3', locationReference: 'Kitchen', linkedItemRef: 'manual', photos: []};
  const draft = (over: Partial<ObservationPhotoDraft> = {}): ObservationPhotoDraft => ({
    id: 'd1',
    owner: ME,
    reportId: 'r1',
    isNew: false,
    base,
    value: {...base, photos: ['local:p1']},
    localIds: ['p1'],
    replacements: [],
    updated: 1,
    submitted: true,
    ...over,
  });
  const report = (observation: object | null) => ({id: 'r1', observations: observation ? [{...base, ...observation}] : []});

  it('takes the photo and keeps the text another window changed meanwhile', () => {
    const patch = applyObservationPhotoDraft(report({observationText: 'Cracked socket'}), draft(), 'rev1', []);
    expect((patch?.observations as {observationText: string; photos: string[]}[])[0]).toMatchObject({observationText: 'Cracked socket', photos: ['local:p1']});
  });

  it('refuses what would overwrite another change, and a new observation at another revision', () => {
    const cases: [ReturnType<typeof report>, ObservationPhotoDraft, string][] = [
      [report({code: 'C2'}), draft({value: {...base, code: 'C1', photos: ['local:p1']}}), OBSERVATION_CHANGED_WHILE_SAVING],
      [report({photos: ['/api/assets/observation/other.jpg']}), draft(), OBSERVATION_PHOTO_LINKS_CHANGED],
      [report(null), draft({isNew: true, reportRevision: 'rev1'}), OBSERVATION_CHANGED_WHILE_SAVING],
      [report(null), draft(), OBSERVATION_CHANGED_WHILE_SAVING],
    ];
    for (const [doc, d, message] of cases) expect(() => applyObservationPhotoDraft(doc, d, 'rev2', []), message).toThrow(message);
  });

  it('adds a new observation submitted at this revision, and gives null when nothing changes', () => {
    const added = applyObservationPhotoDraft(report(null), draft({isNew: true, reportRevision: 'rev2'}), 'rev2', []);
    expect((added?.observations as {id: string; photos: string[]}[]).map((o) => [o.id, o.photos])).toEqual([['o1', ['local:p1']]]);
    // The server already confirmed the upload that the draft still lists as local.
    const uploaded = report({photos: ['/api/assets/observation/p1.jpg']});
    expect(applyObservationPhotoDraft(uploaded, draft(), 'rev2', [{observationId: 'o1', localId: 'p1', url: '/api/assets/observation/p1.jpg'}])).toBeNull();
  });
});
