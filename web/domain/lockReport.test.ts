import {afterEach, describe, expect, it, vi} from 'vitest';
import {
  isIssuedRecordReady,
  issuedContractorOf,
  isSchemeRegistrationComplete,
  LOCK_DEFAULT_MESSAGE,
  lockReport,
  RequiredDetailsError,
  sortRequiredDetailsForReview,
  SYNC_WAIT_MESSAGE,
  SYNC_WAIT_MS,
  UNLOCK_DEFAULT_MESSAGE,
  unlockReport,
  withIssuedContractor,
} from './lockReport.ts';

const LOCKED = {lockReferenceNumber: 'EICR-20260101-AAAAAAAA', completedAt: '2026-01-01T00:00:00.000Z', alreadyLocked: false};
const json = (status: number, body: unknown) => new Response(JSON.stringify(body), {status, headers: {'Content-Type': 'application/json'}});
const requiredDetails = (titles: string[]) =>
  json(422, {
    detail: {code: 'EICR_REQUIRED_DETAILS', message: 'Complete the required EICR details before locking.', issues: titles.map((title) => ({id: title, title}))},
  });

/** A fetch that answers from a queue and records what was sent. */
function server(...answers: (() => Response)[]) {
  const calls: {url: string; init: RequestInit | undefined}[] = [];
  const fetch = async (url: string, init?: RequestInit) => {
    calls.push({url, init});
    const next = answers.shift();
    if (!next) throw new Error('unexpected request');
    return next();
  };
  return {fetch, calls};
}

afterEach(() => {
  vi.useRealTimers();
});

describe('lock and unlock requests', () => {
  it('posts JSON to the base address and answers the result', async () => {
    const {fetch, calls} = server(() => json(200, LOCKED));
    await expect(lockReport(fetch, {reportId: 'r1', reportType: 'MW', skippedEicrDetailIds: []}, undefined, {apiBaseUrl: 'http://api'})).resolves.toEqual(
      LOCKED,
    );
    expect(calls[0]!.url).toBe('http://api/api/reports/lock');
    expect(calls[0]!.init).toMatchObject({method: 'POST', headers: {'Content-Type': 'application/json'}});
    // An empty skip list is not sent.
    expect(JSON.parse(calls[0]!.init!.body as string)).toEqual({reportId: 'r1', reportType: 'MW'});
  });

  it.each([
    ['a text detail', () => json(403, {detail: 'You do not have permission to lock reports.'}), 'You do not have permission to lock reports.'],
    ['a detail with a message', () => json(409, {detail: {message: 'Busy'}}), 'Busy'],
    ['a blank detail', () => json(500, {detail: '  '}), LOCK_DEFAULT_MESSAGE],
    ['a body that is not JSON', () => new Response('<html>', {status: 502}), LOCK_DEFAULT_MESSAGE],
    ['a Minor Works 422 with required details (no retry)', () => requiredDetails(['Date of inspection']), 'Complete the required EICR details before locking.'],
  ])('%s', async (_name, answer, message) => {
    const sync = vi.fn(async () => true);
    const {fetch, calls} = server(answer);
    await expect(lockReport(fetch, {reportId: 'r1', reportType: 'MW'}, sync)).rejects.toThrow(message);
    expect(calls).toHaveLength(1);
    expect(sync).not.toHaveBeenCalled();
  });

  it('unlock answers the cleared fields, or the unlock default', async () => {
    const cleared = {lockReferenceNumber: null, completedAt: null, wasLocked: true};
    await expect(unlockReport(server(() => json(200, cleared)).fetch, {reportId: 'r', reportType: 'EICR'})).resolves.toEqual(cleared);
    await expect(unlockReport(server(() => new Response('x', {status: 500})).fetch, {reportId: 'r', reportType: 'EICR'})).rejects.toThrow(
      UNLOCK_DEFAULT_MESSAGE,
    );
  });
});

