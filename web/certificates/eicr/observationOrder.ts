import {isDeepEqual, isPlainObject, type PlainObject} from '../../offline/merge.ts';
import {scheduleReferences} from './inspectionSchedule.ts';

// The one order in which an EICR's observations are numbered, and the Part 5
// summary derived from them. The batch mutator runs these on the server after
// every write that touches an EICR, so stored numbers always follow them.

/** Schedule-of-inspections references in catalogue order (a subheading counts once, by its number). */
export const SCHEDULE_REFS: readonly string[] = scheduleReferences();

const SCHEDULE_ORDER = new Map(SCHEDULE_REFS.map((ref, i) => [ref, i]));

export function isScheduleItemRef(ref: unknown): boolean {
  return typeof ref === 'string' && SCHEDULE_ORDER.has(ref);
}

export function getScheduleRefOrder(ref: string): number | undefined {
  return SCHEDULE_ORDER.get(ref);
}

export interface EicrObservationAnchor {
  ref: string;
  legacyRef: string;
  legacyTextIncludes: string;
  path: string;
  resetValue: true;
}

function anchorGroup(prefix: string, legacyRef: string, textPrefix: string, pathPrefix: string, entries: [string, string][]): EicrObservationAnchor[] {
  return entries.map(([key, label]) => ({
    ref: prefix + label,
    legacyRef,
    legacyTextIncludes: textPrefix + label,
    path: pathPrefix + key,
    resetValue: true,
  }));
}

/** Anchors tie observations to Part 7 and Part 8 status fields; their position is their rank. */
export const EICR_OBSERVATION_ANCHORS: readonly EicrObservationAnchor[] = [
  ...anchorGroup('P7 - System Type: ', 'P7 - System Type', 'System Type: ', 'part7_supply_earthing.systemTypeAndEarthing.', [
    ['tnc', 'TNC'], ['tns', 'TNS'], ['tncs', 'TNCS'], ['tt', 'TT'], ['it', 'IT'],
  ]),
  ...anchorGroup('P7 - Live Conductors: ', 'P7 - Live Conductors', 'Live Conductor Type: ', 'part7_supply_earthing.liveConductors.', [
    ['ac_1ph_2w', '1ph 2w'], ['ac_2ph_3w', '2ph 3w'], ['ac_3ph_3w', '3ph 3w'], ['ac_3ph_4w', '3ph 4w'], ['dc_2w', 'dc 2w'], ['dc_3w', 'dc 3w'],
  ]),
  ...anchorGroup('P8 - Bonding: ', 'P8 - Bonding', 'Bonding Connection: ', 'part8_earthing_arrangements.protectiveBondingConnections.', [
    ['waterPipes', 'Water Pipes'], ['gasPipes', 'Gas Pipes'], ['structuralSteel', 'Structural Steel'], ['oilPipes', 'Oil Pipes'], ['lightningProtection', 'Lightning Protection'],
  ]),
];

const ANCHOR_RANK = new Map(EICR_OBSERVATION_ANCHORS.map((a, i) => [a.ref, i]));

export interface ObservationLike {
  id?: unknown;
  linkedItemRef?: unknown;
  observationText?: unknown;
  code?: unknown;
  itemNo?: unknown;
  order?: unknown;
  photos?: unknown;
  [key: string]: unknown;
}

export function findObservationAnchor(observation: ObservationLike): EicrObservationAnchor | undefined {
  const ref = observation.linkedItemRef;
  if (typeof ref !== 'string') return undefined;
  const rank = ANCHOR_RANK.get(ref);
  if (rank !== undefined) return EICR_OBSERVATION_ANCHORS[rank];
  const text = typeof observation.observationText === 'string' ? observation.observationText : '';
  return EICR_OBSERVATION_ANCHORS.find((a) => a.legacyRef === ref && text.includes(a.legacyTextIncludes));
}

/**
 * The observation that explains an anchored Part 7 or Part 8 status: by its
 * reference or the entry id Part 8 links to it, else by a legacy reference
 * naming the same field.
 */
export function findAnchoredObservation<T extends ObservationLike>(
  observations: readonly T[],
  anchorRef: string,
  statusObservationIds?: Readonly<Record<string, unknown>> | null,
): T | undefined {
  if (observations.length === 0) return undefined;
  const linkedId = statusObservationIds?.[anchorRef];
  const direct = observations.find((o) => o.linkedItemRef === anchorRef || (linkedId !== undefined && linkedId !== null && o.id === linkedId));
  if (direct) return direct;
  const rank = ANCHOR_RANK.get(anchorRef);
  if (rank === undefined) return undefined;
  const path = EICR_OBSERVATION_ANCHORS[rank]!.path;
  return observations.find((o) => findObservationAnchor(o)?.path === path);
}

