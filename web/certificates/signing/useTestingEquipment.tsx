import {createContext, useContext, useMemo} from 'react';
import {namedQueries} from '../../data/queries.ts';
import {LIST_QUERY_OPTIONS, useSyncQuery, type SyncQueryStatusType} from '../../app/sync/useSyncQuery.ts';

export interface TestingInstrument {
  id: string;
  companyId?: string | null;
  instrumentType: string;
  make?: string | null;
  model?: string | null;
  serialNumber?: string | null;
  calibrationDate?: string | null;
}
export interface TesterDefault {
  id: string;
  companyId: string;
  userId: string;
  instrumentId: string;
  instrumentType: string;
}

export interface SigningEquipment {
  companyId: string | null;
  equipment: readonly TestingInstrument[];
  defaults: readonly TesterDefault[];
  /** The synced rows can be trusted: the server answered now or on an earlier connection. */
  equipmentReady: boolean;
  defaultsReady: boolean;
  ready: boolean;
}

// Rows shown while the query is still "unknown" may be a partial local view;
// filling instruments from them could pick the wrong one.
const settled = (type: SyncQueryStatusType) => type === 'complete' || type === 'cached';

/** The company's instruments and each tester's default instruments, from the synced replica. */
export function useTestingEquipment(companyId: string | null | undefined): SigningEquipment {
  const enabled = !!companyId;
  const [instruments, instrumentStatus] = useSyncQuery(namedQueries.testing_equipment_51a2f63d(), {...LIST_QUERY_OPTIONS, enabled});
  const [defaults, defaultStatus] = useSyncQuery(namedQueries.testerEquipmentDefaults({companyId: companyId ?? ''}), {...LIST_QUERY_OPTIONS, enabled});
  const equipmentReady = enabled && settled(instrumentStatus.type);
  const defaultsReady = enabled && settled(defaultStatus.type);
  return useMemo(() => {
    const equipment = enabled ? (instruments as readonly TestingInstrument[]).filter((i) => !i.companyId || i.companyId === companyId) : [];
    return {
      companyId: companyId ?? null,
      equipment,
      defaults: enabled ? (defaults as readonly TesterDefault[]) : [],
      equipmentReady,
      defaultsReady,
      ready: equipmentReady && defaultsReady,
    };
  }, [companyId, enabled, instruments, defaults, equipmentReady, defaultsReady]);
}

const EMPTY: SigningEquipment = {companyId: null, equipment: [], defaults: [], equipmentReady: false, defaultsReady: false, ready: false};
export const SigningEquipmentContext = createContext<SigningEquipment>(EMPTY);
export const useSigningEquipment = (): SigningEquipment => useContext(SigningEquipmentContext);