describe('an EICR whose server copy lags', () => {
  const eicr = {reportId: 'r1', reportType: 'EICR', skippedEicrDetailIds: ['reviewer']};

  it('waits for the sync step, then locks with the second request', async () => {
    const {fetch, calls} = server(
      () => requiredDetails(['Date of inspection']),
      () => json(200, LOCKED),
    );
    const sync = vi.fn(async () => true);
    await expect(lockReport(fetch, eicr, sync)).resolves.toEqual(LOCKED);
    expect(sync).toHaveBeenCalledTimes(1);
    expect(calls.map((c) => JSON.parse(c.init!.body as string))).toEqual([eicr, eicr]);
  });

  it.each([
    ['answers false', async () => false],
    [
      'fails',
      async () => {
        throw new Error('offline');
      },
    ],
  ])('sends nothing more when the sync step %s', async (_name, sync) => {
    const {fetch, calls} = server(() => requiredDetails(['Date of inspection']));
    await expect(lockReport(fetch, eicr, sync)).rejects.toThrow(SYNC_WAIT_MESSAGE);
    expect(calls).toHaveLength(1);
  });

  it('gives up after 20 s, sends nothing more and leaves no timer behind', async () => {
    vi.useFakeTimers();
    const {fetch, calls} = server(() => requiredDetails(['Date of inspection']));
    const outcome = lockReport(fetch, eicr, () => new Promise<boolean>(() => {})).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(SYNC_WAIT_MS - 1);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe(SYNC_WAIT_MESSAGE);
    expect(calls).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clears the timer when the sync step answers in time', async () => {
    vi.useFakeTimers();
    const {fetch} = server(
      () => requiredDetails(['Date of inspection']),
      () => json(200, LOCKED),
    );
    await expect(lockReport(fetch, eicr, async () => true)).resolves.toEqual(LOCKED);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('names what the saved report still lacks after the second request', async () => {
    const {fetch} = server(
      () => requiredDetails(['Date of inspection']),
      () => requiredDetails(['Date of inspection', 'Test instruments']),
    );
    await expect(lockReport(fetch, eicr, async () => true)).rejects.toThrow(
      'The saved report still needs attention. Review Date of inspection, Test instruments and try Lock again.',
    );
  });

  it('passes on a second required-details answer without titles, and any other failure', async () => {
    const untitled = server(
      () => requiredDetails(['A']),
      () => requiredDetails([]),
    );
    const error = await lockReport(untitled.fetch, eicr, async () => true).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(RequiredDetailsError);
    expect((error as RequiredDetailsError).titles).toEqual([]);
    const refused = server(
      () => requiredDetails(['A']),
      () => json(403, {detail: 'No.'}),
    );
    await expect(lockReport(refused.fetch, eicr, async () => true)).rejects.toThrow('No.');
  });

  it('without a sync step the first answer stands', async () => {
    const {fetch} = server(() => requiredDetails(['Date of inspection']));
    const error = await lockReport(fetch, eicr).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(RequiredDetailsError);
    expect((error as RequiredDetailsError).titles).toEqual(['Date of inspection']);
  });
});

describe('review order and registration', () => {
  it('lists the signature blocks first, then the rest in check order', () => {
    expect(sortRequiredDetailsForReview({}).map((d) => d.id)).toEqual([
      'inspector',
      'reviewer',
      'scheduleSignatory',
      'testedBy',
      'inspectionDate',
      'assessment',
      'nextDate',
      'system',
      'conductors',
      'earthing',
      'bonding',
      'instruments',
    ]);
  });

  it.each([
    [{schemeName: 'NICEIC', registrationNumber: '123'}, true],
    [{schemeName: ' ', registrationNumber: '123'}, false],
    [{schemeName: 'NICEIC', registrationNumber: null}, false],
    [null, false],
  ])('registration %j is complete: %s', (profile, complete) => {
    expect(isSchemeRegistrationComplete(profile)).toBe(complete);
  });
});

describe('the issued record a print after a lock uses', () => {
  const BLOCK = {name: 'Volt Ltd', registrationBody: 'NICEIC'};
  const issued = issuedContractorOf({lockReferenceNumber: 'EIC-1', completedAt: 'now', alreadyLocked: false, contractorDetails: BLOCK});
  const synced = {lockReferenceNumber: 'EIC-1', part1_details: {contractorDetails: {name: 'Synced'}}};

  it.each([
    [
      'the form has the reference but not yet the synchronised block',
      {lockReferenceNumber: 'EIC-1', part1_details: {clientDetails: {name: 'Ann'}}},
      true,
      BLOCK,
    ],
    ['the answer belongs to an earlier lock', {lockReferenceNumber: 'EIC-2'}, false, undefined],
    [
      'an earlier lock, with the synchronised row in',
      {lockReferenceNumber: 'EIC-2', part1_details: {contractorDetails: {name: 'Synced'}}},
      true,
      {name: 'Synced'},
    ],
    ['the record is not locked', {lockReferenceNumber: null, part1_details: {}}, false, undefined],
  ])('%s', (_, report: {lockReferenceNumber: string | null; part1_details?: unknown}, ready, printed) => {
    expect(isIssuedRecordReady(report, issued)).toBe(ready);
    expect((withIssuedContractor(report, issued).part1_details as {contractorDetails?: unknown} | undefined)?.contractorDetails).toEqual(printed);
  });

  it('keeps the rest of part 1, and without an answer waits for the synchronised block', () => {
    expect(withIssuedContractor({lockReferenceNumber: 'EIC-1', part1_details: {clientDetails: {name: 'Ann'}}}, issued).part1_details).toEqual({
      clientDetails: {name: 'Ann'},
      contractorDetails: BLOCK,
    });
    expect(issuedContractorOf({lockReferenceNumber: 'EIC-1', completedAt: 'now', alreadyLocked: true})).toBeNull();
    expect(isIssuedRecordReady({lockReferenceNumber: 'EIC-1'}, null)).toBe(false);
    expect(isIssuedRecordReady(synced, null)).toBe(true);
  });
});
