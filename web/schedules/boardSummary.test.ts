import {describe, expect, it} from 'vitest';
import type {ReportBoard, ReportCircuit} from '../data/boardRecords.ts';
import {BOARD_PHASE_CHANGED, BOARD_SETUP_GONE, applyBoardPhaseSetup, calculateIpf, summarizeBoard, validateZdb} from './boardSummary.ts';

function board(circuits: Partial<ReportCircuit>[], extra: Partial<ReportBoard> = {}, tests: ReportBoard['circuit_tests'] = []): ReportBoard {
  return {
    id: 'b1',
    circuits: circuits.map((c, i) => ({id: `c${i}`, boardId: 'b1', order: i + 1, ...c})),
    circuit_tests: tests,
    ...extra,
  };
}

describe('calculateIpf', () => {
  it.each([
    [0.35, 230, 0.66],
    ['0.35', 230, 0.66],
    [0.02, 230, 11.5],
    ['12', 230, 0.02],
    ['0.35Ω', '230V', 0.66],
    [0.4, 400, 1],
    // 230 ÷ 0.2 ÷ 1000 = 1.15 exactly; binary drift would round it down.
    [0.2, 230, 1.15],
    ['abc', 230, null],
    ['', 230, null],
    [0, 230, null],
    [-0.3, 230, null],
    [0.35, 0, null],
    [0.35, 'x', null],
    [null, 230, null],
  ])('Zdb %j at %j V gives %j kA', (zdb, voltage, ipf) => {
    expect(calculateIpf(zdb, voltage)).toBe(ipf);
  });

  it('defaults to 230 V', () => {
    expect(calculateIpf('0.35')).toBe(0.66);
  });
});

describe('validateZdb', () => {
  it.each([
    ['abc', 'Invalid impedance value'],
    ['', 'Invalid impedance value'],
    ['0', 'Impedance must be greater than 0'],
    ['-1', 'Impedance must be greater than 0'],
    ['12', 'Impedance seems unusually high (>10Ω)'],
    ['10', null],
    ['0.009', 'Impedance seems unusually low (<0.01Ω)'],
    ['0.01', null],
    ['0.35', null],
  ])('%j → %j', (value, warning) => {
    expect(validateZdb(value)).toBe(warning);
  });
});

describe('summarizeBoard', () => {
  it('counts completion from stored flags, falling back to the readings', () => {
    const summary = summarizeBoard(
      board(
        [
          {description: 'Lights', testComplete: true},
          {description: 'Sockets', testComplete: null},
          {description: 'Cooker', testComplete: false},
          {description: 'Spare'},
        ],
        {designation: '  DB-1 ', numWays: 4, phaseConfiguration: '1'},
        [{id: 't1', circuitId: 'c1', cont_R1R2: '0.3', maxZsMeasuredOhms: '0.6'}],
      ),
      0,
    );
    expect(summary).toMatchObject({
      boardName: 'DB-1',
      completedCount: 2,
      testableCount: 3,
      totalCount: 4,
      percentage: 67,
      isComplete: false,
      statusLabel: 'In progress',
      ways: 4,
      phaseLabel: 'Single phase',
    });
  });

  it.each([
    [
      'three phase, 36 ways',
      board([], {numWays: 36, phaseConfiguration: '3'}),
      {ways: 12, phaseLabel: 'Three phase', statusLabel: 'Not started', percentage: 0},
    ],
    ['no ways, no circuits', board([]), {ways: 0, phaseLabel: 'Phase unconfirmed', statusLabel: 'Not started', boardName: 'Board 3'}],
    ['only spares', board([{description: 'Spare'}, {description: 'N/A'}]), {statusLabel: 'No tests required', testableCount: 0, percentage: 0}],
    ['all tested', board([{description: 'Lights', testComplete: true}]), {statusLabel: 'Ready', isComplete: true, percentage: 100}],
    ['untested', board([{description: 'Lights'}]), {statusLabel: 'Not started', testableCount: 1, completedCount: 0}],
  ])('%s', (_name, b, expected) => {
    expect(summarizeBoard(b, 2)).toMatchObject(expected);
  });
});

describe('applyBoardPhaseSetup', () => {
  it('sets phase and ways; inferred ways win over the requested count', () => {
    const fresh = board([]);
    expect(applyBoardPhaseSetup('b1', '3', 12)({boards: [fresh]}).boards[0]).toMatchObject({phaseConfiguration: '3', numWays: 12});
    expect(applyBoardPhaseSetup('b1', '3', 0)({boards: [fresh]}).boards[0]).toMatchObject({numWays: null});
    const withWays = board([], {numWays: 18});
    expect(applyBoardPhaseSetup('b1', '3', 6)({boards: [withWays]}).boards[0]!.numWays).toBe(18);
  });

  it('refuses a board whose circuits show another phase, and a board that is gone', () => {
    const threePhase = board([{circuitNumber: '1/L1'}, {circuitNumber: '1/L2'}, {circuitNumber: '1/L3'}]);
    expect(() => applyBoardPhaseSetup('b1', '1', 3)({boards: [threePhase]})).toThrow(BOARD_PHASE_CHANGED);
    expect(() => applyBoardPhaseSetup('gone', '1', 3)({boards: [threePhase]})).toThrow(BOARD_SETUP_GONE);
  });
});
