import {parsePhaseCircuitRef, parseTpCircuitWay} from '../circuitRefs.ts';
import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../../data/boardRecords.ts';
import {leadingNumber} from '../maxZs.ts';

// A circuit that feeds another board hands that board its device, RCD and
// worst readings as the board's supply details and Zdb. Boards are matched by
// id only: designations can repeat once a board has been deleted and re-added.

export type FeedPhase = '1' | '3';

export interface FeedSource {
  phase: FeedPhase;
  circuitIndexes: number[];
  circuits: ReportCircuit[];
  tests: (CircuitTestRecord | undefined)[];
  circuitReferences: string[];
  worstZsOhms: string | null;
  worstRcdOperatingTimeMs: string | null;
}

export interface SupplyParametersInput {
  nominalVoltageV?: unknown;
}

export interface DbSupplyDetails {
  supplyFrom: string;
  maximumZsSource?: string | null;
  overcurrentProtectiveDevice: {bsEn: unknown; type: unknown; nominalVoltageV: string | undefined; ratingA: unknown; numberOfPhases: string | undefined};
  associatedRcd: {
    bsEn: unknown;
    type: unknown;
    ratingA?: unknown;
    operatingCurrentMa: unknown;
    numberOfPoles?: string | undefined;
    operatingTimeMs: string | null;
  };
}

type StoredDetails = ReportBoard['dbSupplyDetails'];
/** As stored: JSON without the absent (undefined) entries. */
const stored = (details: unknown): StoredDetails => JSON.parse(JSON.stringify(details)) as StoredDetails;

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');

export function formatSupplyFrom(designation: unknown, circuitNumber: unknown): string {
  const number = text(circuitNumber);
  return `${text(designation) || 'DB'} / Circuit ${number === '' ? '?' : number}`;
}

const LOOSE_PHASE_REF = /^l\s*([1-3])\s*-\s*(.*)$/i;

/** A phase reference, or the looser L1-<anything> form; way is then the rest, lower-cased. */
export function parseFeedPhaseRef(circuitNumber: unknown): {phase: 1 | 2 | 3; way: string} | null {
  const ref = parsePhaseCircuitRef(circuitNumber);
  if (ref) return {phase: ref.phase, way: String(ref.way)};
  const loose = LOOSE_PHASE_REF.exec(text(circuitNumber));
  return loose ? {phase: Number(loose[1]) as 1 | 2 | 3, way: loose[2]!.trim().toLowerCase()} : null;
}

/** The highest reading by its leading number; the first wins a tie. */
export function worstReading(values: readonly unknown[]): string | null {
  let best: {value: number; text: string} | null = null;
  for (const value of values) {
    const trimmed = text(value);
    if (trimmed === '') continue;
    const number = leadingNumber(trimmed);
    if (!Number.isFinite(number)) continue;
    if (!best || number > best.value) best = {value: number, text: trimmed};
  }
  return best?.text ?? null;
}

export function boardPhase(board: Pick<ReportBoard, 'phaseConfiguration' | 'circuits'>): FeedPhase | null {
  if (board.phaseConfiguration === '1' || board.phaseConfiguration === '3') return board.phaseConfiguration;
  if (!board.circuits || board.circuits.length === 0) return null;
  return board.circuits.some((c) => parseFeedPhaseRef(c.circuitNumber) || parseTpCircuitWay(c.circuitNumber) !== null) ? '3' : '1';
}

export function phasesForVoltage(voltage: number): {phases: FeedPhase; poles: FeedPhase} {
  return voltage <= 250 ? {phases: '1', poles: '1'} : {phases: '3', poles: '3'};
}

function testOf(tests: readonly CircuitTestRecord[], circuit: ReportCircuit | undefined): CircuitTestRecord | undefined {
  return circuit ? tests.find((t) => t.circuitId === circuit.id) : undefined;
}

function wayKeyOf(circuit: ReportCircuit): string | null {
  const tp = parseTpCircuitWay(circuit.circuitNumber);
  if (tp !== null) return String(tp);
  return parseFeedPhaseRef(circuit.circuitNumber)?.way ?? null;
}

