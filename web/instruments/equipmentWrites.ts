import {testerEquipmentSlotId} from '../domain/officeRules.ts';
import type {TesterDefault} from './useTestingEquipment.tsx';
import type {TransactionRecorder} from '../offline/journal.ts';

/**
 * Writes one tester's, or one instrument's, defaults as a set: deletes those
 * no longer wanted and upserts a slot row for every wanted one that differs.
 * The slot id makes an upsert replace the tester's previous default of the type.
 */
export function writeDefaults(
  tx: TransactionRecorder,
  existing: readonly TesterDefault[],
  wanted: readonly {userId: string; instrumentType: string; instrumentId: string}[],
  companyId: string,
  isMine: (row: TesterDefault) => boolean,
): void {
  const wantedIds = new Set(wanted.map((w) => testerEquipmentSlotId(w.userId, w.instrumentType)));
  for (const row of existing) {
    if (isMine(row) && !wantedIds.has(testerEquipmentSlotId(row.userId, row.instrumentType))) tx.tester_equipment_defaults!.delete({id: row.id});
  }
  for (const w of wanted) {
    const id = testerEquipmentSlotId(w.userId, w.instrumentType);
    const saved = existing.find((row) => row.id === id);
    if (saved && saved.instrumentId === w.instrumentId) continue;
    tx.tester_equipment_defaults!.upsert({id, userId: w.userId, companyId, instrumentType: w.instrumentType, instrumentId: w.instrumentId});
  }
}
