import type {RowOperation} from './rowOperation.ts';

// Rows of the onboarding sandbox carry "training-" ids and never reach a table.

const TRAINING_ID = /^training-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}(?:$|-)/i;
const ID_KEYS = ['id', 'reportId', 'eicReportId', 'boardId', 'circuitId'] as const;

export function isTrainingReportId(value: unknown): boolean {
  return typeof value === 'string' && TRAINING_ID.test(value);
}

export function touchesTrainingReport(operations: readonly RowOperation[]): boolean {
  return operations.some((op) =>
    [op.data, op.base].some((row) => !!row && ID_KEYS.some((key) => isTrainingReportId(row[key]))),
  );
}
