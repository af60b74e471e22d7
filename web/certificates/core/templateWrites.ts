import {runJournaledTransaction, type JournalSyncClient} from '../../offline/journal.ts';
import {generateSerialNumber} from '../../ui/serial-number.ts';
import {createId} from '../../base/createId.ts';
import {buildReportFromTemplate, type CreationUser} from './reportCreation.ts';
import {buildTemplateData, type ReportTemplate} from './reportTemplates.ts';

// Template rows and reports made from them are written only through the write
// journal: offline they are kept on the device, show at once in the local
// replica, and reach the server when the connection returns.

export interface TemplateFields {
  name: string;
  reportType: string;
  buildingType?: string | null;
  outcomeType?: string | null;
  workType?: string | null;
}

export async function saveReportTemplate(
  syncClient: JournalSyncClient,
  report: Record<string, unknown>,
  reportType: string,
  fields: TemplateFields,
  user: CreationUser,
): Promise<ReportTemplate> {
  const row: ReportTemplate = {
    id: createId(),
    companyId: user.companyId,
    creatorId: user.id,
    name: fields.name,
    reportType: fields.reportType,
    buildingType: fields.buildingType ?? null,
    outcomeType: fields.outcomeType ?? null,
    workType: fields.workType ?? null,
    templateData: buildTemplateData(report, reportType),
    createdAt: new Date().toISOString(),
    updatedAt: null,
  };
  await runJournaledTransaction(syncClient, (tx) => {
    tx.report_templates!.insert(row as unknown as Record<string, never>);
  });
  return row;
}

export async function updateReportTemplate(
  syncClient: JournalSyncClient,
  id: string,
  patch: Partial<Pick<ReportTemplate, 'name' | 'buildingType' | 'outcomeType' | 'workType'>>,
): Promise<void> {
  await runJournaledTransaction(syncClient, (tx) => {
    tx.report_templates!.update({...patch, id, updatedAt: new Date().toISOString()});
  });
}

export async function deleteReportTemplate(syncClient: JournalSyncClient, id: string): Promise<void> {
  await runJournaledTransaction(syncClient, (tx) => {
    tx.report_templates!.delete({id});
  });
}

/** Creates the report and all its rows in one journal batch, and answers the new record for the page to show at once. */
export async function createReportFromTemplate(
  syncClient: JournalSyncClient,
  template: ReportTemplate,
  user: CreationUser,
  clientId: string,
): Promise<Record<string, unknown>> {
  const created = buildReportFromTemplate(template, user, clientId, {serialNumber: generateSerialNumber});
  await runJournaledTransaction(syncClient, (tx) => {
    for (const op of created.operations) tx[op.table]![op.operation](op.data);
  });
  return created.record;
}