export function resolveFeedSource(
  circuits: readonly ReportCircuit[],
  tests: readonly CircuitTestRecord[],
  rowIndex: number,
  feedPhase: FeedPhase,
): FeedSource | null {
  const circuit = circuits[rowIndex];
  if (!circuit) return null;
  let indexes: number[];
  const tpWay = parseTpCircuitWay(circuit.circuitNumber);
  if (tpWay !== null) {
    if (feedPhase !== '3') return null;
    const clash = circuits.some((c, i) => i !== rowIndex && wayKeyOf(c) === String(tpWay));
    if (clash) return null;
    indexes = [rowIndex];
  } else if (feedPhase === '3') {
    const ref = parseFeedPhaseRef(circuit.circuitNumber);
    if (!ref || circuits.some((c) => parseTpCircuitWay(c.circuitNumber) !== null && String(parseTpCircuitWay(c.circuitNumber)) === ref.way)) return null;
    const byPhase = new Map<number, number>();
    for (const [i, c] of circuits.entries()) {
      const other = parseFeedPhaseRef(c.circuitNumber);
      if (!other || other.way !== ref.way) continue;
      if (byPhase.has(other.phase)) return null;
      byPhase.set(other.phase, i);
    }
    if (![1, 2, 3].every((p) => byPhase.has(p))) return null;
    indexes = [1, 2, 3].map((p) => byPhase.get(p)!);
  } else {
    indexes = [rowIndex];
  }
  const feedCircuits = indexes.map((i) => circuits[i]!);
  const feedTests = feedCircuits.map((c) => testOf(tests, c));
  return {
    phase: feedPhase,
    circuitIndexes: indexes,
    circuits: feedCircuits,
    tests: feedTests,
    circuitReferences: feedCircuits.map((c) => text(c.circuitNumber) || '?'),
    worstZsOhms: worstReading(feedTests.map((t) => t?.maxZsMeasuredOhms)),
    worstRcdOperatingTimeMs: worstReading(feedTests.map((t) => t?.rcd_operatingTimeMs)),
  };
}

export function buildFeedSupplyDetails(
  circuit: ReportCircuit,
  test: CircuitTestRecord | undefined,
  designation: unknown,
  supplyParameters: SupplyParametersInput | null | undefined,
  options: {feedPhase?: FeedPhase; sourceTests?: readonly (CircuitTestRecord | undefined)[]} = {},
): {dbSupplyDetails: DbSupplyDetails; zdbOhms: string | null} {
  const voltageText = text(supplyParameters?.nominalVoltageV);
  const voltage = voltageText === '' ? null : leadingNumber(voltageText);
  const known = voltage !== null && Number.isFinite(voltage);
  const phases = options.feedPhase ?? (known ? phasesForVoltage(voltage).phases : undefined);
  const readings = options.sourceTests && options.sourceTests.length > 0 ? options.sourceTests : [test];
  const operatingTimeMs = worstReading(readings.map((t) => t?.rcd_operatingTimeMs));
  const hasRcd = text(circuit.rcd_bsEn) !== '' || text(circuit.rcd_type) !== '';
  const associatedRcd: DbSupplyDetails['associatedRcd'] = hasRcd
    ? {
        bsEn: circuit.rcd_bsEn,
        type: circuit.rcd_type,
        ratingA: circuit.rcd_ratingA || circuit.opd_ratingA,
        operatingCurrentMa: circuit.rcd_operatingCurrentMa,
        operatingTimeMs,
        numberOfPoles: phases,
      }
    : {bsEn: circuit.rcd_bsEn, type: circuit.rcd_type, operatingCurrentMa: circuit.rcd_operatingCurrentMa, operatingTimeMs};
  return {
    dbSupplyDetails: {
      supplyFrom: formatSupplyFrom(designation, circuit.circuitNumber),
      overcurrentProtectiveDevice: {
        bsEn: circuit.opd_bsEn,
        type: circuit.opd_type,
        ratingA: circuit.opd_ratingA,
        nominalVoltageV: known ? String(voltage) : undefined,
        numberOfPhases: phases,
      },
      associatedRcd,
    },
    zdbOhms: worstReading(readings.map((t) => t?.maxZsMeasuredOhms)),
  };
}

