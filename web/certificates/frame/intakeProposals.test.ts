import {describe, expect, it, vi} from 'vitest';
import type {ReportBoard} from '../../data/boardRecords.ts';
import type {IntakeAction} from '../../ai/intake/schemas.ts';
import {planProposal, proposalApplier, proposalKinds, type ProposalReport} from './intakeProposals.ts';

const board = (id: string, designation: string, numbers: string[]): ReportBoard =>
  ({
    id,
    designation,
    circuits: numbers.map((n, i) => ({id: `${id}-c${n}`, boardId: id, circuitNumber: n, order: i + 1})),
    circuit_tests: [],
  }) as unknown as ReportBoard;

const report: ProposalReport = {
  boards: [board('b1', 'DB1', ['1', '2', '3']), board('b2', 'db1', ['1']), board('b3', 'DB2', ['1', '2', '3', '4'])],
  observations: [
    {id: 'o1', code: 'C2', observationText: 'No RCD', locationReference: null},
    {id: 'o2', code: 'C3', observationText: 'Label missing', locationReference: 'DB2'},
  ],
};

const action = (patch: Partial<IntakeAction>): IntakeAction => ({
  action: 'delete_circuit',
  board: null,
  circuit: null,
  row: null,
  newCircuit: null,
  field: null,
  value: null,
  source: '',
  ...patch,
});

describe('planProposal', () => {
  it.each([
    ['a circuit on a board by designation', action({board: 'db2', circuit: '3'}), {kind: 'delete_circuit', boardId: 'b3', circuitId: 'b3-c3'}],
    ['a circuit on the active board', action({circuit: 'L2'}), {kind: 'delete_circuit', boardId: 'b3', circuitId: 'b3-c2'}],
    ['a designation two boards share', action({board: 'DB1', circuit: '1'}), 'stale'],
    ['a circuit that is gone', action({board: 'DB2', circuit: '9'}), 'stale'],
    ['a move to a row', action({action: 'move_circuit', board: 'DB2', circuit: '1', targetRow: 3}), {kind: 'move_circuit', boardId: 'b3', order: [1, 2, 0, 3]}],
    [
      'a move after another circuit',
      action({action: 'move_circuit', board: 'DB2', circuit: '4', anchorCircuit: '1', position: 'after'}),
      {kind: 'move_circuit', boardId: 'b3', order: [0, 3, 1, 2]},
    ],
    [
      'a move before another circuit',
      action({action: 'move_circuit', board: 'DB2', circuit: '1', anchorCircuit: '4', position: 'before'}),
      {kind: 'move_circuit', boardId: 'b3', order: [1, 2, 0, 3]},
    ],
    [
      'a move to another board',
      action({action: 'move_circuit', board: 'DB2', circuit: '4', targetBoard: 'b1', targetRow: 1}),
      {kind: 'move_to_board', boardId: 'b3', circuitId: 'b3-c4', targetBoardId: 'b1', at: 0},
    ],
    [
      'a move beside a circuit of another board',
      action({action: 'move_circuit', board: 'DB2', circuit: '4', targetBoard: 'b1', anchorCircuit: '2', position: 'after'}),
      {kind: 'move_to_board', boardId: 'b3', circuitId: 'b3-c4', targetBoardId: 'b1', at: 2},
    ],
    ['a move onto a board that uses the number', action({action: 'move_circuit', board: 'DB2', circuit: '1', targetBoard: 'b1'}), 'stale'],
    [
      'observations that are all there',
      action({action: 'delete_observations', observationIds: ['o2', 'o1']}),
      {kind: 'delete_observations', ids: ['o2', 'o1']},
    ],
    ['an observation that is gone', action({action: 'delete_observations', observationIds: ['o1', 'o9']}), 'stale'],
    [
      'an observation edited since',
      action({
        action: 'delete_observations',
        observationIds: ['o1'],
        observationSnapshot: [{id: 'o1', number: 1, code: 'C2', observationText: 'No RCD fitted', locationReference: null, linkedItemRef: null}],
      }),
      'stale',
    ],
    [
      'a layout replacement',
      action({action: 'replace_layout', board: 'DB2', ways: 6, phase: '3'}),
      {kind: 'replace_layout', boardId: 'b3', rowCount: 18, phase: '3', circuitIds: ['b3-c1', 'b3-c2', 'b3-c3', 'b3-c4']},
    ],
    ['a layout of more ways than the board takes', action({action: 'replace_layout', board: 'DB2', ways: 72, phase: '3'}), 'stale'],
    ['a note made of an observation', action({action: 'convert_observation_to_note', observationIds: ['o1']}), {kind: 'convert_observation_to_note', id: 'o1'}],
    [
      'a note made of an observation edited since',
      action({
        action: 'convert_observation_to_note',
        observationSnapshot: [{id: 'o2', number: 2, code: 'C2', observationText: 'Label missing', locationReference: 'DB2', linkedItemRef: null}],
      }),
      'stale',
    ],
  ])('%s', (_label, proposal, expected) => {
    expect(planProposal(proposal, report, 'b3')).toEqual(expected);
  });
});

