import type {PlainObject} from '../base/merge.ts';

export type RowOperationKind = 'insert' | 'update' | 'upsert' | 'delete';

/**
 * The unit of every write: of the write journal and of the shared mutators.
 * base absent: unconditional; null: the row must not exist yet; an object:
 * the row as the writer last saw it.
 */
export interface RowOperation {
  table: string;
  operation: RowOperationKind;
  data: PlainObject;
  base?: PlainObject | null | undefined;
  fieldPath?: string[] | undefined;
}

export function rowKey(table: string, id: unknown): string {
  return `${table}:${String(id)}`;
}