export function hasSupplyDetails(board: Pick<ReportBoard, 'dbSupplyDetails'>): boolean {
  const details = board.dbSupplyDetails as Partial<DbSupplyDetails> | null | undefined;
  if (!details) return false;
  const opd = details.overcurrentProtectiveDevice;
  const rcd = details.associatedRcd;
  return [details.supplyFrom, opd?.bsEn, opd?.type, opd?.ratingA, rcd?.bsEn, rcd?.type, rcd?.operatingCurrentMa].some((v) => text(v) !== '');
}

export function describeLinkTransfer(
  circuit: ReportCircuit,
  test: CircuitTestRecord | undefined,
  designation: unknown,
  targetName: string,
  options: {feedPhase?: FeedPhase; sourceTests?: readonly (CircuitTestRecord | undefined)[]; circuitReferences?: readonly string[]} = {},
): string {
  const three = options.feedPhase === '3';
  const readings = options.sourceTests && options.sourceTests.length > 0 ? options.sourceTests : [test];
  const lines = [`Link: ${text(designation) || 'DB'} → ${targetName} (${three ? 'three phase' : 'single phase'})`];
  if (options.circuitReferences && options.circuitReferences.length > 0) lines.push(`Circuits: ${options.circuitReferences.join(', ')}`);
  if (text(circuit.opd_type) && text(circuit.opd_ratingA)) lines.push(`OPD: ${text(circuit.opd_type)} ${text(circuit.opd_ratingA)}A`);
  if (text(circuit.rcd_type) && text(circuit.rcd_operatingCurrentMa)) lines.push(`RCD: ${text(circuit.rcd_type)} ${text(circuit.rcd_operatingCurrentMa)}mA`);
  const zs = worstReading(readings.map((t) => t?.maxZsMeasuredOhms));
  if (zs) lines.push(`Zs→Zdb: ${zs}Ω${three ? ' (worst case)' : ''}`);
  const time = worstReading(readings.map((t) => t?.rcd_operatingTimeMs));
  if (time) lines.push(`RCD time: ${time}ms${three ? ' (worst case)' : ''}`);
  return lines.join(' • ');
}

/** After a circuit's number changes, the board it feeds follows when its supply-from still names the old number. */
export function retargetSupplyFrom(fedBoard: ReportBoard, sourceDesignation: unknown, circuit: ReportCircuit, newNumber: string): ReportBoard {
  const details = fedBoard.dbSupplyDetails as Partial<DbSupplyDetails> | null | undefined;
  if (circuit.feedsBoardId !== fedBoard.id || !details) return fedBoard;
  if (details.supplyFrom !== formatSupplyFrom(sourceDesignation, circuit.circuitNumber)) return fedBoard;
  return {...fedBoard, dbSupplyDetails: stored({...details, supplyFrom: formatSupplyFrom(sourceDesignation, newNumber)})};
}

// ---------------------------------------------------------------- link planners

export interface LinkRequest {
  boards: readonly ReportBoard[];
  sourceBoardId: string;
  rowIndex: number;
  supplyParameters?: SupplyParametersInput | null;
  /** The row's current feed phase as the dialog saw it. */
  currentFeedPhase?: FeedPhase | null;
  threePhaseDisabledReason?: string | null;
}

export type LinkResult = {error: string} | {error?: undefined; boards: ReportBoard[]; title: string; description: string; boardId: string};

const phaseWords = (phase: FeedPhase) => (phase === '3' ? 'three phase' : 'single phase');
const phaseAdjective = (phase: FeedPhase) => (phase === '3' ? 'three-phase' : 'single-phase');
const NO_FEED = (phase: FeedPhase) =>
  phase === '3' ? 'A complete L1, L2 and L3 set is required for a three-phase feed.' : 'Could not resolve the selected feeder circuit.';

