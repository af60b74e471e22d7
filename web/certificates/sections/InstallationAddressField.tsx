import {useCallback, useMemo} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {completeAnswer, type CompleteAnswerClient} from '../../sync/completeAnswer.ts';
import {useOptionalSyncClient} from '../../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {AddressAutocomplete, type AddressAutocompleteProps} from './AddressAutocomplete.tsx';
import {collectPreviousInstallations, extractInstallationAddress, REPORT_TABLE_BY_TYPE, type PostalAddress, type PreviousInstallation} from './sectionRules.ts';

const NO_COMPANY = 'no-company';
/** How long a source row missing from the device is waited for from the server. */
export const SOURCE_ROW_TIMEOUT_MS = 10_000;
export const SOURCE_ROW_TIMEOUT_MESSAGE = 'Could not load this address. Reconnect or enter it manually.';
export const INSTALLATION_UNAVAILABLE_MESSAGE = 'This installation address is no longer available. Try another address.';

export type InstallationAddressFieldProps = Omit<AddressAutocompleteProps, 'previousInstallations' | 'onPreviousInstallationSelect'> & {
  clientId: string | null | undefined;
  reportId: string | null | undefined;
};

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => !!value && typeof value === 'object' && !Array.isArray(value);
const TIMED_OUT = Symbol('timed out');

/** A report row from the device's replica, else the server's confirmed answer within the time limit. */
async function readSourceRow(client: CompleteAnswerClient, table: string, id: string): Promise<unknown> {
  const query = namedQueries.writeRow({table: table as never, id});
  const local = await client.run(query as never);
  if (local) return local;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<typeof TIMED_OUT>((resolve) => {
    timer = setTimeout(() => resolve(TIMED_OUT), SOURCE_ROW_TIMEOUT_MS);
  });
  try {
    const answer = await Promise.race([completeAnswer(client, query), timeout]);
    if (answer === TIMED_OUT) throw new Error(SOURCE_ROW_TIMEOUT_MESSAGE);
    return answer;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The installation address search, offering the addresses this client's other reports were
 * made for. A choice is resolved from the newest report that still holds that address, so
 * the line, city and postcode come back as they were typed there.
 */
export function InstallationAddressField({clientId, reportId, ...field}: InstallationAddressFieldProps) {
  const {user} = useAuth();
  const companyId = user?.companyId ?? null;
  const client = useOptionalSyncClient() as unknown as CompleteAnswerClient | null;
  const [summaries = []] = useSyncQuery(namedQueries.report_summaries_8e1e66b3({p0: companyId ?? NO_COMPANY}), {
    ...LIST_QUERY_OPTIONS,
    enabled: !!companyId && !!clientId,
  });
  const previous = useMemo(
    () => collectPreviousInstallations(summaries as unknown as Parameters<typeof collectPreviousInstallations>[0], companyId, clientId, reportId),
    [summaries, companyId, clientId, reportId],
  );

  const resolve = useCallback(
    async (installation: PreviousInstallation): Promise<PostalAddress | null> => {
      if (!client) throw new Error(SOURCE_ROW_TIMEOUT_MESSAGE);
      for (const source of installation.sources) {
        const table = REPORT_TABLE_BY_TYPE[source.reportType as keyof typeof REPORT_TABLE_BY_TYPE];
        if (!table) continue;
        const row = await readSourceRow(client, table, source.id);
        if (!isRow(row) || row.companyId !== companyId || row.clientId !== clientId) continue;
        const address = extractInstallationAddress(row);
        if (address) return address;
      }
      throw new Error(INSTALLATION_UNAVAILABLE_MESSAGE);
    },
    [client, companyId, clientId],
  );

  // A new company, client or report starts the field afresh: no stale error or open list.
  return (
    <AddressAutocomplete
      key={JSON.stringify([companyId, clientId ?? null, reportId ?? null])}
      {...field}
      previousInstallations={previous}
      onPreviousInstallationSelect={resolve}
    />
  );
}
