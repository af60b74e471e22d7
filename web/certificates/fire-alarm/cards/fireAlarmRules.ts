import type {InstrumentLike} from '../../../domain/officeRules.ts';

// The writes behind the fire alarm cards that need no component: signing a
// Part 6 block and choosing the sound pressure level meter.

type Row = Record<string, unknown>;

export type FireAlarmSignatory = 'signatory1' | 'signatory2' | 'supervisor';

export interface FireAlarmSigner {
  id: string;
  name: string;
  position?: string | null;
}

const objectOf = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {});

/**
 * The blocks one choice signs. Apply-to-all adds Signatory 1 to a Signatory 2
 * choice, never the supervisor's review: that block is signed only from its
 * own picker, and its picker signs nothing else.
 */
export function blocksSignedBy(block: FireAlarmSignatory, applyToAll: boolean): FireAlarmSignatory[] {
  if (block === 'signatory2' && applyToAll) return ['signatory2', 'signatory1'];
  return [block];
}

/**
 * The whole part6_certification after signing. Each block records the member
 * who signed it only when they signed as themself: a stored signature image
 * prints in no one else's block.
 */
export function signFireAlarmCertification(
  current: unknown,
  block: FireAlarmSignatory,
  signer: FireAlarmSigner,
  date: string,
  applyToAll: boolean,
  actingUserId: string | null,
): Row {
  const next: Row = {...objectOf(current)};
  const signedThemselves = actingUserId && signer.id === actingUserId ? signer.id : '';
  for (const b of blocksSignedBy(block, applyToAll)) {
    next[`${b}Name`] = signer.name.toUpperCase();
    next[`${b}Signature`] = signer.name;
    next[`${b}Position`] = signer.position ?? '';
    next[`${b}Date`] = date;
    next[`${b}SignerUserId`] = signedThemselves;
  }
  return next;
}

export interface SoundPressureInstrument {
  manufacturer: string;
  model: string;
  serialNo: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/**
 * What the picker's choice stores: a registered meter with its make and model,
 * a typed serial the register does not hold with neither, and "Clear selection"
 * empties all three.
 */
export function soundPressureInstrumentFor(serial: string, instrument: InstrumentLike | undefined): SoundPressureInstrument {
  if (!serial) return {manufacturer: '', model: '', serialNo: ''};
  if (!instrument) return {manufacturer: '', model: '', serialNo: serial};
  return {manufacturer: text(instrument.make), model: text(instrument.model), serialNo: text(instrument.serialNumber).trim() || serial};
}
