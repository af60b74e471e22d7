// The photo store and upload pass on a page of their own, so browser tests can
// drive them in Chromium against the real stack. The page is served with /api
// proxied to the API server, as the app is served from the API's own origin.
import {createSyncClient, type SyncClient} from '../../web/sync/syncClient.ts';
import * as drafts from '../../web/offline/drafts.ts';
import * as journal from '../../web/offline/journal.ts';
import {setOfflineOwner} from '../../web/offline/rules/offlineOwner.ts';
import * as photoDrafts from '../../web/photos/photoDrafts.ts';
import * as photoStore from '../../web/offline/photoStore.ts';
import * as reportSave from '../../web/offline/reportSave.ts';
import {runPhotoPass} from '../../web/photos/photoPass.ts';
import {runNamedQuery} from '../../web/sync/runNamedQuery.ts';
import type {TokenRefreshResult} from '../../web/data/authFetch.ts';

export interface HarnessMember {
  id: string;
  name: string;
  companyId: string;
  role: string;
}

let zero: SyncClient | null = null;
let member: HarnessMember | null = null;
let token = '';
/** What the next refreshes answer, in turn; a refresh with none left ends the session. */
let refreshes: string[] = [];
const uploadedEvents: unknown[] = [];
window.addEventListener(photoStore.PHOTO_UPLOADED_EVENT, (e) => uploadedEvents.push((e as CustomEvent).detail));

/** The attach answers to lose: the server has the request, the page never sees its answer. */
let dropAttachAnswers = 0;
const realFetch = window.fetch.bind(window);
window.fetch = async (input, init) => {
  const response = await realFetch(input, init);
  const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
  if (dropAttachAnswers > 0 && url.includes('/api/assets/attach-observation-photo')) {
    dropAttachAnswers--;
    throw new TypeError('Failed to fetch');
  }
  return response;
};

const harness = {
  drafts,
  journal,
  photoStore,
  photoDrafts,
  reportSave,
  async start(cacheURL: string, auth: string, who: HarnessMember) {
    member = who;
    token = auth;
    setOfflineOwner({userId: who.id, companyId: who.companyId});
    await drafts.initializeRecoveryStorage();
    zero = createSyncClient({
      member: who,
      token: auth,
      serverUrl: cacheURL,
      onStorageFailure: (error) => console.error('[PhotoHarness] sync storage failed', error),
      onRestartNeeded: (reason) => console.error('[PhotoHarness] sync engine asks for a restart', reason),
    });
  },
  zero: () => zero!,
  connection: () => zero?.connection?.state.current.name ?? 'none',
  setToken(next: string, nextRefreshes: string[] = []) {
    token = next;
    refreshes = [...nextRefreshes];
  },
  dropNextAttachAnswer() {
    dropAttachAnswers++;
  },
  uploadedEvents: () => uploadedEvents,
  /** The observation row as the sync server answers it now. */
  row: (observationId: string) => runNamedQuery(zero!, 'report_observations_c279553f', {p0: observationId}),
  /** Stores a small JPEG made on a canvas under the local id, as the observation editor does. */
  async storePhoto(localId: string, shade = 120) {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 48;
    const ctx = canvas.getContext('2d')!;
    ctx.fillStyle = `rgb(${shade}, 80, 40)`;
    ctx.fillRect(0, 0, 64, 48);
    await photoStore.savePhotoBlob(localId, await photoStore.compressImage(canvas));
  },
  /** A PAT appliance photo taken with the camera: a canvas JPEG handed to the store. */
  async attachPat(reportId: string, applianceId: string) {
    const canvas = document.createElement('canvas');
    canvas.width = 1600;
    canvas.height = 1200;
    const file = await photoStore.compressImage(canvas);
    return photoStore.attachPatAppliancePhoto(reportId, applianceId, file);
  },
  async compressedSize(width: number, height: number) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const bitmap = await createImageBitmap(await photoStore.compressImage(canvas));
    return {width: bitmap.width, height: bitmap.height};
  },
  /** One upload pass as the provider runs it; `aheadMs` moves the pass's clock forward. */
  pass(aheadMs = 0) {
    const refresh = async (): Promise<TokenRefreshResult> => {
      const next = refreshes.shift();
      if (next === undefined) return {status: 'ended'};
      token = next;
      return {status: 'refreshed', token: next};
    };
    return runPhotoPass({
      client: zero!,
      owner: {userId: member!.id, companyId: member!.companyId},
      role: member!.role,
      apiBaseUrl: location.origin,
      token: () => token,
      refresh,
      syncSafe: () => zero?.connection?.state.current.name === 'connected',
      now: () => Date.now() + aheadMs,
    });
  },
};

(window as unknown as {harness: typeof harness}).harness = harness;
document.body.dataset.ready = 'true';
