import {useEffect} from 'react';
import {namedQueries} from '../data/queries.ts';
import {useSyncClient} from './SyncProvider.tsx';

/** Set once the four small company tables have been preloaded on this device, whoever signed in. */
export const DATA_PRELOADED_KEY = 'kelvanor-data-preloaded-v3';
export const INITIAL_PRELOAD_TTL = '10m';

function readFlag(): boolean {
  try {
    return localStorage.getItem(DATA_PRELOADED_KEY) === 'true';
  } catch {
    return false;
  }
}

/** First run on a device: warm the replica with members, clients, the company and its equipment. */
export function InitialDataPreload() {
  const client = useSyncClient();
  useEffect(() => {
    if (!client.userID || readFlag()) return;
    const options = {ttl: INITIAL_PRELOAD_TTL} as const;
    client.preload(namedQueries.user_7962f915(), options);
    client.preload(namedQueries.client_217acb73(), options);
    client.preload(namedQueries.company_profile_b7a58a1f(), options);
    client.preload(namedQueries.testing_equipment_51a2f63d(), options);
    try {
      localStorage.setItem(DATA_PRELOADED_KEY, 'true');
    } catch {
      // Blocked storage: the preload simply runs again next time.
    }
  }, [client]);
  return null;
}
