import type {PlainObject} from '../base/merge.ts';

/** A journal entry as the overlay reads it. */
export interface OverlayEntry {
  table: string;
  operation: string;
  data: PlainObject;
  base?: PlainObject | null;
  owner: {userId: string; companyId: string};
  lastError?: string;
  conflictedAt?: number;
  rejectedAt?: number;
}

export interface EquipmentRow {
  id: string;
}

export interface EquipmentOverlay<I, D> {
  equipment: I[];
  defaults: D[];
  pending: boolean;
  conflicted: boolean;
}

const INSTRUMENTS = 'testing_equipment';
const DEFAULTS = 'tester_equipment_defaults';

function merged(current: PlainObject | undefined, entry: OverlayEntry): PlainObject {
  return {...(current ?? {}), ...(entry.base ?? {}), ...entry.data};
}

/**
 * The register as it will be once the account's unsent writes reach the
 * server: instruments and defaults with those writes applied in journal
 * order, and the server's own rule that deleting an instrument, or changing
 * its type, removes the defaults that point at it. A write that failed,
 * conflicted or was refused is not applied; it marks the register conflicted.
 */
export function overlayPendingEquipment<I extends EquipmentRow, D extends EquipmentRow>(
  instruments: readonly I[],
  defaults: readonly D[],
  entries: readonly OverlayEntry[],
  companyId: string,
): EquipmentOverlay<I, D> {
  const byId = new Map<string, PlainObject>(instruments.map((row) => [row.id, row as unknown as PlainObject]));
  const defaultsById = new Map<string, PlainObject>(defaults.map((row) => [row.id, row as unknown as PlainObject]));
  let pending = false;
  let conflicted = false;
  for (const entry of entries) {
    if ((entry.table !== INSTRUMENTS && entry.table !== DEFAULTS) || entry.owner.companyId !== companyId) continue;
    pending = true;
    if (entry.lastError || entry.conflictedAt || entry.rejectedAt) {
      conflicted = true;
      continue;
    }
    const id = String(entry.data.id ?? entry.base?.id ?? '');
    if (!id) continue;
    const target = entry.table === INSTRUMENTS ? byId : defaultsById;
    const row = merged(target.get(id), entry);
    if (row.companyId !== undefined && row.companyId !== null && row.companyId !== companyId) continue;
    if (entry.operation === 'delete') target.delete(id);
    else target.set(id, row);
    if (entry.table === INSTRUMENTS) {
      for (const [defaultId, item] of defaultsById) {
        if (item.instrumentId !== id) continue;
        if (entry.operation === 'delete' || item.instrumentType !== row.instrumentType) defaultsById.delete(defaultId);
      }
    }
  }
  return {equipment: [...byId.values()] as unknown as I[], defaults: [...defaultsById.values()] as unknown as D[], pending, conflicted};
}
