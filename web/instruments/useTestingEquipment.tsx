import {createContext, useContext, useEffect, useMemo, useState} from 'react';
import {namedQueries} from '../data/queries.ts';
import {LIST_QUERY_OPTIONS, useSyncQuery, type SyncQueryStatusType} from '../sync/useSyncQuery.ts';
import {overlayPendingEquipment, type OverlayEntry} from './equipmentOverlay.ts';
import {getOwnedOfflineQueue, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT} from '../offline/journal.ts';
import {getOfflineOwner, OFFLINE_OWNER_CHANGED_EVENT, type OfflineOwner} from '../offline/rules/offlineOwner.ts';

export interface TestingInstrument {
  id: string;
  companyId?: string | null;
  instrumentType: string;
  make?: string | null;
  model?: string | null;
  serialNumber?: string | null;
  calibrationDate?: string | null;
  calibrationCertificateNumber?: string | null;
  ownerId?: string | null;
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

/** The register with this account's unsent writes laid over it. */
export interface TestingEquipmentView extends SigningEquipment {
  /** The journal holds unsent writes of the register for this company. */
  pending: boolean;
  /** One of those writes failed, conflicted or was refused: assignments wait for its review. */
  conflicted: boolean;
  /** Both lists and this account's journal are read, with nothing in conflict: defaults may be edited. */
  ready: boolean;
}

// Rows shown while the query is still "unknown" may be a partial local view;
// filling instruments from them could pick the wrong one.
const settled = (type: SyncQueryStatusType) => type === 'complete' || type === 'cached';

interface JournalRead {
  userId: string;
  companyId: string;
  entries: readonly OverlayEntry[] | null;
}

function useOwner(): OfflineOwner | null {
  const [owner, setOwner] = useState(getOfflineOwner);
  useEffect(() => {
    const update = () => setOwner(getOfflineOwner());
    update();
    window.addEventListener(OFFLINE_OWNER_CHANGED_EVENT, update);
    return () => window.removeEventListener(OFFLINE_OWNER_CHANGED_EVENT, update);
  }, []);
  return owner;
}

/**
 * This account's journal entries, read again whenever the journal changes. A
 * read is tagged with the account and company it was made for; an answer for
 * another pair, or one overtaken by a newer read, is dropped, and a failed
 * read leaves no overlay (entries null).
 */
function useJournalEntries(userId: string | null, companyId: string | null): JournalRead | null {
  const [read, setRead] = useState<JournalRead | null>(null);
  useEffect(() => {
    if (!userId || !companyId) return;
    let latest = 0;
    let live = true;
    const load = () => {
      const ticket = ++latest;
      const owner = {userId, companyId};
      getOwnedOfflineQueue(owner).then(
        (entries) => {
          if (live && ticket === latest) setRead({userId, companyId, entries});
        },
        () => {
          if (live && ticket === latest) setRead({userId, companyId, entries: null});
        },
      );
    };
    load();
    window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, load);
    return () => {
      live = false;
      window.removeEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, load);
    };
  }, [userId, companyId]);
  return read && read.userId === userId && read.companyId === companyId ? read : null;
}

/**
 * The company's instruments and each tester's default instruments, from the
 * synced replica with this account's unsent register writes laid over them.
 */
export function useTestingEquipment(companyId: string | null | undefined): TestingEquipmentView {
  const enabled = !!companyId;
  const owner = useOwner();
  const [instruments, instrumentStatus] = useSyncQuery(namedQueries.testing_equipment_b87554ee({p0: companyId ?? ''}), {...LIST_QUERY_OPTIONS, enabled});
  const [defaults, defaultStatus] = useSyncQuery(namedQueries.testerEquipmentDefaults({companyId: companyId ?? ''}), {...LIST_QUERY_OPTIONS, enabled});
  const journal = useJournalEntries(owner?.userId ?? null, enabled ? companyId : null);
  const equipmentReady = enabled && settled(instrumentStatus.type);
  const defaultsReady = enabled && settled(defaultStatus.type);
  return useMemo(() => {
    if (!enabled) return {...EMPTY, pending: false, conflicted: false};
    const rows = (instruments as readonly TestingInstrument[]).filter((i) => !i.companyId || i.companyId === companyId);
    const overlay = overlayPendingEquipment<TestingInstrument, TesterDefault>(rows, defaults as readonly TesterDefault[], journal?.entries ?? [], companyId);
    const journalRead = journal !== null && journal.entries !== null;
    return {
      companyId,
      equipment: overlay.equipment,
      defaults: overlay.defaults,
      pending: overlay.pending,
      conflicted: overlay.conflicted,
      equipmentReady,
      defaultsReady,
      ready: equipmentReady && defaultsReady && journalRead && !overlay.conflicted,
    };
  }, [companyId, enabled, instruments, defaults, journal, equipmentReady, defaultsReady]);
}

const EMPTY: SigningEquipment = {companyId: null, equipment: [], defaults: [], equipmentReady: false, defaultsReady: false, ready: false};
export const SigningEquipmentContext = createContext<SigningEquipment>(EMPTY);
export const useSigningEquipment = (): SigningEquipment => useContext(SigningEquipmentContext);