/** Boards in `candidates` that nothing feeds any more lose their supply details. */
function clearOrphans(boards: ReportBoard[], candidates: ReadonlySet<string>, keep: string | null): ReportBoard[] {
  const fed = new Set(boards.flatMap((b) => b.circuits.map((c) => c.feedsBoardId).filter((id): id is string => !!id)));
  return boards.map((b) => (candidates.has(b.id) && b.id !== keep && !fed.has(b.id) ? {...b, dbSupplyDetails: null, zdbOhms: null} : b));
}

function setFeeds(board: ReportBoard, indexes: ReadonlySet<number>, target: string | null, collected: Set<string>): ReportBoard {
  return {
    ...board,
    circuits: board.circuits.map((c, i) => {
      if (!indexes.has(i)) return c;
      if (c.feedsBoardId) collected.add(c.feedsBoardId);
      return {...c, feedsBoardId: target};
    }),
  };
}

export function planLinkFeedBoard(request: LinkRequest, targetBoardId: string, feedPhase: FeedPhase): LinkResult {
  const source = request.boards.find((b) => b.id === request.sourceBoardId);
  const circuit = source?.circuits[request.rowIndex];
  if (!circuit) return {error: 'Could not find source circuit.'};
  const feed = resolveFeedSource(source!.circuits, source!.circuit_tests ?? [], request.rowIndex, feedPhase);
  if (!feed) return {error: NO_FEED(feedPhase)};
  if (feedPhase === '3' && request.threePhaseDisabledReason) return {error: request.threePhaseDisabledReason};
  const target = request.boards.find((b) => b.id === targetBoardId);
  if (!target) return {error: 'Could not find boards.'};
  const targetPhase = boardPhase(target);
  if (target.circuits.length > 0 && targetPhase !== null && targetPhase !== feedPhase) {
    return {error: `This populated board is ${phaseWords(targetPhase)} and cannot accept a ${phaseAdjective(feedPhase)} feed.`};
  }
  if (source!.circuits.length === 0) return {error: 'Could not update source circuits.'};

  const collected = new Set<string>();
  let nextSource = source!;
  if (feedPhase === '1' && request.currentFeedPhase === '3') {
    const set = resolveFeedSource(source!.circuits, source!.circuit_tests ?? [], request.rowIndex, '3');
    if (set) {
      const others = new Set(
        set.circuitIndexes.filter((i) => i !== request.rowIndex && source!.circuits[i]!.feedsBoardId === circuit.feedsBoardId && circuit.feedsBoardId),
      );
      nextSource = setFeeds(nextSource, others, null, collected);
    }
  }
  nextSource = setFeeds(nextSource, new Set(feed.circuitIndexes), targetBoardId, collected);
  const details = buildFeedSupplyDetails(
    circuit,
    feed.tests[feed.circuitIndexes.indexOf(request.rowIndex)] ?? feed.tests[0],
    source!.designation,
    request.supplyParameters,
    {
      feedPhase,
      sourceTests: feed.tests,
    },
  );
  let boards = request.boards.map((b) => (b.id === source!.id ? nextSource : b));
  boards = boards.map((b) =>
    b.id === targetBoardId ? {...b, phaseConfiguration: feedPhase, dbSupplyDetails: stored(details.dbSupplyDetails), zdbOhms: details.zdbOhms} : b,
  );
  boards = clearOrphans(boards, collected, targetBoardId);
  return {
    boards,
    boardId: targetBoardId,
    title: `Linked to ${text(target.designation) || 'Board'}`,
    description: feedPhase === '3' ? 'Three-phase supply linked using worst-case Zs and RCD time.' : 'Single-phase supply details have been transferred.',
  };
}

export function planUnlinkFeedBoard(request: LinkRequest): LinkResult | null {
  const source = request.boards.find((b) => b.id === request.sourceBoardId);
  const circuit = source?.circuits[request.rowIndex];
  const targetId = circuit?.feedsBoardId;
  if (!source || !circuit || !targetId) return null;
  const phase = request.currentFeedPhase ?? '1';
  const tests = source.circuit_tests ?? [];
  const feed = resolveFeedSource(source.circuits, tests, request.rowIndex, phase) ?? resolveFeedSource(source.circuits, tests, request.rowIndex, '1');
  if (!feed) return null;
  const collected = new Set<string>();
  const indexes = new Set(feed.circuitIndexes.filter((i) => source.circuits[i]!.feedsBoardId === targetId));
  const nextSource = setFeeds(source, indexes, null, collected);
  const boards = clearOrphans(
    request.boards.map((b) => (b.id === source.id ? nextSource : b)),
    new Set([targetId]),
    null,
  );
  return {
    boards,
    boardId: targetId,
    title: phase === '3' ? 'Three-phase board link removed from L1, L2 and L3.' : 'Board link removed and supply details cleared.',
    description: '',
  };
}