/** A record ready for the observation list: empty text, "manual" reference and missing photos filled in. */
export function toReportObservation<T extends ObservationLike>(observation: T, code: string, ref?: string | null): T & {
  observationText: string; code: string; linkedItemRef: string; locationReference: unknown; photos: unknown; sourceText: unknown;
} {
  return {
    ...observation,
    observationText: typeof observation.observationText === 'string' && observation.observationText ? observation.observationText : '',
    code,
    linkedItemRef: ref || 'manual',
    locationReference: observation.locationReference ?? null,
    photos: observation.photos ?? [],
    sourceText: observation.sourceText ?? null,
  };
}

const NOT_COMPARED_WITH_ROW = new Set(['itemNo', 'order', 'updatedAt']);

/** True when the row already holds every field of the observation (numbering and updatedAt aside). */
export function observationMatchesRow(observation: PlainObject, row: PlainObject | null | undefined): boolean {
  if (!row) return false;
  return Object.keys(observation).every(
    (key) => NOT_COMPARED_WITH_ROW.has(key) || isDeepEqual(row[key] ?? null, observation[key] ?? null),
  );
}

const PART_6_TO_8_REF = /^P[678]\s-\s/;
const EXTERNAL_ZE = 'P7 - External Ze';
const UNLINKED_CODE_RANK: Readonly<Record<string, number>> = {C3: 1, FI: 2, C2: 3, C1: 4};

interface SortKey {
  group: number;
  rank: number;
  position: number;
  id: string;
}

function leadingInteger(value: unknown): number | undefined {
  if (typeof value !== 'string' && typeof value !== 'number') return undefined;
  const parsed = Number.parseInt(String(value), 10);
  return Number.isNaN(parsed) ? undefined : parsed;
}

function sortKey(observation: ObservationLike, index: number): SortKey {
  const ref = observation.linkedItemRef;
  const position = leadingInteger(observation.order) ?? leadingInteger(observation.itemNo) ?? index;
  const id = typeof observation.id === 'string' ? observation.id : '';
  if (isScheduleItemRef(ref)) return {group: 1, rank: SCHEDULE_ORDER.get(ref as string)!, position, id};
  const anchor = findObservationAnchor(observation);
  if (anchor) return {group: 2, rank: ANCHOR_RANK.get(anchor.ref)!, position, id};
  if (ref === EXTERNAL_ZE) return {group: 2, rank: 16, position, id};
  if (typeof ref === 'string' && PART_6_TO_8_REF.test(ref)) return {group: 2, rank: 17, position, id};
  const code = typeof observation.code === 'string' ? observation.code : '';
  return {group: 0, rank: UNLINKED_CODE_RANK[code] ?? 5, position, id};
}

/** The observations in certificate order, numbered "1", "2", ...; the input is not changed. */
export function renumberObservations<T extends ObservationLike>(observations: readonly T[]): T[] {
  const keyed = observations.map((o, i) => ({o, key: sortKey(o, i)}));
  keyed.sort((a, b) =>
    a.key.group - b.key.group ||
    a.key.rank - b.key.rank ||
    a.key.position - b.key.position ||
    a.key.id.localeCompare(b.key.id),
  );
  return keyed.map(({o}, i) => ({...o, itemNo: String(i + 1), order: String(i + 1)}));
}

export const DERIVED_SUMMARY_KEYS: readonly string[] = [
  'observations', 'immediateRemedialActionItems', 'urgentRemedialActionItems', 'improvementRecommendedItems',
  'furtherInvestigationRequiredItems', 'remedialActionRequired',
];

export function stripDerivedSummaryFields(summary: unknown): unknown {
  if (!isPlainObject(summary)) return summary;
  const copy: PlainObject = {...summary};
  for (const key of DERIVED_SUMMARY_KEYS) delete copy[key];
  return copy;
}

export function stripObservationNumbering<T extends PlainObject>(observation: T): Omit<T, 'itemNo' | 'order'> {
  const {itemNo: _itemNo, order: _order, ...rest} = observation;
  return rest;
}

function itemsWithCode(observations: readonly ObservationLike[], code: string): string {
  return observations.filter((o) => o.code === code).map((o) => String(o.itemNo)).join(', ');
}

export function rebuildPart5Summary(summary: unknown, observations: readonly ObservationLike[]): PlainObject {
  const numbered = renumberObservations(observations).map((o) => (o.photos === undefined || o.photos === null ? {...o, photos: []} : o));
  const stripped = stripDerivedSummaryFields(summary);
  return {
    ...(isPlainObject(stripped) ? stripped : {}),
    observations: numbered,
    immediateRemedialActionItems: itemsWithCode(numbered, 'C1'),
    urgentRemedialActionItems: itemsWithCode(numbered, 'C2'),
    improvementRecommendedItems: itemsWithCode(numbered, 'C3'),
    furtherInvestigationRequiredItems: itemsWithCode(numbered, 'FI'),
    remedialActionRequired: numbered.some((o) => o.code === 'C1' || o.code === 'C2'),
  };
}
