import {describe, expect, it} from 'vitest';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {
  boardPhase,
  buildFeedSupplyDetails,
  currentFeedPhaseOf,
  describeLinkTransfer,
  nextBoardDesignation,
  parseFeedPhaseRef,
  planCreateAndLinkBoard,
  planLinkFeedBoard,
  planUnlinkFeedBoard,
  resolveFeedSource,
  retargetSupplyFrom,
  threePhaseUnavailableReason,
  worstReading,
} from './boardLinks.ts';
import {boardOf, unwrap} from './fixtures.test-support.ts';

const device = {opd_bsEn: '61009', opd_type: 'B', opd_ratingA: '32', rcd_bsEn: '61009', rcd_type: 'A', rcd_operatingCurrentMa: '30'};

function twoBoards(): ReportBoard[] {
  const db1 = boardOf('db1', [
    ...Array.from({length: 6}, (_, i) => ({circuitNumber: String(i + 1), description: `C${i + 1}`, test: {}})),
    {id: 'c7', circuitNumber: '7', description: 'Garage', ...device, test: {maxZsMeasuredOhms: '0.62', rcd_operatingTimeMs: '24'}},
    {id: 'p1', circuitNumber: '9/L1', description: 'Plant', test: {maxZsMeasuredOhms: '0.41', rcd_operatingTimeMs: '20'}},
    {id: 'p2', circuitNumber: '9/L2', description: 'Plant', test: {maxZsMeasuredOhms: '0.45', rcd_operatingTimeMs: '18'}},
    {id: 'p3', circuitNumber: 'L3-9', description: 'Plant', test: {maxZsMeasuredOhms: '0.43', rcd_operatingTimeMs: '22'}},
  ]);
  db1.designation = 'DB1';
  const db2 = boardOf('db2', [], {designation: 'DB2'});
  return [db1, db2];
}

const request = (boards: ReportBoard[], rowIndex: number, extra = {}) => ({
  boards,
  sourceBoardId: 'db1',
  rowIndex,
  supplyParameters: {nominalVoltageV: '230'},
  ...extra,
});

describe('feed sources', () => {
  it.each([
    ['3/L2', {phase: 2, way: '3'}],
    ['L1-4', {phase: 1, way: '4'}],
    ['L2 - Pump A', {phase: 2, way: 'pump a'}],
    ['4', null],
    ['4/TP', null],
  ])('parseFeedPhaseRef(%j)', (ref, expected) => expect(parseFeedPhaseRef(ref)).toEqual(expected));

  it.each([
    [['0.41', '0.45', '0.43'], '0.45'],
    [['0.5', '0.50'], '0.5'],
    [['', 'LIM', ' 0.2 '], '0.2'],
    [[null, undefined], null],
  ])('worstReading(%j) is %j', (values, expected) => expect(worstReading(values)).toBe(expected));

  it('resolves the complete L1-L3 set in phase order, or refuses an incomplete one', () => {
    const [db1] = twoBoards();
    const feed = resolveFeedSource(db1!.circuits, db1!.circuit_tests, 9, '3');
    expect(feed?.circuitIndexes).toEqual([7, 8, 9]);
    expect(feed?.worstZsOhms).toBe('0.45');
    expect(feed?.worstRcdOperatingTimeMs).toBe('22');
    const broken = {...db1!, circuits: db1!.circuits.slice(0, 9)};
    expect(resolveFeedSource(broken.circuits, db1!.circuit_tests, 7, '3')).toBeNull();
    expect(resolveFeedSource(db1!.circuits, db1!.circuit_tests, 6, '1')?.circuitReferences).toEqual(['7']);
  });

  it('reads a board phase from its setting or, unset, from its numbers', () => {
    const [db1, db2] = twoBoards();
    expect(boardPhase(db1!)).toBe('3');
    expect(boardPhase(db2!)).toBeNull();
    expect(boardPhase({...db1!, phaseConfiguration: '1'})).toBe('1');
  });

  it('builds supply details from the device and the worst reading, and previews them', () => {
    const [db1] = twoBoards();
    const circuit = db1!.circuits[6]!;
    const details = buildFeedSupplyDetails(circuit, db1!.circuit_tests[6], 'DB1', {nominalVoltageV: '230 V'});
    expect(details).toEqual({
      zdbOhms: '0.62',
      dbSupplyDetails: {
        supplyFrom: 'DB1 / Circuit 7',
        overcurrentProtectiveDevice: {bsEn: '61009', type: 'B', ratingA: '32', nominalVoltageV: '230', numberOfPhases: '1'},
        associatedRcd: {bsEn: '61009', type: 'A', ratingA: '32', operatingCurrentMa: '30', operatingTimeMs: '24', numberOfPoles: '1'},
      },
    });
    expect(describeLinkTransfer(circuit, db1!.circuit_tests[6], 'DB1', '(selected board)', {feedPhase: '1', circuitReferences: ['7']})).toBe(
      'Link: DB1 → (selected board) (single phase) • Circuits: 7 • OPD: B 32A • RCD: A 30mA • Zs→Zdb: 0.62Ω • RCD time: 24ms',
    );
  });
});

