// Writes of the follow-up certificates. A remedial Minor Works certificate and its links
// to the observations it remedies are one journal batch: the server applies all of it or
// none, so a refused link never leaves a certificate tied to only some observations.
import {runJournaledMutation, runJournaledTransaction, type JournalSyncClient} from '../../offline/journal.ts';
import {mutators} from '../../data/mutators.ts';
import {createId} from '../../base/createId.ts';

type Row = Record<string, unknown>;

export interface RemedialWriteDeps {
  makeId?: () => string;
  now?: () => Date;
}

/** The link rows that tie a Minor Works certificate to the observations it remedies. */
export function remedialLinkRows(eicrReportId: string, minorWorksReportId: string, observationIds: readonly string[], deps: RemedialWriteDeps = {}): Row[] {
  const makeId = deps.makeId ?? createId;
  const createdAt = (deps.now?.() ?? new Date()).toISOString();
  return observationIds.map((observationId) => ({id: makeId(), observationId, eicrReportId, minorWorksReportId, createdAt}));
}

/** Records the certificate and all its links as one batch; a failure writes nothing. */
export async function createRemedialMinorWorks(
  client: JournalSyncClient,
  eicrReportId: string,
  draft: Row,
  observationIds: readonly string[],
  deps: RemedialWriteDeps = {},
): Promise<void> {
  const links = remedialLinkRows(eicrReportId, String(draft.id), observationIds, deps);
  await runJournaledTransaction(client, (tx) => {
    tx.minor_works_reports!.insert(draft);
    for (const link of links) tx.remedial_links!.insert(link);
  });
}

export async function createDangerNotice(client: JournalSyncClient, draft: Row): Promise<void> {
  await runJournaledMutation(client, mutators.danger_notice_reports.insert(draft as never) as never);
}
