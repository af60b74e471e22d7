import {useCallback} from 'react';
import {useOptionalSyncClient} from '../../sync/SyncProvider.tsx';
import {mutators} from '../../data/mutators.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../offline/journal.ts';

/**
 * Stores the address a certificate was first sent to as the client's e-mail, through the
 * write journal, so the next send starts with it even when this device is offline now.
 * Only the email column is written: the rest of the client row stays as it is.
 */
export async function saveClientEmail(syncClient: JournalSyncClient, clientId: string, address: string): Promise<void> {
  const email = address.trim();
  if (!clientId || !email) return;
  await runJournaledMutation(syncClient, mutators.client.update({id: clientId, email}) as never);
}

/** `saveClientEmail` bound to the signed-in sync client, as the e-mail dialog's onSaveClientEmail. */
export function useSaveClientEmail(): (clientId: string, address: string) => Promise<void> {
  // Optional: the list renders its menus before sync has started too; a save then fails
  // and the dialog says the address was not kept.
  const syncClient = useOptionalSyncClient();
  return useCallback(
    async (clientId: string, address: string) => {
      if (!syncClient) throw new Error('Sync is not ready.');
      await saveClientEmail(syncClient as unknown as JournalSyncClient, clientId, address);
    },
    [syncClient],
  );
}
