import {z} from 'zod';

// Three-phase scans: the user's cable assumptions and the positions the
// model's rows claim. Cable details never come from the model: they follow
// from the user's choice and each circuit's device rating.

export const cableContextSchema = z
  .object({
    cable_type: z.enum(['G', 'F', 'D', 'E', 'B', 'C', 'A']),
    reference_method: z.enum(['E', 'B', 'C', 'D', 'A', 'F', 'G', '100', '101', '102', '103']),
    cpc_arrangement: z.enum(['armour_only', 'copper', 'armour_and_copper']),
    use_twin_and_earth: z.boolean(),
    skip_prediction: z.boolean().optional(),
    source: z.enum(['user', 'timeout_default']),
  })
  .strict();

export type CableContext = z.infer<typeof cableContextSchema>;

export const DEFAULT_CABLE_CONTEXT: CableContext = {
  cable_type: 'G',
  reference_method: 'E',
  cpc_arrangement: 'armour_only',
  use_twin_and_earth: false,
  source: 'timeout_default',
};

/** Smallest copper live conductor (mm²) commonly installed for a device rating, by rating in amps. */
const LIVE_CSA_BY_RATING: readonly [number, string][] = [
  [6, '1.5'],
  [10, '1.5'],
  [16, '2.5'],
  [20, '2.5'],
  [25, '4'],
  [32, '6'],
  [40, '10'],
  [50, '10'],
  [63, '16'],
  [80, '25'],
  [100, '35'],
  [125, '50'],
];

/** Twin and earth carries a smaller protective conductor than its live cores. */
const TWIN_EARTH_CPC: Readonly<Record<string, string>> = {'1.5': '1.0', '2.5': '1.5', '4': '1.5', '6': '2.5', '10': '4', '16': '6'};

export const CABLE_FIELDS = ['wiringType', 'referenceMethod', 'conductorLiveCsa', 'conductorCpcCsa'] as const;

/** The cable fields a row gets from the context and its rating; none with skip_prediction. */
export function cableFieldsFor(context: CableContext, ratingA: unknown): Partial<Record<(typeof CABLE_FIELDS)[number], string>> {
  if (context.skip_prediction) return {};
  const fields: Partial<Record<(typeof CABLE_FIELDS)[number], string>> = {
    wiringType: context.cable_type,
    referenceMethod: context.reference_method,
  };
  const rating = Number(String(ratingA ?? '').replace(/a$/i, ''));
  const live = Number.isFinite(rating) && rating > 0 ? LIVE_CSA_BY_RATING.find(([max]) => rating <= max)?.[1] : undefined;
  if (live) {
    fields.conductorLiveCsa = live;
    // Armour alone is the protective conductor: there is no copper size to give.
    if (context.cpc_arrangement !== 'armour_only') fields.conductorCpcCsa = context.use_twin_and_earth ? (TWIN_EARTH_CPC[live] ?? live) : live;
  }
  return fields;
}

export interface WayPosition {
  way: number;
  /** The phases the row occupies on its way. */
  phases: number[];
}

/** The way and phases a three-phase circuit number names ("3/L2", "L2-3", "3/TP"), or null. */
export function positionOf(circuitNumber: unknown): WayPosition | null {
  const text = String(circuitNumber ?? '').trim();
  let match = /^(\d+)\s*\/\s*L([1-3])$/i.exec(text);
  if (match) return {way: Number(match[1]), phases: [Number(match[2])]};
  match = /^L([1-3])\s*-\s*(\d+)$/i.exec(text);
  if (match) return {way: Number(match[2]), phases: [Number(match[1])]};
  match = /^(\d+)\s*\/\s*TP$/i.exec(text);
  if (match) return {way: Number(match[1]), phases: [1, 2, 3]};
  return null;
}

/** Tracks the positions a scan has used; a row beyond the board or on a taken position is refused. */
export function positionGuard(numWays: number): (circuitNumber: unknown) => boolean {
  const taken = new Set<string>();
  return (circuitNumber) => {
    const position = positionOf(circuitNumber);
    if (!position || position.way < 1 || position.way > numWays) return false;
    const keys = position.phases.map((phase) => `${position.way}/${phase}`);
    if (keys.some((key) => taken.has(key))) return false;
    for (const key of keys) taken.add(key);
    return true;
  };
}