describe('linking and unlinking', () => {
  it('links DB1 circuit 7 to an empty DB2: supply-from, Zdb, RCD time and phase', () => {
    const result = unwrap(planLinkFeedBoard(request(twoBoards(), 6), 'db2', '1'));
    const db2 = result.boards.find((b) => b.id === 'db2')!;
    expect(db2).toMatchObject({
      phaseConfiguration: '1',
      zdbOhms: '0.62',
      dbSupplyDetails: {supplyFrom: 'DB1 / Circuit 7', associatedRcd: {operatingTimeMs: '24'}},
    });
    expect(result.boards[0]!.circuits[6]!.feedsBoardId).toBe('db2');
    expect(result).toMatchObject({title: 'Linked to DB2', description: 'Single-phase supply details have been transferred.'});
  });

  it('links a three-phase set with the worst Zs, and unlinking from any phase clears all three and DB2', () => {
    const linked = unwrap(planLinkFeedBoard(request(twoBoards(), 8), 'db2', '3'));
    expect(linked.boards[0]!.circuits.slice(7).map((c) => c.feedsBoardId)).toEqual(['db2', 'db2', 'db2']);
    expect(linked.boards[1]).toMatchObject({zdbOhms: '0.45', phaseConfiguration: '3'});
    expect(currentFeedPhaseOf(linked.boards[0]!, 9)).toBe('3');
    const unlinked = unwrap(planUnlinkFeedBoard(request(linked.boards, 9, {currentFeedPhase: '3'}))!);
    expect(unlinked.boards[0]!.circuits.slice(7).map((c) => c.feedsBoardId)).toEqual([null, null, null]);
    expect(unlinked.boards[1]).toMatchObject({zdbOhms: null, dbSupplyDetails: null});
    expect(unlinked.title).toBe('Three-phase board link removed from L1, L2 and L3.');
  });

  it('moving a link clears the old board only when nothing else feeds it', () => {
    const boards = [...twoBoards(), boardOf('db3', [], {designation: 'DB3'})];
    const first = unwrap(planLinkFeedBoard(request(boards, 6), 'db2', '1'));
    const second = unwrap(planLinkFeedBoard(request(first.boards, 0), 'db2', '1'));
    const moved = unwrap(planLinkFeedBoard(request(second.boards, 6), 'db3', '1'));
    expect(moved.boards[1]!.dbSupplyDetails).not.toBeNull();
    const movedAgain = unwrap(planLinkFeedBoard(request(moved.boards, 0), 'db3', '1'));
    expect(movedAgain.boards[1]).toMatchObject({dbSupplyDetails: null, zdbOhms: null});
  });

  it.each([
    [
      'a single-phase feed into a populated three-phase board',
      (b: ReportBoard[]) => ({...b[1]!, phaseConfiguration: '3', circuits: [{id: 'x', boardId: 'db2', circuitNumber: '1/L1'}]}),
      6,
      '1',
      'This populated board is three phase and cannot accept a single-phase feed.',
    ],
    ['a three-phase feed without a complete set', (b: ReportBoard[]) => b[1]!, 6, '3', 'A complete L1, L2 and L3 set is required for a three-phase feed.'],
    ['a missing target', () => null, 6, '1', 'Could not find boards.'],
  ] as const)('refuses %s', (_name, target, row, phase, error) => {
    const boards = twoBoards();
    const replaced = target(boards);
    const list = replaced ? [boards[0]!, replaced] : [boards[0]!];
    expect(planLinkFeedBoard(request(list, row), 'db2', phase)).toEqual({error});
  });

  it('accepts a single-phase feed into an empty three-phase board, which becomes single phase', () => {
    const boards = twoBoards();
    boards[1] = {...boards[1]!, phaseConfiguration: '3'};
    const result = planLinkFeedBoard(request(boards, 6), 'db2', '1');
    expect(unwrap(result).boards[1]!.phaseConfiguration).toBe('1');
  });

  it('creates and links DB-02 as the first extra board', () => {
    const [db1] = twoBoards();
    const result = unwrap(planCreateAndLinkBoard(request([db1!], 6), '1', {reportId: 'r1'}, 'new'));
    expect(nextBoardDesignation(11)).toBe('DB-12');
    expect(result.boards[1]).toMatchObject({id: 'new', reportId: 'r1', designation: 'DB-02', order: 2, zdbOhms: '0.62', circuits: []});
    expect(result.title).toBe('Created and linked DB-02');
  });

  it('explains why a three-phase feed is unavailable', () => {
    const boards = twoBoards();
    const db1 = boards[0]!;
    expect(threePhaseUnavailableReason(db1, 6)).toBe('A complete L1, L2 and L3 set is required for this way.');
    db1.circuits[8] = {...db1.circuits[8]!, feedsBoardId: 'db9'};
    expect(threePhaseUnavailableReason(db1, 7)).toBe('9/L2 already feeds a different board. Unlink it first.');
  });

  it('retargets a supply-from text only while it names the old number', () => {
    const fed: ReportBoard = {...boardOf('db2', []), dbSupplyDetails: {supplyFrom: 'DB1 / Circuit 4/TP'}};
    const circuit = {id: 'c', boardId: 'db1', circuitNumber: '4/TP', feedsBoardId: 'db2'};
    expect(retargetSupplyFrom(fed, 'DB1', circuit, '4/L1').dbSupplyDetails).toEqual({supplyFrom: 'DB1 / Circuit 4/L1'});
    expect(retargetSupplyFrom({...fed, dbSupplyDetails: {supplyFrom: 'Main'}}, 'DB1', circuit, '4/L1').dbSupplyDetails).toEqual({supplyFrom: 'Main'});
  });
});
