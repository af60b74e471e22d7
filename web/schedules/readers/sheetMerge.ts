import {createId} from '../../base/createId.ts';
import {CIRCUIT_FIELDS, CIRCUIT_TEST_FIELDS, type CircuitGridRow} from '../../data/boardRecords.ts';
import {circuitRefKey} from '../circuitRefs.ts';
import {deriveRcboRcdFields} from '../deviceStandards.ts';
import type {EarthingFamily} from '../earthingSystem.ts';
import {calculateCircuitColumn} from '../maxZs.ts';
import {TEST_SHEET_IR_DEFAULTS, hasNonDefaultIr, isIrDefaultEligible} from '../testSheetIrDefaults.ts';
import {fillEmptyFields, hasImportedValue} from './rowMerge.ts';
import type {CableEstimateField, SheetReadResult, SheetReadRow, SheetRow} from './sheetReader.ts';

// Where each row read from a test sheet lands in a board's schedule, and which
// of its values are written. Rows match by circuit reference, then by
// description (one typo allowed when unambiguous), then by sheet order between
// reliable anchors. Nothing already in the schedule is overwritten; cable
// details that were only estimated are noted so a later import may replace
// them; a row that cannot be placed safely leaves a review note instead.

export const CABLE_ESTIMATE_PREFIX = 'Test sheet cable estimates: ';

const CABLE_ESTIMATE_LABELS: readonly [CableEstimateField, string][] = [
  ['wiringType', 'wiring type'],
  ['referenceMethod', 'reference method'],
  ['conductorLiveCsa', 'live CSA'],
  ['conductorCpcCsa', 'CPC CSA'],
];
const SIZE_FIELDS = new Set<CableEstimateField>(['conductorLiveCsa', 'conductorCpcCsa']);
const ALL_FIELDS: readonly string[] = [...CIRCUIT_FIELDS, ...CIRCUIT_TEST_FIELDS];
const RCD_FIELDS = ['rcd_bsEn', 'rcd_type', 'rcd_ratingA', 'rcd_operatingCurrentMa'] as const;
const IR_FIELDS = Object.keys(TEST_SHEET_IR_DEFAULTS) as (keyof typeof TEST_SHEET_IR_DEFAULTS)[];
const NOT_TWIN_METHODS = new Set(['d', 'e', 'f', 'g', 'lim', 'n/a']);

type Row = CircuitGridRow;
type Values = Record<string, unknown>;

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value).trim());

