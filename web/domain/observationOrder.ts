import {isDeepEqual, isPlainObject, type PlainObject} from '../base/merge.ts';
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
  /** Earlier spellings of the label ("TNC" for "TN-C"), read as this anchor in references and texts. */
  aliases: readonly string[];
}

function anchorGroup(
  prefix: string,
  legacyRef: string,
  textPrefix: string,
  pathPrefix: string,
  entries: [string, string, ...string[]][],
): EicrObservationAnchor[] {
  return entries.map(([key, label, ...aliases]) => ({
    ref: prefix + label,
    legacyRef,
    legacyTextIncludes: textPrefix + label,
    path: pathPrefix + key,
    resetValue: true,
    aliases,
  }));
}

/**
 * Anchors tie observations to Part 7 and Part 8 status fields; their position
 * is their rank. The system-type references are the ones the Part 7 card
 * writes; "TNC", "TNS" and "TNCS" were stored by earlier versions and still
 * read as TN-C, TN-S and TN-C-S.
 */
export const EICR_OBSERVATION_ANCHORS: readonly EicrObservationAnchor[] = [
  ...anchorGroup('P7 - System Type: ', 'P7 - System Type', 'System Type: ', 'part7_supply_earthing.systemTypeAndEarthing.', [
    ['tnc', 'TN-C', 'TNC'],
    ['tns', 'TN-S', 'TNS'],
    ['tncs', 'TN-C-S', 'TNCS'],
    ['tncsPme', 'TN-C-S (PME)'],
    ['tncsPnb', 'TN-C-S (PNB)'],
    ['tt', 'TT'],
    ['it', 'IT'],
  ]),
  ...anchorGroup('P7 - Live Conductors: ', 'P7 - Live Conductors', 'Live Conductor Type: ', 'part7_supply_earthing.liveConductors.', [
    ['ac_1ph_2w', '1ph 2w'],
    ['ac_2ph_3w', '2ph 3w'],
    ['ac_3ph_3w', '3ph 3w'],
    ['ac_3ph_4w', '3ph 4w'],
    ['dc_2w', 'dc 2w'],
    ['dc_3w', 'dc 3w'],
  ]),
  ...anchorGroup('P8 - Bonding: ', 'P8 - Bonding', 'Bonding Connection: ', 'part8_earthing_arrangements.protectiveBondingConnections.', [
    ['waterPipes', 'Water Pipes'],
    ['gasPipes', 'Gas Pipes'],
    ['structuralSteel', 'Structural Steel'],
    ['oilPipes', 'Oil Pipes'],
    ['lightningProtection', 'Lightning Protection'],
  ]),
];

const ANCHOR_RANK = new Map<string, number>();
EICR_OBSERVATION_ANCHORS.forEach((a, i) => {
  ANCHOR_RANK.set(a.ref, i);
  for (const alias of a.aliases) ANCHOR_RANK.set(a.legacyRef + ': ' + alias, i);
});

/** Legacy texts name their anchor by label or alias; the longest match wins, so "TN-C-S (PME)" is never read as "TN-C". */
const LEGACY_TEXTS: readonly {legacyRef: string; text: string; rank: number}[] = EICR_OBSERVATION_ANCHORS.flatMap((a, rank) => {
  const label = a.ref.slice(a.legacyRef.length + ': '.length);
  const textPrefix = a.legacyTextIncludes.slice(0, -label.length);
  return [a.legacyTextIncludes, ...a.aliases.map((alias) => textPrefix + alias)].map((text) => ({legacyRef: a.legacyRef, text, rank}));
}).sort((x, y) => y.text.length - x.text.length);

/** The anchor a reference names, aliases included. */
export function getObservationAnchorByRef(ref: unknown): EicrObservationAnchor | undefined {
  if (typeof ref !== 'string') return undefined;
  const rank = ANCHOR_RANK.get(ref);
  return rank === undefined ? undefined : EICR_OBSERVATION_ANCHORS[rank];
}

/** Rank after every anchor for the External Ze observation, then for the other Part 6 to 8 references. */
const EXTERNAL_ZE_RANK = EICR_OBSERVATION_ANCHORS.length;
const OTHER_PART_REF_RANK = EICR_OBSERVATION_ANCHORS.length + 1;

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
  const direct = getObservationAnchorByRef(ref);
  if (direct) return direct;
  const text = typeof observation.observationText === 'string' ? observation.observationText : '';
  const legacy = LEGACY_TEXTS.find((l) => l.legacyRef === ref && text.includes(l.text));
  return legacy ? EICR_OBSERVATION_ANCHORS[legacy.rank] : undefined;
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
  const anchor = getObservationAnchorByRef(anchorRef);
  if (!anchor) return undefined;
  return observations.find((o) => findObservationAnchor(o)?.path === anchor.path);
}

/** A record ready for the observation list: empty text, "manual" reference and missing photos filled in. */
export function toReportObservation<T extends ObservationLike>(
  observation: T,
  code: string,
  ref?: string | null,
): T & {
  observationText: string;
  code: string;
  linkedItemRef: string;
  locationReference: unknown;
  photos: unknown;
  sourceText: unknown;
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
  return Object.keys(observation).every((key) => NOT_COMPARED_WITH_ROW.has(key) || isDeepEqual(row[key] ?? null, observation[key] ?? null));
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
  if (ref === EXTERNAL_ZE) return {group: 2, rank: EXTERNAL_ZE_RANK, position, id};
  if (typeof ref === 'string' && PART_6_TO_8_REF.test(ref)) return {group: 2, rank: OTHER_PART_REF_RANK, position, id};
  const code = typeof observation.code === 'string' ? observation.code : '';
  return {group: 0, rank: UNLINKED_CODE_RANK[code] ?? 5, position, id};
}

/** The observations in certificate order, numbered "1", "2", ...; the input is not changed. */
export function renumberObservations<T extends ObservationLike>(observations: readonly T[]): T[] {
  const keyed = observations.map((o, i) => ({o, key: sortKey(o, i)}));
  keyed.sort((a, b) => a.key.group - b.key.group || a.key.rank - b.key.rank || a.key.position - b.key.position || a.key.id.localeCompare(b.key.id));
  return keyed.map(({o}, i) => ({...o, itemNo: String(i + 1), order: String(i + 1)}));
}

export const DERIVED_SUMMARY_KEYS: readonly string[] = [
  'observations',
  'immediateRemedialActionItems',
  'urgentRemedialActionItems',
  'improvementRecommendedItems',
  'furtherInvestigationRequiredItems',
  'remedialActionRequired',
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
  return observations
    .filter((o) => o.code === code)
    .map((o) => String(o.itemNo))
    .join(', ');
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
