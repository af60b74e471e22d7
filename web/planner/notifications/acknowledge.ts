import {createId} from '../../base/createId.ts';
import {mutators} from '../../data/mutators.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../offline/journal.ts';
import type {CalibrationReminder, QsNotice, ReinspectionReminder} from '../model/reminders.ts';

export type AcknowledgeTarget =
  | {kind: 'qs'; notice: Pick<QsNotice, 'id'>}
  | {kind: 'calibration'; reminder: Pick<CalibrationReminder, 'id' | 'companyId' | 'instrumentId' | 'calibrationDate'>}
  | {kind: 'reinspection'; reminder: Pick<ReinspectionReminder, 'id' | 'companyId' | 'reportId' | 'nextInspectionDate'>};

const FAILURE_PREFIX: Record<AcknowledgeTarget['kind'], string> = {
  qs: '[NotificationsDropdown] Error acknowledging notification:',
  calibration: '[NotificationsDropdown] Error acknowledging calibration notification:',
  reinspection: '[NotificationsDropdown] Error acknowledging reinspection notification:',
};

/** The key an acknowledgement covers: the notice's id, or "<instrument>:<date>" / "<report>:<date>". */
export const acknowledgementKey = (target: AcknowledgeTarget) => (target.kind === 'qs' ? target.notice.id : target.reminder.id);

/**
 * Stores this member's acknowledgement through the write journal, so that it holds
 * offline and follows them to every device. Nothing is written without a member or
 * for a key they already acknowledged; a failure is logged and the notice stays.
 * Returns whether a row was written.
 */
export async function acknowledgeNotice(
  client: JournalSyncClient,
  userId: string | null | undefined,
  target: AcknowledgeTarget,
  acknowledged: ReadonlySet<string>,
  now: Date = new Date(),
): Promise<boolean> {
  if (!userId || acknowledged.has(acknowledgementKey(target))) return false;
  const common = {id: createId(), userId, acknowledgedAt: now.toISOString()};
  const request =
    target.kind === 'qs'
      ? mutators.qs_notification_acks.insert({...common, notificationId: target.notice.id} as never)
      : target.kind === 'calibration'
        ? mutators.instrument_calibration_notification_acks.insert({
            ...common,
            companyId: target.reminder.companyId,
            instrumentId: target.reminder.instrumentId,
            calibrationDate: target.reminder.calibrationDate,
          } as never)
        : mutators.reinspection_notification_acks.insert({
            ...common,
            companyId: target.reminder.companyId,
            reportId: target.reminder.reportId,
            nextInspectionDate: target.reminder.nextInspectionDate,
          } as never);
  try {
    await runJournaledMutation(client, request);
    return true;
  } catch (error) {
    console.error(FAILURE_PREFIX[target.kind], error);
    return false;
  }
}
