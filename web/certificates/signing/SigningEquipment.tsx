import {EICR_INSTRUMENT_SLOTS, formatInstrumentName} from '../../domain/officeRules.ts';
import {InstrumentCalibrationBadge} from '../../instruments/InstrumentCalibrationBadge.tsx';
import type {SigningEquipment, TestingInstrument} from '../../instruments/useTestingEquipment.tsx';

const SLOT_TYPES = new Set(EICR_INSTRUMENT_SLOTS.map((slot) => slot.instrumentType));

/** The instruments a signer's defaults name, in the company, of the six test-instrument types. */
export function testerInstruments(userId: string, data: SigningEquipment): TestingInstrument[] {
  const found: TestingInstrument[] = [];
  for (const entry of data.defaults) {
    if (entry.userId !== userId || entry.companyId !== data.companyId) continue;
    if (!entry.instrumentType || !SLOT_TYPES.has(entry.instrumentType)) continue;
    for (const instrument of data.equipment) {
      if (instrument.id === entry.instrumentId && instrument.companyId === data.companyId && instrument.instrumentType === entry.instrumentType) {
        found.push(instrument);
      }
    }
  }
  return found;
}

export function TesterEquipmentList({userId, date, data}: {userId: string; date: string; data: SigningEquipment}) {
  if (!data.ready) {
    return <p className="text-xs text-muted-foreground">Equipment defaults are unavailable. You can select instruments after signing.</p>;
  }
  const instruments = testerInstruments(userId, data);
  if (instruments.length === 0) return null;
  return (
    <div className="grid gap-1.5" data-testid="tester-equipment">
      <p className="text-xs font-medium">Tester’s equipment</p>
      <ul className="grid gap-1">
        {instruments.map((instrument) => (
          <li key={String(instrument.id)} className="flex items-center justify-between gap-2 rounded-md bg-muted/50 px-2 py-1 text-xs">
            <span className="min-w-0">
              <span className="block truncate font-medium">{formatInstrumentName({...instrument})}</span>
              <span className="block text-muted-foreground">S/N {instrument.serialNumber || 'Not recorded'}</span>
            </span>
            <InstrumentCalibrationBadge instrument={instrument} testDate={date} />
          </li>
        ))}
      </ul>
    </div>
  );
}
