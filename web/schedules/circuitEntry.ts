// Normalisations that every grid writer applies to typed entries.

const DEVICE_STANDARDS: Readonly<Record<string, string>> = {mcb: '60898', rcbo: '61009', afdd: '62606'};

/** "MCB", "RCBO" and "AFDD" typed in a BS EN cell become their standard numbers; anything else is kept as typed. */
export function deviceAliasToStandard<T>(value: T): T | string {
  if (typeof value !== 'string') return value;
  return DEVICE_STANDARDS[value.trim().toLowerCase()] ?? value;
}

/** Live conductor mm² → cpc mm² of flat twin-and-earth cable. */
export const CPC_CSA_BY_LIVE_CSA: Readonly<Record<string, string>> = {
  '1': '1.0',
  '1.5': '1.0',
  '2.5': '1.5',
  '4': '1.5',
  '6': '2.5',
  '10': '4.0',
  '16': '6.0',
};

const TWIN_EARTH_METHODS: ReadonlySet<string> = new Set(['100', '101', '102', '103']);
const COUNTED_SIZE = /^(\d+)[xX](\d+(?:\.\d+)?)$/;
const PLAIN_SIZE = /^\d+(?:\.\d+)?$/;

interface ConductorRow {
  referenceMethod?: string | null;
  conductorLiveCsa?: string | null;
  conductorCpcCsa?: string | null;
}

export interface ConductorSizePatch {
  conductorLiveCsa?: string;
  conductorCpcCsa?: string;
}

function tabledKey(size: string): string | undefined {
  const key = String(Number(size));
  return Object.hasOwn(CPC_CSA_BY_LIVE_CSA, key) ? key : undefined;
}

/** Shortest decimal of a tabled size, whole sizes with ".0" (1 → 1.0, 2.50 → 2.5). */
function formatTabled(key: string): string {
  return key.includes('.') ? key : `${key}.0`;
}

/**
 * With a flat twin-and-earth reference method, a typed live size is normalised
 * and its cpc filled from the table. A changed live size replaces the cpc; a
 * changed method alone only fills an empty one; a cpc typed in the same edit wins.
 */
export function deriveTwinEarthConductorSizes(row: ConductorRow, changedKeys: Iterable<string>): ConductorSizePatch {
  const changed = new Set(changedKeys);
  if (!changed.has('conductorLiveCsa') && !changed.has('referenceMethod')) return {};
  if (!TWIN_EARTH_METHODS.has((row.referenceMethod ?? '').trim())) return {};
  const entered = row.conductorLiveCsa ?? '';
  const live = entered.trim();
  const counted = COUNTED_SIZE.exec(live);
  if (!counted && !PLAIN_SIZE.test(live)) return {};
  const count = counted ? counted[1]! : null;
  const size = counted ? counted[2]! : live;
  const key = tabledKey(size);
  const prefix = count === null ? '' : `${count}x`;
  const patch: ConductorSizePatch = {};
  const normalised = prefix + (key ? formatTabled(key) : size);
  if (normalised !== entered) patch.conductorLiveCsa = normalised;
  const cpcEmpty = (row.conductorCpcCsa ?? '').trim() === '';
  if (key && !changed.has('conductorCpcCsa') && (changed.has('conductorLiveCsa') || cpcEmpty)) {
    patch.conductorCpcCsa = prefix + CPC_CSA_BY_LIVE_CSA[key]!;
  }
  return patch;
}
