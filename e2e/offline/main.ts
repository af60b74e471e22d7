// The offline-saving modules on a page of their own, so that browser tests can
// drive them in Chromium against the real stack before any editor exists.
import {createSyncClient} from '../../web/sync/syncClient.ts';
import * as drafts from '../../web/offline/drafts.ts';
import * as journal from '../../web/offline/journal.ts';
import * as localReports from '../../web/offline/localReports.ts';
import * as photoStore from '../../web/offline/photoStore.ts';
import * as recoveryCopy from '../../web/offline/recoveryCopy.ts';
import * as recoveryCopyFormat from '../../web/offline/rules/recoveryCopyFormat.ts';
import {setOfflineOwner} from '../../web/offline/rules/offlineOwner.ts';
import * as reportSave from '../../web/offline/reportSave.ts';
import * as review from '../../web/offline/review.ts';

export interface HarnessMember {
  id: string;
  name: string;
  companyId: string;
  role: string;
}

let zero: journal.JournalSyncClient | null = null;

const harness = {
  drafts,
  journal,
  localReports,
  photoStore,
  recoveryCopy,
  recoveryCopyFormat,
  reportSave,
  review,
  /** Signs the member in on this page load: the owner, the draft store and the app's sync client. */
  async start(cacheURL: string, token: string, member: HarnessMember) {
    setOfflineOwner({userId: member.id, companyId: member.companyId});
    await drafts.initializeRecoveryStorage();
    drafts.installRecoveryNavigationGuard();
    zero = createSyncClient({
      member,
      token,
      serverUrl: cacheURL,
      onStorageFailure: (error) => console.error('[OfflineHarness] sync storage failed', error),
      onRestartNeeded: (reason) => console.error('[OfflineHarness] sync engine asks for a restart', reason),
    }) as unknown as journal.JournalSyncClient;
  },
  zero: () => zero!,
  connection: () => zero?.connection?.state.current.name ?? 'none',
};

(window as unknown as {harness: typeof harness}).harness = harness;
document.body.dataset.ready = 'true';