export function normalizeDescription(value: unknown): string {
  return text(value)
    .toLowerCase()
    .replace(/\bdownstairs\b/g, 'down')
    .replace(/\bupstairs\b/g, 'up')
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

export function descriptionBase(value: unknown): string {
  return normalizeDescription(text(value).replace(/\s*\(\d+\)\s*$/, ''));
}

export function descriptionMatchKey(value: unknown): string {
  return normalizeDescription(
    text(value)
      .replace(/~+[^~]*~+/g, ' ')
      .replace(/\\n/g, ' '),
  ).replace(/ /g, '');
}

export function withinOneEdit(a: string, b: string): boolean {
  if (a.length < 4 || b.length < 4 || Math.abs(a.length - b.length) > 1) return false;
  if (a === b) return true;
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i += 1;
  if (a.length === b.length) return a.slice(i + 1) === b.slice(i + 1);
  return a.length > b.length ? a.slice(i + 1) === b.slice(i) : a.slice(i) === b.slice(i + 1);
}

const NOTE_PART = /^(wiring type|reference method|live CSA|CPC CSA) ([A-Za-z0-9_.]+)( mm²)?$/;

/** The noted parts of one comment line, or null when the line is not a cable estimate note. */
function parseNoteLine(line: string): Map<CableEstimateField, string> | null {
  if (!line.startsWith(CABLE_ESTIMATE_PREFIX)) return null;
  const parts = line.slice(CABLE_ESTIMATE_PREFIX.length).split(', ');
  const noted = new Map<CableEstimateField, string>();
  for (const part of parts) {
    const match = NOTE_PART.exec(part);
    if (!match) return null;
    const field = CABLE_ESTIMATE_LABELS.find(([, label]) => label === match[1])![0];
    if (SIZE_FIELDS.has(field) !== Boolean(match[3])) return null;
    noted.set(field, match[2]!);
  }
  return noted;
}

export interface CableEstimateNote {
  /** Fields whose current value is still the noted estimate, with that value. */
  estimates: Map<CableEstimateField, string>;
  sizeEdited: boolean;
  comments: string | undefined;
}

export function parseCableEstimateNote(row: Partial<Row>): CableEstimateNote {
  const lines = text(row.comments) ? String(row.comments).split('\n') : [];
  const noted = new Map<CableEstimateField, string>();
  const kept: string[] = [];
  for (const line of lines) {
    const parsed = parseNoteLine(line.trim());
    if (parsed) for (const [field, value] of parsed) noted.set(field, value);
    else kept.push(line);
  }
  const estimates = new Map<CableEstimateField, string>();
  let sizeEdited = false;
  for (const [field, value] of noted) {
    if (text(row[field]) === value) estimates.set(field, value);
    else if (SIZE_FIELDS.has(field)) sizeEdited = true;
  }
  const comments = kept.join('\n');
  return {estimates, sizeEdited, comments: comments.trim() ? comments : undefined};
}

function formatNote(written: [CableEstimateField, string][]): string {
  const parts = written.map(([field, value]) => {
    const label = CABLE_ESTIMATE_LABELS.find(([f]) => f === field)![1];
    return `${label} ${value}${SIZE_FIELDS.has(field) ? ' mm²' : ''}`;
  });
  return CABLE_ESTIMATE_PREFIX + parts.join(', ');
}

export interface MergeSheetRowResult<T> {
  merged: T;
  conflicts: string[];
}

export function mergeSheetRow<T extends Partial<Row>>(
  target: T,
  row: SheetRow,
  fields: readonly string[],
  estimated: readonly CableEstimateField[] | undefined,
  liveRange: readonly [number, number] | null | undefined,
  descriptionsAgree: boolean,
): MergeSheetRowResult<T> {
  const listed = new Set(fields);
  const readings: Values = {...row};
  const newEstimates = new Map<CableEstimateField, string>();
  for (const field of estimated ?? []) {
    if (!listed.has(field) || !hasImportedValue(readings[field])) continue;
    newEstimates.set(field, text(readings[field]));
    delete readings[field];
  }

  const note = parseCableEstimateNote(target);
  const base: Values = structuredClone(target) as Values;
  if (note.comments === undefined) delete base.comments;
  else base.comments = note.comments;
  for (const field of note.estimates.keys()) delete base[field];

  const merged = fillEmptyFields(base, readings, fields);
  const conflicts = fields.filter(
    (field) =>
      field !== 'description' &&
      field !== 'circuitNumber' &&
      hasImportedValue(base[field]) &&
      hasImportedValue(readings[field]) &&
      text(base[field]) !== text(readings[field]),
  );

  const kept = new Map(note.estimates);
  const cableReadingDiffers = CABLE_ESTIMATE_LABELS.some(([field]) => hasImportedValue(readings[field]) && text(readings[field]) !== text(target[field]));
  const ratingDiffers = hasImportedValue(readings.opd_ratingA) && text(readings.opd_ratingA) !== text(target.opd_ratingA);
  if (note.sizeEdited || cableReadingDiffers || ratingDiffers) for (const field of SIZE_FIELDS) kept.delete(field);

  const sizesAgree = [...SIZE_FIELDS].every((field) => {
    const value = text(merged[field]);
    const estimate = newEstimates.get(field);
    return !value || estimate === undefined || value === estimate;
  });
  const rating = text(merged.opd_ratingA);
  const ratingNumber = Number.parseFloat(rating);
  const ratingFits =
    !rating ||
    rating === text(row.opd_ratingA) ||
    (liveRange != null && Number.isFinite(ratingNumber) && ratingNumber >= liveRange[0] && ratingNumber <= liveRange[1]);
  if (descriptionsAgree) {
    for (const [field, value] of newEstimates) {
      if (!SIZE_FIELDS.has(field) || (sizesAgree && (ratingFits || !newEstimates.has('conductorLiveCsa')))) kept.set(field, value);
    }
  }

  const wiring = text(merged.wiringType);
  const method = text(merged.referenceMethod).toLowerCase();
  if ((!wiring || wiring === 'A') && !NOT_TWIN_METHODS.has(method) && !text(merged.feedsBoardId)) {
    const written: [CableEstimateField, string][] = [];
    for (const [field] of CABLE_ESTIMATE_LABELS) {
      const value = kept.get(field);
      if (value === undefined || hasImportedValue(merged[field])) continue;
      merged[field] = value;
      written.push([field, value]);
    }
    if (written.length > 0) merged.comments = merged.comments ? `${String(merged.comments)}\n${formatNote(written)}` : formatNote(written);
  }
  return {merged: merged as T, conflicts};
}

interface Entry {
  sheet: SheetReadResult;
  read: SheetReadRow;
  ordinal: number;
}

/** One grid row (or none) per entry, matched by description key. */
export function matchRowsByDescription(
  entries: readonly {sourceDescription?: string}[],
  rows: readonly Row[],
  counts: ReadonlyMap<string, number>,
): (Row | undefined)[] {
  const byKey = new Map<string, number[]>();
  rows.forEach((row, index) => {
    const key = descriptionMatchKey(row.description);
    if (key) byKey.set(key, [...(byKey.get(key) ?? []), index]);
  });
  const refCounts = new Map<string, number>();
  for (const row of rows) {
    const key = circuitRefKey(row.circuitNumber);
    if (key) refCounts.set(key, (refCounts.get(key) ?? 0) + 1);
  }
  const keys = entries.map((entry) => descriptionMatchKey(entry.sourceDescription));
  const exact = keys.map((key) => (key && counts.get(key) === 1 && byKey.get(key)?.length === 1 ? byKey.get(key)![0]! : undefined));
  const sheetKeys = [...counts.keys()];
  return keys.map((key, i) => {
    if (!key || counts.get(key) !== 1) return undefined;
    let index = exact[i];
    if (index === undefined && !byKey.has(key)) {
      let before: number | undefined;
      let after: number | undefined;
      for (let j = i - 1; j >= 0 && before === undefined; j -= 1) before = exact[j];
      for (let j = i + 1; j < keys.length && after === undefined; j += 1) after = exact[j];
      if (before === undefined || after === undefined) return undefined;
      const candidates: number[] = [];
      for (let g = Math.min(before, after) + 1; g < Math.max(before, after); g += 1) {
        const gridKey = descriptionMatchKey(rows[g]!.description);
        if (!gridKey || byKey.get(gridKey)?.length !== 1 || counts.has(gridKey) || !withinOneEdit(gridKey, key)) continue;
        if (sheetKeys.filter((sheetKey) => withinOneEdit(gridKey, sheetKey)).length !== 1) continue;
        candidates.push(g);
      }
      if (candidates.length !== 1) return undefined;
      index = candidates[0];
    }
    if (index === undefined) return undefined;
    const ref = circuitRefKey(rows[index]!.circuitNumber);
    if (ref && (refCounts.get(ref) ?? 0) > 1) return undefined;
    return rows[index];
  });
}

function isMainSwitchKey(key: string): boolean {
  return key === 'mainswitch' || key === 'mainsw';
}

interface OrderMatch {
  rowId: string | undefined;
  byOrder: boolean;
}

/** Places results rows that carry no reliable reference in the grid's order, between anchors. */
export function matchResultsByOrder(
  entries: readonly Entry[],
  working: readonly Row[],
  placements: ReadonlyMap<number, string>,
  counts: ReadonlyMap<string, number>,
): Map<SheetReadRow, OrderMatch> {
  const skip = new Set<number>();
  working.forEach((row, index) => {
    const key = descriptionMatchKey(row.description);
    if (isMainSwitchKey(key)) skip.add(index);
    const next = working[index + 1];
    if ((key === 'main' || key === 'moin') && next && ['sw', 'switch'].includes(descriptionMatchKey(next.description))) {
      skip.add(index);
      skip.add(index + 1);
    }
  });
  const described = working.filter((row, index) => text(row.description) && !skip.has(index));
  const candidates = [...described, ...working.filter((row) => !text(row.description))];
  const candidateIndex = new Map(candidates.map((row, index) => [row.id, index]));
  const claimed = new Set<string>();
  const anchors = new Map<number, Row>();

  const described_ = matchRowsByDescription(
    entries.map((entry) => entry.read),
    working,
    counts,
  );
  entries.forEach((entry, i) => {
    let anchor = described_[i];
    if (!anchor && !text(entry.read.sourceDescription)) {
      const key = circuitRefKey(entry.read.row.circuitNumber);
      const carriers = key ? working.filter((row) => circuitRefKey(row.circuitNumber) === key) : [];
      if (entry.sheet.sourcePositions && carriers.length === 1) anchor = carriers[0];
      else if (carriers.length === 0) {
        const placed = placements.get(entry.ordinal);
        const fallback =
          (placed !== undefined ? working.find((row) => row.id === placed) : undefined) ??
          (/^\d+$/.test(key) ? working[Number(key) - 1] : working[entry.ordinal]);
        if (fallback && (!key || !text(fallback.circuitNumber))) anchor = fallback;
      }
    }
    if (anchor && candidateIndex.has(anchor.id) && !claimed.has(anchor.id)) {
      anchors.set(i, anchor);
      claimed.add(anchor.id);
    }
  });

  const result = new Map<SheetReadRow, OrderMatch>();
  let lastIndex = -1;
  let lastOrdinal: number | undefined;
  const gridHasRows = working.length > 0;
  entries.forEach((entry, i) => {
    const anchor = anchors.get(i);
    if (anchor) {
      result.set(entry.read, {rowId: anchor.id, byOrder: false});
      lastIndex = candidateIndex.get(anchor.id)!;
      lastOrdinal = entry.ordinal;
      return;
    }
    if (!text(entry.read.sourceDescription) && !(gridHasRows && text(entry.read.row.circuitNumber))) return;
    let nextAnchor: {index: number; ordinal: number} | undefined;
    for (let j = i + 1; j < entries.length && !nextAnchor; j += 1) {
      const next = anchors.get(j);
      if (next) nextAnchor = {index: candidateIndex.get(next.id)!, ordinal: entries[j]!.ordinal};
    }
    const expected =
      lastOrdinal !== undefined ? lastIndex + (entry.ordinal - lastOrdinal) : nextAnchor ? nextAnchor.index - (nextAnchor.ordinal - entry.ordinal) : 0;
    const bound = nextAnchor && nextAnchor.index > lastIndex ? nextAnchor.index : candidates.length;
    const free = (from: number, to: number) => {
      for (let c = Math.max(0, from); c < to; c += 1) if (!claimed.has(candidates[c]!.id)) return c;
      return -1;
    };
    let pick = free(Math.max(lastIndex + 1, expected), bound);
    if (pick < 0) pick = free(lastIndex + 1, bound);
    if (pick < 0) pick = free(0, candidates.length);
    const row = pick >= 0 ? candidates[pick] : undefined;
    result.set(entry.read, {rowId: row?.id, byOrder: true});
    if (row) {
      claimed.add(row.id);
      lastIndex = pick;
    }
    lastOrdinal = entry.ordinal;
  });
  return result;
}

export interface MergeSheetResultsOutput {
  grid: Row[];
  count: number;
  review: string[];
  orderedResultLabels: string[];
}

const isCircuitSheet = (sheet: SheetReadResult) => sheet.classification !== 'test_results';

function rowDescription(read: SheetReadRow): string {
  return text(read.row.description) || text(read.sourceDescription);
}

function sameFields(a: object, b: object): boolean {
  const left = a as Values;
  const right = b as Values;
  return ALL_FIELDS.every((field) => JSON.stringify(left[field] ?? null) === JSON.stringify(right[field] ?? null));
}

export function mergeSheetResults(gridRows: readonly Row[], results: readonly SheetReadResult[], earthing?: EarthingFamily): MergeSheetResultsOutput {
  const input = gridRows;
  const working: Row[] = gridRows.map((row) => structuredClone(row));
  const changed = new Set<string>();
  const imported = new Set<string>();
  const claimed = new Set<string>();
  const placements = new Map<number, string>();
  const blocked = new Set<string>();
  const eligible = new Set<string>();
  const sheetDefault = new Set<string>();
  const unresolvedPositions = new Set<number>();
  const unresolvedIrRefs = new Set<string>();
  const review: string[] = [];
  const orderedLabels: string[] = [];
  const note = (message: string) => {
    if (!review.includes(message)) review.push(message);
  };
  for (const result of results) for (const message of result.review) note(message);

  const noteKeyCounts = new Map<string, number>();
  const noteBaseCounts = new Map<string, number>();
  for (const result of results) {
    if (result.classification !== 'positioned_notes') continue;
    for (const read of result.rows) {
      const key = normalizeDescription(rowDescription(read));
      const base = descriptionBase(rowDescription(read));
      noteKeyCounts.set(key, (noteKeyCounts.get(key) ?? 0) + 1);
      noteBaseCounts.set(base, (noteBaseCounts.get(base) ?? 0) + 1);
    }
  }

  const familyCounts = (circuit: boolean) => {
    const counts = new Map<string, number>();
    for (const result of results) {
      if (isCircuitSheet(result) !== circuit) continue;
      for (const read of result.rows) {
        const key = descriptionMatchKey(read.sourceDescription);
        if (key) counts.set(key, (counts.get(key) ?? 0) + 1);
      }
    }
    return counts;
  };
  const circuitCounts = familyCounts(true);
  const resultCounts = familyCounts(false);

  const circuitSheets = results.filter(isCircuitSheet);
  const resultSheets = results.filter((sheet) => !isCircuitSheet(sheet));
  const circuitSpan = circuitSheets.reduce((sum, sheet) => sum + sheet.span, 0);
  const bases = new Map<SheetReadResult, number>();
  for (const family of [circuitSheets, resultSheets]) {
    let base = 0;
    for (const sheet of family) {
      bases.set(sheet, base);
      base += sheet.span;
    }
  }
  const resultEntries: Entry[] = resultSheets.flatMap((sheet) => sheet.rows.map((read) => ({sheet, read, ordinal: bases.get(sheet)! + read.position})));
  const resultKeyCount = new Map<string, number>();
  for (const entry of resultEntries) {
    const key = descriptionMatchKey(entry.read.sourceDescription);
    if (key) resultKeyCount.set(key, (resultKeyCount.get(key) ?? 0) + 1);
  }
  const inputHasDescriptions = input.some((row) => text(row.description));
  const indexOf = (id: string) => working.findIndex((row) => row.id === id);
  const withRef = (key: string) => (key ? working.filter((row) => circuitRefKey(row.circuitNumber) === key) : []);
  let orderMatches: Map<SheetReadRow, OrderMatch> | undefined;

  for (const sheet of [...circuitSheets, ...resultSheets]) {
    const circuit = isCircuitSheet(sheet);
    const base = bases.get(sheet)!;
    const descMatching = !circuit || inputHasDescriptions;
    const counts = circuit ? circuitCounts : resultCounts;
    for (const entry of sheet.unresolvedIRRows ?? []) {
      unresolvedPositions.add(base + entry.position);
      const key = circuitRefKey(entry.reference);
      if (key) unresolvedIrRefs.add(key);
    }
    const descMatches = circuit && descMatching ? matchRowsByDescription(sheet.rows, input, counts) : [];
    if (!circuit && !orderMatches) orderMatches = matchResultsByOrder(resultEntries, working, placements, counts);
    const fields = !circuit ? CIRCUIT_TEST_FIELDS : sheet.classification === 'circuit_details' ? CIRCUIT_FIELDS : ALL_FIELDS;

    sheet.rows.forEach((read, rowIndex) => {
      const p = base + read.position;
      let row: SheetRow = {...read.row};
      let target: Row | undefined = working[p];
      let resolved = false;
      const source = text(read.sourceDescription);

      // a. A circuit struck through on the circuit sheet: only its description may carry over.
      const struck = circuit ? /^~+(.*?)~+$/s.exec(source) : null;
      if (struck) {
        const inner = struck[1]!.trim();
        if (descMatching || !inner || resultKeyCount.get(descriptionMatchKey(inner)) !== 1) {
          note(`Check the struck-through circuit ${inner || source}.`);
          return;
        }
        row = {description: inner, ...(row.circuitNumber !== undefined ? {circuitNumber: row.circuitNumber} : {})};
      }

      // b. By sheet order or description.
      const order = !circuit ? orderMatches?.get(read) : undefined;
      if (descMatching && !struck && (source || order?.byOrder)) {
        resolved = true;
        if (order?.byOrder) {
          target = order.rowId ? working[indexOf(order.rowId)] : undefined;
          const label = text(target?.circuitNumber) || text(target?.description) || source || String(p + 1);
          orderedLabels.push(label);
          note(
            `Matched by sheet order: ${source || 'unnamed result'} to ${text(target?.description) || 'a new circuit row'} (sheet row ${read.position + 1}).`,
          );
          if (target) {
            row = {...row, description: text(target.description) || source};
            if (target.circuitNumber !== undefined) row.circuitNumber = target.circuitNumber;
          }
        } else {
          const found = circuit ? descMatches[rowIndex] : order?.rowId ? working[indexOf(order.rowId)] : undefined;
          if (!found) {
            const key = descriptionMatchKey(source);
            for (const gridRow of working) if (key && descriptionMatchKey(gridRow.description) === key) blocked.add(gridRow.id);
            note(`Check the destination for ${source || 'the unnamed circuit'} at source position ${read.position + 1}.`);
            return;
          }
          target = working[indexOf(found.id)];
          if (target?.circuitNumber !== undefined) row.circuitNumber = target.circuitNumber;
        }
      }

      if (!resolved) {
        // c. By reference.
        const key = sheet.sourcePositions ? circuitRefKey(row.circuitNumber) : '';
        const carriers = withRef(key);
        if (carriers.length > 1) {
          for (const carrier of carriers) blocked.add(carrier.id);
          unresolvedPositions.add(p);
          note(`Check the duplicated circuit reference ${text(row.circuitNumber)}.`);
          return;
        }
        if (/^\d+$/.test(key) && carriers.length === 0 && input.length > 0 && (circuit || circuitSpan === 0)) {
          target = working[Number(key) - 1];
        } else if (!circuit) {
          if (carriers.length === 1) target = carriers[0];
          else if (p < circuitSpan) {
            const placed = placements.get(p);
            if (placed === undefined) {
              note(`Check the results sheet at position ${p + 1}. Its circuit is unresolved.`);
              return;
            }
            target = working[indexOf(placed)];
          }
        }
        if (!circuit && target && key && text(target.circuitNumber) && circuitRefKey(target.circuitNumber) !== key) target = undefined;

        if (sheet.classification === 'positioned_notes') {
          // d. Handwritten notes placed by position.
          const description = rowDescription(read);
          const noteKey = normalizeDescription(description);
          const noteBase = descriptionBase(description);
          const noteRef = circuitRefKey(row.circuitNumber);
          const baseRows = noteBase ? input.filter((gridRow) => descriptionBase(gridRow.description) === noteBase) : [];
          const baseRowKey = baseRows.length === 1 ? normalizeDescription(baseRows[0]!.description) : '';
          const wanted =
            baseRows.length === 1 && noteBaseCounts.get(noteBase) === 1 && (noteBase === noteKey || noteBase === baseRowKey) ? baseRowKey : noteKey;
          const compatible = (gridRow: Row) => {
            const gridKey = normalizeDescription(gridRow.description);
            const gridRef = circuitRefKey(gridRow.circuitNumber);
            return (!gridKey || gridKey === wanted) && (!gridRef || gridRef === noteRef);
          };
          const candidates = input.filter(
            (gridRow) =>
              compatible(gridRow) &&
              ((wanted && normalizeDescription(gridRow.description) === wanted) || (noteRef && circuitRefKey(gridRow.circuitNumber) === noteRef)),
          );
          const unique = noteKeyCounts.get(noteKey) === 1;
          if (candidates.length === 1 && (unique || noteRef)) target = working[indexOf(candidates[0]!.id)];
          const refRows = withRef(noteRef);
          const refuse =
            (refRows.length > 0 && !(refRows.length === 1 && refRows[0] === target)) ||
            (unique && candidates.length > 1 && !candidates.some((candidate) => candidate.id === target?.id)) ||
            (target !== undefined && (!compatible(target) || claimed.has(target.id))) ||
            (target === undefined && !noteKey && !noteRef);
          if (refuse) {
            unresolvedPositions.add(p);
            if (target) blocked.add(target.id);
            note(`Check the circuit position for “${read.source}”.`);
            return;
          }
        } else if (circuit) {
          // e. Other circuit sheets.
          const reference = base > 0 && !sheet.sourcePositions ? String(p + 1) : text(row.circuitNumber);
          const refRows = withRef(circuitRefKey(reference));
          if (refRows.length > 1) {
            for (const refRow of refRows) blocked.add(refRow.id);
            unresolvedPositions.add(p);
            note(`Check the duplicated circuit reference ${reference}.`);
            return;
          }
          if (refRows.length === 1) target = refRows[0];
          else if (reference && (!sheet.sourcePositions || text(target?.circuitNumber))) target = undefined;
        }
      }

      // f. A follow-on circuit sheet numbers its rows on from the earlier ones.
      if (circuit && base > 0 && !sheet.sourcePositions) row.circuitNumber = String(p + 1);

      const estimated = read.estimatedCableFields;
      let id: string;
      if (target) {
        const index = indexOf(target.id);
        // h. A shared RCD's values only fit a circuit without its own RCD device.
        if (read.groupRcdFields?.length) {
          const ownDevice = /61009|62606/.test(text(target.opd_bsEn));
          const disagree = RCD_FIELDS.some((field) => text(row[field]) && text(target![field]) && text(row[field]) !== text(target![field]));
          if (ownDevice || disagree) {
            row = {...row};
            for (const field of read.groupRcdFields) delete row[field];
            note(`Check the shared RCD for ${text(target.description) || text(target.circuitNumber) || 'this circuit'}.`);
          }
        }
        if (circuit) {
          claimed.add(target.id);
          placements.set(p, target.id);
        }
        const rowFields: readonly string[] = !circuit && !text(target.description) && text(row.description) ? [...fields, 'description'] : fields;
        const agree = !text(target.description) || !text(row.description) || descriptionBase(target.description) === descriptionBase(row.description);
        const {merged, conflicts} = mergeSheetRow(target, row, rowFields, estimated, read.liveRatingRange, agree);
        if (conflicts.length > 0 && sheet.classification === 'positioned_notes') note(`Check existing values against “${read.source}”.`);
        if (!sameFields(target, merged)) {
          working[index] = merged;
          changed.add(target.id);
        }
        id = target.id;
      } else {
        // i. A new row.
        const fresh: Row = {id: createId(), description: text(row.description)};
        const made = estimated?.length ? mergeSheetRow(fresh, row, fields, estimated, read.liveRatingRange, true).merged : fillEmptyFields(fresh, row, fields);
        working.push(made);
        claimed.add(made.id);
        if (circuit) placements.set(p, made.id);
        changed.add(made.id);
        id = made.id;
      }
      // j.
      imported.add(id);
      if (!read.irFill || read.irFill === 'blocked' || hasNonDefaultIr(row)) blocked.add(id);
      else {
        eligible.add(id);
        if (read.irFill === 'sheet') sheetDefault.add(id);
      }
    });
  }

  // 4. An unresolved position keeps its row from the insulation defaults.
  for (const position of unresolvedPositions) {
    const placed = placements.get(position);
    const row = placed !== undefined ? working[indexOf(placed)] : working[position];
    if (row) blocked.add(row.id);
  }

  // 5. Insulation defaults.
  working.forEach((row, index) => {
    const ref = circuitRefKey(row.circuitNumber);
    const unresolvedRef = ref !== '' && unresolvedIrRefs.has(ref);
    if (!eligible.has(row.id) && !blocked.has(row.id) && !unresolvedRef) return;
    const mayTake = !blocked.has(row.id) && !unresolvedRef && isIrDefaultEligible(row) && IR_FIELDS.some((field) => !text(row[field]));
    const next: Row = {...row};
    if (mayTake && sheetDefault.has(row.id)) {
      for (const field of IR_FIELDS) if (!text(next[field])) next[field] = TEST_SHEET_IR_DEFAULTS[field];
      next.testSheetIRDefaults = false;
    } else if (mayTake) {
      next.testSheetIRDefaults = true;
    } else if (next.testSheetIRDefaults !== undefined) {
      next.testSheetIRDefaults = false;
    }
    if (next.testSheetIRDefaults !== row.testSheetIRDefaults || !sameFields(row, next)) {
      working[index] = next;
      changed.add(row.id);
    }
  });

  // 6. Completion from the device, for per-crop reads only.
  if (earthing) {
    working.forEach((row, index) => {
      if (!imported.has(row.id)) return;
      const next: Row = {...row};
      const rcbo = deriveRcboRcdFields(next, ['opd_bsEn', 'opd_ratingA']);
      if (!text(next.rcd_bsEn) && rcbo.rcd_bsEn) next.rcd_bsEn = rcbo.rcd_bsEn;
      if (!text(next.rcd_ratingA) && rcbo.rcd_ratingA) next.rcd_ratingA = rcbo.rcd_ratingA;
      if (earthing === 'TN' || earthing === 'TT') {
        for (const column of ['maxDisconnectionTimeSecs', 'opd_maxZsOhms'] as const) {
          if (text(next[column])) continue;
          const value = calculateCircuitColumn(next, column, earthing);
          if (value) next[column] = value;
        }
      }
      if (!sameFields(row, next)) {
        working[index] = next;
        changed.add(row.id);
      }
    });
  }

  return {grid: working, count: changed.size, review, orderedResultLabels: orderedLabels};
}
