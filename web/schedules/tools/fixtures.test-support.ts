import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../../data/boardRecords.ts';

/** A board from compact rows: each row is circuit fields plus a `test` of result fields. */
export function boardOf(
  id: string,
  rows: (Partial<ReportCircuit> & {test?: Partial<CircuitTestRecord> | null})[],
  extra: Partial<ReportBoard> = {},
): ReportBoard {
  const circuits: ReportCircuit[] = [];
  const tests: CircuitTestRecord[] = [];
  rows.forEach(({test, ...circuit}, i) => {
    const cid = circuit.id ?? `${id}-c${i + 1}`;
    circuits.push({description: '', ...circuit, id: cid, boardId: id, order: i + 1});
    if (test !== null) tests.push({id: `t-${cid}`, circuitId: cid, ...(test ?? {})});
  });
  return {id, designation: id.toUpperCase(), circuits, circuit_tests: tests, ...extra};
}

/** The successful branch of a plan, failing the test with the plan's error otherwise. */
export function unwrap<T extends {error?: string}>(result: T): Exclude<T, {error: string}> {
  if (result.error !== undefined) throw new Error(result.error);
  return result as Exclude<T, {error: string}>;
}
