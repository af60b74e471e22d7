import type {Sql} from '../db/pool.ts';

/**
 * What removing a member does to the company's data, one entry per preview
 * key. Every entry is a set of rows found by one condition; the preview
 * counts exactly the rows the deletion then changes, in the same order.
 */
type Action = 'transfer' | 'unassign' | 'clear' | 'delete';

interface Impact {
  key: string;
  action: Action;
  table: string;
  /** Column naming the member. */
  column: string;
  /** Further columns to empty along with it (clear). */
  alsoClear?: string[];
  /** Extra condition in SQL over fixed column names only; $1 is the member id. */
  where?: string;
  schema?: string;
}

const REPORTS: [string, string][] = [
  ['eicr', 'eicr_reports'],
  ['minorWorks', 'minor_works_reports'],
  ['eic', 'eic_reports'],
  ['fireAlarm', 'fire_alarm_reports'],
  ['patTesting', 'pat_testing_reports'],
  ['elTest', 'el_test_reports'],
  ['elInstall', 'el_install_reports'],
  ['evCharger', 'ev_charger_reports'],
  ['solarArrayTest', 'solar_array_test_reports'],
  ['dangerNotice', 'danger_notice_reports'],
  ['ventilationTest', 'ventilation_test_reports'],
  ['elLogbookReport', 'el_logbook_reports'],
];

/** Rows that carry a creator but are no certificate: they follow their logbook to the new owner. */
const CREATED_RECORDS: [string, string][] = [
  ['elLogbooksCreated', 'el_logbooks'],
  ['elLightingAssetsCreated', 'el_lighting_assets'],
  ['elLightingResultsCreated', 'el_lighting_results'],
  ['elLightingFaultsCreated', 'el_lighting_faults'],
  ['elLightingRepairsCreated', 'el_lighting_repairs'],
];

export const DELETE_IMPACTS: readonly Impact[] = [
  ...REPORTS.map(([prefix, table]): Impact => ({
    key: `${prefix}ReportsCreated`.replace('ReportReports', 'Reports'),
    action: 'transfer',
    table,
    column: 'creatorId',
    where: `"companyId" = $2`,
  })),
  ...CREATED_RECORDS.map(([key, table]): Impact => ({key, action: 'transfer', table, column: 'creatorId', where: `"companyId" = $2`})),
  {key: 'clientsOwned', action: 'transfer', table: 'client', column: 'ownerId'},
  {key: 'equipmentOwned', action: 'transfer', table: 'testing_equipment', column: 'ownerId'},
  {key: 'snippetsCreated', action: 'transfer', table: 'snippets', column: 'createdBy', where: `"companyId" = $2`},
  {key: 'templatesCreated', action: 'transfer', table: 'report_templates', column: 'creatorId', where: `"companyId" = $2`},
  ...REPORTS.map(([prefix, table]): Impact => ({
    key: `${prefix}ReportsAssigned`.replace('ReportReports', 'Reports'),
    action: 'unassign',
    table,
    column: 'assigneeId',
    where: `"companyId" = $2`,
  })),
  {key: 'elLogbooksAssigned', action: 'unassign', table: 'el_logbooks', column: 'assigneeId', where: `"companyId" = $2`},
  {key: 'notificationReads', action: 'clear', table: 'qs_notifications', column: 'readBy', alsoClear: ['readAt'], where: `"companyId" = $2`},
  // Events the member raised are removed below; only others' events keep a cleared resolver.
  {key: 'rageEventsResolved', action: 'clear', table: 'rage_events', column: 'resolvedBy', where: `"userId" <> $1`},
  {key: 'testerEquipmentDefaults', action: 'delete', table: 'tester_equipment_defaults', column: 'userId'},
  {key: 'notificationAcknowledgements', action: 'delete', table: 'qs_notification_acks', column: 'userId'},
  {key: 'notificationAcknowledgements', action: 'delete', table: 'instrument_calibration_notification_acks', column: 'userId'},
  {key: 'notificationAcknowledgements', action: 'delete', table: 'reinspection_notification_acks', column: 'userId'},
  {key: 'rageEvents', action: 'delete', table: 'rage_events', column: 'userId'},
  {key: 'refreshTokens', action: 'delete', table: 'sessions', column: 'user_id', schema: 'kelvanor_private'},
  {key: 'passwordResetTokens', action: 'delete', table: 'account_tokens', column: 'user_id', where: `purpose = 'reset_password'`, schema: 'kelvanor_private'},
  {key: 'emailVerificationTokens', action: 'delete', table: 'account_tokens', column: 'user_id', where: `purpose = 'verify_email'`, schema: 'kelvanor_private'},
  {key: 'emailChangeTokens', action: 'delete', table: 'account_tokens', column: 'user_id', where: `purpose = 'email_change'`, schema: 'kelvanor_private'},
];

export type ImpactMaps = Record<Action, Record<string, number>>;

const tableName = (impact: Impact) => `${impact.schema ?? 'public'}."${impact.table}"`;
const condition = (impact: Impact) => `"${impact.column}" = $1${impact.where ? ` AND ${impact.where}` : ''}`;
const usesCompany = (impact: Impact) => impact.where?.includes('$2') ?? false;
const params = (impact: Impact, userId: string, companyId: string) => (usesCompany(impact) ? [userId, companyId] : [userId]);

function emptyMaps(): ImpactMaps {
  return {transfer: {}, unassign: {}, clear: {}, delete: {}};
}

function add(maps: ImpactMaps, impact: Impact, count: number): void {
  const map = maps[impact.action];
  map[impact.key] = (map[impact.key] ?? 0) + count;
}

/** Counts, per action and key, the rows that deleting the member would change. */
export async function previewMemberDeletion(sql: Sql, userId: string, companyId: string): Promise<ImpactMaps> {
  const maps = emptyMaps();
  for (const impact of DELETE_IMPACTS) {
    const [row] = await sql.unsafe<{n: number}[]>(
      `SELECT count(*)::int AS n FROM ${tableName(impact)} WHERE ${condition(impact)}`,
      params(impact, userId, companyId),
    );
    add(maps, impact, row?.n ?? 0);
  }
  return maps;
}

/**
 * Deletes the member inside the caller's transaction, doing exactly what the
 * preview counted (clears before deletes, as the preview's conditions
 * assume), and answers the rows changed per key.
 */
export async function deleteMember(tx: Sql, userId: string, companyId: string, replacementId: string): Promise<ImpactMaps> {
  const maps = emptyMaps();
  const ordered = [...DELETE_IMPACTS].sort((a, b) => Number(a.action === 'delete') - Number(b.action === 'delete'));
  for (const impact of ordered) {
    const base = params(impact, userId, companyId);
    let text: string;
    let values: string[];
    if (impact.action === 'transfer') {
      text = `UPDATE ${tableName(impact)} SET "${impact.column}" = $${base.length + 1} WHERE ${condition(impact)}`;
      values = [...base, replacementId];
    } else if (impact.action === 'unassign' || impact.action === 'clear') {
      const cleared = [impact.column, ...(impact.alsoClear ?? [])].map((c) => `"${c}" = NULL`).join(', ');
      text = `UPDATE ${tableName(impact)} SET ${cleared} WHERE ${condition(impact)}`;
      values = base;
    } else {
      text = `DELETE FROM ${tableName(impact)} WHERE ${condition(impact)}`;
      values = base;
    }
    const result = await tx.unsafe(text, values);
    add(maps, impact, result.count);
  }
  await tx`DELETE FROM "user" WHERE "id" = ${userId}`;
  return maps;
}