describe('proposalApplier', () => {
  it('deletes the circuit through one report write that names its row, and refuses a stale one without writing', async () => {
    let written: ProposalReport | null = null;
    const updateReport = vi.fn(async (changes: (r: ProposalReport) => Record<string, unknown>, metadata?: unknown) => {
      written = changes(report) as ProposalReport;
      void metadata;
      return {locallySaved: true};
    });
    const apply = proposalApplier({currentReport: () => report, activeBoardId: () => 'b3', updateReport: updateReport as never});
    expect(await apply(action({board: 'DB2', circuit: '2'}))).toBe('applied');
    expect(updateReport).toHaveBeenCalledWith(expect.any(Function), {deletedCircuitIds: ['b3-c2']});
    const b3 = written!.boards!.find((b) => b.id === 'b3')!;
    expect(b3.circuits.map((c) => [c.circuitNumber, c.order])).toEqual([
      ['1', 1],
      ['3', 2],
      ['4', 3],
    ]);
    expect(await apply(action({board: 'DB2', circuit: '7'}))).toBe('stale');
    expect(updateReport).toHaveBeenCalledTimes(1);
  });

  it('replaces a layout with fresh rows in one write that names the old rows', async () => {
    const updateReport = vi.fn(async (changes: (r: ProposalReport) => Record<string, unknown>) => {
      const boards = (changes(report) as ProposalReport).boards!;
      expect(boards.find((b) => b.id === 'b1')!.circuits.map((c) => c.circuitNumber)).toEqual(['1', '2']);
      return {locallySaved: true};
    });
    const apply = proposalApplier({currentReport: () => report, activeBoardId: () => 'b1', updateReport: updateReport as never});
    expect(await apply(action({action: 'replace_layout', ways: 2, phase: '1'}))).toBe('applied');
    expect(updateReport).toHaveBeenCalledWith(expect.any(Function), {deletedCircuitIds: ['b1-c1', 'b1-c2', 'b1-c3']});
  });

  it('deletes observations through the editor and fails when the editor saved nothing', async () => {
    const deleteObservations = vi.fn(async () => true);
    const apply = proposalApplier({currentReport: () => report, activeBoardId: () => null, updateReport: vi.fn() as never, deleteObservations});
    expect(await apply(action({action: 'delete_observations', observationIds: ['o1']}))).toBe('applied');
    expect(deleteObservations).toHaveBeenCalledWith(['o1']);
    deleteObservations.mockResolvedValueOnce(false);
    await expect(apply(action({action: 'delete_observations', observationIds: ['o2']}))).rejects.toThrow();
  });

  it('moves a circuit with its readings to another board in one write, renumbering both boards', async () => {
    const withTest: ProposalReport = {
      ...report,
      boards: report.boards!.map((b) => (b.id === 'b3' ? {...b, circuit_tests: [{id: 'b3-c4', circuitId: 'b3-c4', zsOhms: '0.4'}]} : b)) as ReportBoard[],
    };
    let written: ReportBoard[] = [];
    const updateReport = vi.fn(async (changes: (r: ProposalReport) => Record<string, unknown>) => {
      written = (changes(withTest) as ProposalReport).boards as ReportBoard[];
      return {locallySaved: true};
    });
    const apply = proposalApplier({currentReport: () => withTest, activeBoardId: () => 'b3', updateReport: updateReport as never});
    expect(await apply(action({action: 'move_circuit', board: 'DB2', circuit: '4', targetBoard: 'b1', anchorCircuit: '1', position: 'after'}))).toBe('applied');
    const [b1, , b3] = written;
    expect(b1!.circuits.map((c) => [c.id, c.boardId, c.order])).toEqual([
      ['b1-c1', 'b1', 1],
      ['b3-c4', 'b1', 2],
      ['b1-c2', 'b1', 3],
      ['b1-c3', 'b1', 4],
    ]);
    expect(b1!.circuit_tests).toContainEqual({id: 'b3-c4', circuitId: 'b3-c4', zsOhms: '0.4'});
    expect(b3!.circuits.map((c) => c.id)).toEqual(['b3-c1', 'b3-c2', 'b3-c3']);
    expect(b3!.circuit_tests).toEqual([]);
    expect(updateReport).toHaveBeenCalledWith(expect.any(Function), undefined);
  });

  it('turns an observation into a note through the editor, and only an editor with observations offers it', async () => {
    const convertObservation = vi.fn(async () => true);
    const editor = {currentReport: () => report, activeBoardId: () => null, updateReport: vi.fn() as never};
    expect(proposalKinds(editor)).not.toContain('convert_observation_to_note');
    expect(proposalKinds({...editor, convertObservation})).toContain('convert_observation_to_note');
    const apply = proposalApplier({...editor, convertObservation});
    expect(await apply(action({action: 'convert_observation_to_note', observationIds: ['o2']}))).toBe('applied');
    expect(convertObservation).toHaveBeenCalledWith('o2');
    convertObservation.mockResolvedValueOnce(false);
    await expect(apply(action({action: 'convert_observation_to_note', observationIds: ['o1']}))).rejects.toThrow();
  });
});
