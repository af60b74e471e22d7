import type {Sql} from '../db/pool.ts';
import type {SyncAuthContext} from '../sync/context.ts';
import {REPORT_TYPES} from '../../../web/data/reportTypes.ts';

export interface ReadableReport {
  id: string;
  code: string;
  table: string;
  label: string;
  clientId: string | null;
  siteAddress: string | null;
  lockReferenceNumber: string | null;
  serialNumber: string | null;
}

export function reportTypeEntry(code: unknown) {
  return typeof code === 'string' ? REPORT_TYPES.find((t) => t.code === code) : undefined;
}

/**
 * The stored report when the member may read it: in the member's company and,
 * for a contractor, assigned to them (the sync read rule of certificates).
 * Training reports never reach the server.
 */
export async function readableReport(sql: Sql, ctx: SyncAuthContext, code: unknown, reportId: unknown): Promise<ReadableReport | null> {
  const type = reportTypeEntry(code);
  if (!type || typeof reportId !== 'string' || !reportId || reportId.startsWith('training-')) return null;
  if (!ctx.companyId || !ctx.role) return null;
  const rows = await sql<
    {
      clientId: string | null;
      siteAddress: string | null;
      lockReferenceNumber: string | null;
      serial_number: string | null;
      assigneeId: string | null;
      certificateType?: string | null;
    }[]
  >`
    SELECT * FROM ${sql(type.table)} WHERE "id" = ${reportId} AND "companyId" = ${ctx.companyId}`;
  const row = rows[0];
  if (!row) return null;
  if (ctx.role === 'contractor' && row.assigneeId !== ctx.sub) return null;
  if (type.table === 'eic_reports' && (row.certificateType === 'COC' ? 'COC' : 'EIC') !== type.code) return null;
  return {
    id: reportId,
    code: type.code,
    table: type.table,
    label: type.label,
    clientId: row.clientId ?? null,
    siteAddress: row.siteAddress ?? null,
    lockReferenceNumber: row.lockReferenceNumber ?? null,
    serialNumber: row.serial_number ?? null,
  };
}
