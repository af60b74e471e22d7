import {beforeEach, describe, expect, it, vi} from 'vitest';

// The journal stands in: what each acknowledgement asks it to write, and a refused write.
const written: {mutator: {mutatorName: string}; args: Record<string, unknown>}[] = [];
let refuse = false;
vi.mock('../../offline/journal.ts', () => ({
  runJournaledMutation: async (_client: unknown, request: (typeof written)[number]) => {
    if (refuse) throw new Error('offline store full');
    written.push(request);
    return 'queued';
  },
}));
const {acknowledgeNotice} = await import('./acknowledge.ts');

const client = {} as never;
const now = new Date('2026-03-01T12:00:00Z');
const calibration = {kind: 'calibration', reminder: {id: 'm1:2025-03-01', companyId: 'co', instrumentId: 'm1', calibrationDate: '2025-03-01'}} as const;

beforeEach(() => {
  written.length = 0;
  refuse = false;
});

describe('acknowledgeNotice', () => {
  it.each([
    ['qs', {kind: 'qs', notice: {id: 'q1'}}, 'qs_notification_acks', {notificationId: 'q1'}],
    ['calibration', calibration, 'instrument_calibration_notification_acks', {companyId: 'co', instrumentId: 'm1', calibrationDate: '2025-03-01'}],
    [
      'reinspection',
      {kind: 'reinspection', reminder: {id: 'r1:2026-06-10', companyId: 'co', reportId: 'r1', nextInspectionDate: '2026-06-10'}},
      'reinspection_notification_acks',
      {companyId: 'co', reportId: 'r1', nextInspectionDate: '2026-06-10'},
    ],
  ] as const)('writes a %s acknowledgement as a new row of this member', async (_kind, target, table, fields) => {
    expect(await acknowledgeNotice(client, 'u1', target, new Set(), now)).toBe(true);
    expect(written).toHaveLength(1);
    expect(written[0]!.mutator.mutatorName).toMatch(new RegExp(`^${table}\\.insert$`));
    expect(written[0]!.args).toMatchObject({...fields, userId: 'u1', acknowledgedAt: '2026-03-01T12:00:00.000Z'});
    expect(written[0]!.args.id).toEqual(expect.any(String));
  });

  it('writes nothing without a member or for a key already acknowledged', async () => {
    expect(await acknowledgeNotice(client, null, calibration, new Set(), now)).toBe(false);
    expect(await acknowledgeNotice(client, 'u1', calibration, new Set(['m1:2025-03-01']), now)).toBe(false);
    expect(written).toEqual([]);
  });

  it('logs a refused write and reports it unwritten', async () => {
    refuse = true;
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await acknowledgeNotice(client, 'u1', calibration, new Set(), now)).toBe(false);
    expect(log).toHaveBeenCalledWith('[NotificationsDropdown] Error acknowledging calibration notification:', expect.any(Error));
    log.mockRestore();
  });
});