/** The next board's name: DB-02, DB-12, ... */
export function nextBoardDesignation(boardCount: number): string {
  return `DB-${String(boardCount + 1).padStart(2, '0')}`;
}

export function planCreateAndLinkBoard(
  request: LinkRequest,
  feedPhase: FeedPhase,
  owner: {reportId?: string; eicReportId?: string},
  newBoardId: string,
): LinkResult {
  const source = request.boards.find((b) => b.id === request.sourceBoardId);
  const circuit = source?.circuits[request.rowIndex];
  if (!circuit) return {error: 'Could not find source circuit.'};
  const feed = resolveFeedSource(source!.circuits, source!.circuit_tests ?? [], request.rowIndex, feedPhase);
  if (!feed) return {error: NO_FEED(feedPhase)};
  if (feedPhase === '3' && request.threePhaseDisabledReason) return {error: request.threePhaseDisabledReason};
  const n = request.boards.length + 1;
  const designation = nextBoardDesignation(request.boards.length);
  const details = buildFeedSupplyDetails(
    circuit,
    feed.tests[feed.circuitIndexes.indexOf(request.rowIndex)] ?? feed.tests[0],
    source!.designation,
    request.supplyParameters,
    {
      feedPhase,
      sourceTests: feed.tests,
    },
  );
  const board: ReportBoard = {
    id: newBoardId,
    ...owner,
    designation,
    phaseConfiguration: feedPhase,
    order: n,
    location: null,
    zdbOhms: details.zdbOhms,
    ipfAtDbkA: null,
    supplyPolarityConfirmed: null,
    phaseSequenceConfirmed: null,
    spdDetails: null,
    statusIndicatorChecked: null,
    dbSupplyDetails: stored(details.dbSupplyDetails),
    circuits: [],
    circuit_tests: [],
  };
  const nextSource = setFeeds(source!, new Set(feed.circuitIndexes), newBoardId, new Set());
  return {
    boards: [...request.boards.map((b) => (b.id === source!.id ? nextSource : b)), board],
    boardId: newBoardId,
    title: `Created and linked ${designation}`,
    description: feedPhase === '3' ? 'Three-phase board created using worst-case Zs and RCD time.' : 'Single-phase supply details have been transferred.',
  };
}

/** Why a three-phase feed is unavailable for the row, or null when it is available (or the board is single phase). */
export function threePhaseUnavailableReason(board: ReportBoard, rowIndex: number): string | null {
  if (boardPhase(board) !== '3') return null;
  const set = resolveFeedSource(board.circuits, board.circuit_tests ?? [], rowIndex, '3');
  if (!set) return 'A complete L1, L2 and L3 set is required for this way.';
  const current = board.circuits[rowIndex]?.feedsBoardId ?? null;
  const other = set.circuits.find((c, k) => set.circuitIndexes[k] !== rowIndex && c.feedsBoardId && c.feedsBoardId !== current);
  if (other) return `${text(other.circuitNumber) || 'Another phase'} already feeds a different board. Unlink it first.`;
  return null;
}

/** "3" when every circuit of the row's three-phase set feeds the row's board, else "1"; null for an unlinked row. */
export function currentFeedPhaseOf(board: ReportBoard, rowIndex: number): FeedPhase | null {
  const circuit = board.circuits[rowIndex];
  if (!circuit?.feedsBoardId) return null;
  const set = resolveFeedSource(board.circuits, board.circuit_tests ?? [], rowIndex, '3');
  return set && set.circuits.every((c) => c.feedsBoardId === circuit.feedsBoardId) ? '3' : '1';
}
