import '../../ui/test-setup.ts';
import {act, renderHook} from '@testing-library/react';
import {useSyncExternalStore} from 'react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {ReportDocument} from '../../offline/rules/savePlanner.ts';

// The local store and the server save are replaced by a small in-memory
// model, so that each test decides when a local write or a server answer
// finishes; the hook's own ordering, gates and statuses are what is tested.
const local = new Map<string, ReportDocument>();
const pending = new Set<string>();
const review = new Set<string>();
let online = true;
const netListeners = new Set<() => void>();
const gates: Array<{report: ReportDocument; release: () => void}> = [];
let holdLocalSaves = false;

const saveReportLocally = vi.fn(async (report: ReportDocument) => {
  if (holdLocalSaves) await new Promise<void>((release) => gates.push({report, release}));
  local.set(String(report.id), report);
  pending.add(String(report.id));
});
const saveReportBaseline = vi.fn(async (_report: ReportDocument) => {});
const requestReportSave = vi.fn(async (_client: unknown, reportId: string) => {
  if (!online) return 'waiting' as const;
  pending.delete(reportId);
  return 'success' as const;
});
const navigate = vi.fn();
const toastError = vi.fn();
const toastInfo = vi.fn();
let role: string | null = 'admin';

vi.mock('../../offline/localReports.ts', () => ({
  saveReportLocally: (...a: [ReportDocument]) => saveReportLocally(...a),
  readLocalReport: (id: string) => local.get(id) ?? null,
  readPendingLocalReport: (id: string) => (pending.has(id) ? (local.get(id) ?? null) : null),
  hasPendingLocalChanges: (id: string) => pending.has(id),
  isLocalCopyCurrent: (r: ReportDocument) => local.get(String(r.id)) === r,
  readReportBaseline: async () => null,
  readSaveMetadata: () => ({}),
  saveReportBaseline: (r: ReportDocument) => saveReportBaseline(r),
}));
vi.mock('../../offline/drafts.ts', () => ({
  getRecoverySnapshot: () => snapshot,
  subscribeRecovery: () => () => {},
  observeRecoveryReport: async () => {},
  RECOVERY_CHANGED: 'offline-report-index-updated',
  RECOVERY_DRAFT_SELECTED_EVENT: 'kelvanor-recovery-draft-selected',
  readRecoveryDraft: (id: string) => (local.has(id) ? {reportId: id, payload: local.get(id), reviewRequired: review.has(id)} : null),
  recoveryBranches: () => [],
  recoveryDraftsNeedingReview: () => [],
  rememberRecoveryOrigin: () => {},
}));
vi.mock('../../offline/journal.ts', () => ({getReportOfflineQueue: async () => [], OFFLINE_MUTATION_QUEUE_UPDATED_EVENT: 'offline-mutation-queue-updated'}));
vi.mock('../../offline/recoveryState.ts', () => ({protectedRecoveryReportIds: () => []}));
vi.mock('../../sync/requestReportSave.ts', () => ({requestReportSave: (...a: [unknown, string]) => requestReportSave(...a)}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({context: {role}})}));
vi.mock('../../platform/router.tsx', () => ({useNavigate: () => navigate}));
vi.mock('../../ui/toast.tsx', () => ({toast: {error: (...a: unknown[]) => toastError(...a), info: (...a: unknown[]) => toastInfo(...a), dismiss: () => {}}}));
vi.mock('../../platform/networkState.ts', () => ({
  useSyncHealth: () =>
    useSyncExternalStore(
      (l) => {
        netListeners.add(l);
        return () => netListeners.delete(l);
      },
      () => online,
    ),
  canUseSyncConnection: (h: boolean) => h,
}));
const snapshot = {ready: true, drafts: new Map(), unsaved: [], extras: []};

// The photo handler the hook offers is captured here, as photo sync would find it.
type PhotoHandler = {
  restore: (id: string, refs: string[]) => Promise<{locallySaved: boolean}>;
  submit: (draft: unknown, uploads: unknown[]) => Promise<{locallySaved: boolean}>;
};
const photoHandlers = new Map<string, PhotoHandler>();
let uploadOriginals: unknown[] = [];
vi.mock('../../offline/rules/offlineOwner.ts', () => ({getOfflineOwner: () => ({userId: 'u1', companyId: 'co1'})}));
vi.mock('../../offline/photoUploadOriginals.ts', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  readPhotoUploadOriginals: async () => uploadOriginals,
}));
vi.mock('../../photos/photoDrafts.ts', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  registerObservationPhotoHandler: (reportId: string, restore: PhotoHandler['restore'], submit: PhotoHandler['submit']) => {
    const handler = {restore, submit};
    photoHandlers.set(reportId, handler);
    return () => {
      if (photoHandlers.get(reportId) === handler) photoHandlers.delete(reportId);
    };
  },
}));

const {useReportPersistence, MUTATION_LOCK_MS} = await import('./useReportPersistence.tsx');
const {recoverStorage, reportStorageFailure} = await import('../../platform/storageHealth.ts');

function setOnline(value: boolean) {
  online = value;
  for (const l of netListeners) l();
}
const existing: ReportDocument = {id: 'r1', clientId: 'c1', status: 'draft', premises: 'Flat 1', lockReferenceNumber: null, completedAt: null};
const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });

beforeEach(() => {
  local.clear();
  pending.clear();
  review.clear();
  gates.length = 0;
  holdLocalSaves = false;
  online = true;
  role = 'admin';
  saveReportLocally.mockClear();
  saveReportBaseline.mockClear();
  localStorage.clear();
  requestReportSave.mockClear();
  navigate.mockClear();
  toastError.mockClear();
  toastInfo.mockClear();
  photoHandlers.clear();
  uploadOriginals = [];
});
afterEach(() => vi.useRealTimers());

describe('useReportPersistence', () => {
  it('saves a new record only once a client is chosen: one first save with a fresh id, then the redirect with the record', async () => {
    const fresh: ReportDocument = {id: '', clientId: null, premises: ''};
    const {result} = renderHook(() => useReportPersistence({id: null, initialData: fresh, redirectPath: (id) => `/eicr/${id}`}));
    await flush();
    act(() => result.current.setFormState((r) => ({...r, premises: 'Flat 2'})));
    await flush();
    expect(saveReportLocally).not.toHaveBeenCalled();

    holdLocalSaves = true;
    act(() => result.current.setFormState((r) => ({...r, clientId: 'c9'})));
    await flush();
    expect(gates).toHaveLength(1);
    const newId = String(gates[0]!.report.id);
    expect(newId).toMatch(/^[A-Za-z0-9_-]{21}$/);
    // Typing while the first save runs: saved again with the latest record before the redirect.
    act(() => result.current.setFormState((r) => ({...r, premises: 'Flat 2a'})));
    holdLocalSaves = false;
    await act(async () => gates[0]!.release());
    await flush();
    await flush();
    expect(saveReportLocally).toHaveBeenCalledTimes(2);
    expect(saveReportLocally.mock.calls[1]![0]).toMatchObject({id: newId, premises: 'Flat 2a', clientId: 'c9'});
    expect(saveReportLocally.mock.calls.every((c) => (c as unknown[])[1] && ((c as unknown[])[1] as {isFirstSave?: boolean}).isFirstSave)).toBe(true);
    expect(navigate).toHaveBeenCalledTimes(1);
    expect(navigate).toHaveBeenCalledWith(`/eicr/${newId}`, {
      replace: true,
      state: {initialReportData: expect.objectContaining({id: newId, premises: 'Flat 2a'})},
    });
    expect(result.current.syncStatus).toBe('saved');
  });

  it('never lets an older local save that finishes last reach the server', async () => {
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: existing}));
    await flush();
    holdLocalSaves = true;
    const a = {...existing, premises: 'A'};
    const b = {...existing, premises: 'B'};
    let first!: Promise<{locallySaved: boolean}>;
    let second!: Promise<{locallySaved: boolean}>;
    act(() => {
      first = result.current.triggerSave(a);
      second = result.current.triggerSave(b);
    });
    await flush();
    // B's local write lands first, then A's finishes late.
    await act(async () => gates[1]!.release());
    await act(async () => expect(await second).toEqual({locallySaved: true}));
    await act(async () => gates[0]!.release());
    await act(async () => expect(await first).toEqual({locallySaved: true}));
    await flush();
    expect(requestReportSave).toHaveBeenCalledTimes(1);
    expect(requestReportSave.mock.calls[0]![1]).toBe('r1');
  });

  it('lets office staff change job details and drops a technical change with the read-only notice', async () => {
    role = 'office_staff';
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: existing}));
    await flush();
    act(() => result.current.setFormState((r) => ({...r, status: 'in_progress'})));
    expect(result.current.formState).toMatchObject({status: 'in_progress'});
    await act(async () => expect(await result.current.triggerSave(result.current.formState!)).toEqual({locallySaved: true}));
    act(() => result.current.setFormState((r) => ({...r, premises: 'Changed'})));
    expect(result.current.formState).toMatchObject({premises: 'Flat 1'});
    expect(toastInfo).toHaveBeenCalledWith('Technical content is read-only', expect.anything());
    // Server copies are still adopted.
    act(() => result.current.reconcileServerState((r) => ({...r, premises: 'From server'})));
    expect(result.current.formState).toMatchObject({premises: 'From server'});
  });

  it('keeps applied lock fields against a late update from the older copy until the row agrees', async () => {
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: existing}));
    await flush();
    const preLock = result.current.formState!;
    act(() => result.current.applyAuthoritativeFields({lockReferenceNumber: 'LK-1', completedAt: '2026-12-01'}));
    act(() => result.current.setFormState({...preLock, premises: 'Late'}));
    expect(result.current.formState).toMatchObject({premises: 'Late', lockReferenceNumber: 'LK-1', completedAt: '2026-12-01'});
    act(() => result.current.reconcileAuthoritativeFields({lockReferenceNumber: null, completedAt: null}));
    expect(result.current.formState).toMatchObject({lockReferenceNumber: 'LK-1'});
    act(() => result.current.reconcileAuthoritativeFields({lockReferenceNumber: 'LK-1', completedAt: '2026-12-01'}));
    // Confirmed: an unlock seen on the row is adopted now.
    act(() => result.current.reconcileAuthoritativeFields({lockReferenceNumber: null, completedAt: null}));
    expect(result.current.formState).toMatchObject({lockReferenceNumber: null, completedAt: null});
  });

  it('holds the mutation lock for 7 s from the last call', async () => {
    vi.useFakeTimers();
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: existing}));
    act(() => result.current.setMutationLock());
    expect(result.current.persistenceStatus.isLocked).toBe(true);
    act(() => vi.advanceTimersByTime(MUTATION_LOCK_MS - 1000));
    act(() => result.current.setMutationLock());
    act(() => vi.advanceTimersByTime(MUTATION_LOCK_MS - 1));
    expect(result.current.persistenceStatus.isLocked).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.persistenceStatus.isLocked).toBe(false);
  });

  it('keeps an offline change in the local draft and saves it when the connection returns', async () => {
    online = false;
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: existing}));
    await flush();
    const edited = {...existing, premises: 'Offline edit'};
    act(() => result.current.setFormState(edited));
    await act(async () => expect(await result.current.triggerSave(result.current.formState!)).toEqual({locallySaved: true}));
    expect(result.current.syncStatus).toBe('offline');
    expect(requestReportSave).not.toHaveBeenCalled();
    expect(local.get('r1')).toMatchObject({premises: 'Offline edit'});
    act(() => setOnline(true));
    await flush();
    await flush();
    expect(requestReportSave).toHaveBeenCalledTimes(1);
    expect(result.current.syncStatus).toBe('saved');
    expect(result.current.persistenceStatus.hasPendingWrites).toBe(false);
  });

  it('keeps what is typed while storage is paused in the form and the local draft, sends none of it, and saves it once storage answers', async () => {
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: existing}));
    await flush();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    act(() => reportStorageFailure(new DOMException('full', 'QuotaExceededError'), 'draft', 'commit latest draft'));
    for (const premises of ['Flat 1a', 'Flat 1a rear']) {
      act(() => result.current.setFormState((r) => ({...r, premises})));
      await act(async () => expect(await result.current.triggerSave(result.current.formState!)).toEqual({locallySaved: false}));
    }
    expect(result.current.formState).toMatchObject({premises: 'Flat 1a rear'});
    expect(local.get('r1')).toMatchObject({premises: 'Flat 1a rear'});
    expect(requestReportSave).not.toHaveBeenCalled();
    expect(result.current.syncStatus).toBe('error');
    expect(result.current.persistenceStatus.hasPendingWrites).toBe(true);

    await act(async () => expect(await recoverStorage()).toBe(true));
    await flush();
    await flush();
    expect(requestReportSave).toHaveBeenCalledTimes(1);
    expect(result.current.syncStatus).toBe('saved');
    vi.mocked(console.error).mockRestore();
  });

  it('refuses edits and saves while recovery review is pending, and reports the report locked', async () => {
    local.set('r1', existing);
    review.add('r1');
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: existing}));
    await flush();
    act(() => result.current.setFormState((r) => ({...r, premises: 'No'})));
    expect(result.current.formState).toMatchObject({premises: 'Flat 1'});
    await act(async () => expect(await result.current.triggerSave({...existing, premises: 'No'})).toEqual({locallySaved: false}));
    expect(result.current.persistenceStatus.isLocked).toBe(true);
  });

  it('replaces the form with a recovery draft selected elsewhere', async () => {
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: existing}));
    await flush();
    const payload = {...existing, premises: 'From draft'};
    act(() => {
      globalThis.dispatchEvent(new CustomEvent('kelvanor-recovery-draft-selected', {detail: {reportId: 'r1', payload, baseline: existing}}));
    });
    expect(result.current.formState).toBe(payload);
  });
});

describe('work handed to manual recovery', () => {
  it('starts the open editor again from the server copy, once, and plans later edits against it', async () => {
    const typedOffline = {...existing, premises: 'Typed offline'};
    local.set('r1', typedOffline);
    pending.add('r1');
    const {result, rerender} = renderHook((props: {initialData: ReportDocument}) => useReportPersistence({id: 'r1', ...props}), {
      initialProps: {initialData: existing},
    });
    await flush();
    expect(result.current.formState).toBe(typedOffline);

    // The backup is confirmed: the local work leaves active sync and the marker names the backup.
    local.delete('r1');
    pending.delete('r1');
    localStorage.setItem(`kelvanor-recovery-retired:${JSON.stringify(['u1', 'co1', 'r1'])}`, 'checksum-1');
    const server = {...existing, premises: 'Server copy'};
    rerender({initialData: server});
    await flush();
    expect(result.current.formState).toBe(server);
    expect(saveReportBaseline).toHaveBeenCalledWith(server);
    expect(result.current.syncStatus).toBe('saved');

    const edited = {...server, premises: 'Edited after'};
    await act(async () => {
      result.current.setFormState(edited);
      await result.current.triggerSave(edited);
    });
    expect(saveReportLocally).toHaveBeenLastCalledWith(edited, expect.anything(), server, server);
    // The same marker is not handled twice: a settled queue later keeps the new edit.
    local.delete('r1');
    pending.delete('r1');
    act(() => void globalThis.dispatchEvent(new Event('offline-mutation-queue-updated')));
    await flush();
    expect(result.current.formState).toBe(edited);
    expect(saveReportBaseline).toHaveBeenCalledTimes(1);
  });
});

describe('the open editor and saved photos', () => {
  const observation = {
    id: 'o1',
    reportId: 'r1',
    itemNo: '1',
    order: '1',
    linkedItemRef: 'manual',
    observationText: 'Loose socket',
    code: 'C3',
    locationReference: 'Kitchen',
    photos: ['/api/assets/observation/k0'],
  };
  const withObservation = (changes: object = {}, report: object = {}): ReportDocument =>
    ({...existing, ...report, observations: [{...observation, ...changes}]}) as ReportDocument;
  const draft = (value: object) => ({
    id: 'd1',
    owner: {userId: 'u1', companyId: 'co1'},
    reportId: 'r1',
    isNew: false,
    base: observation,
    value: {...observation, ...value},
    localIds: ['p1'],
    replacements: [],
    updated: 1,
    submitted: true,
  });
  const photosIn = (report: ReportDocument | null) => (report?.observations?.[0] as {photos?: string[]} | undefined)?.photos;

  it('puts confirmed uploads in place of their local references once the store is ready', async () => {
    uploadOriginals = [{observationId: 'o1', localId: 'p0', url: '/api/assets/observation/k9'}];
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: withObservation({photos: ['local:p0']})}));
    await flush();
    expect(photosIn(result.current.formState)).toEqual(['/api/assets/observation/k9']);
  });

  it('applies a submitted photo draft to the form itself, keeping what the form changed meanwhile, and saves it', async () => {
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: withObservation()}));
    await flush();
    act(() => void result.current.setFormState(withObservation({observationText: 'Changed in this window'})));
    const handler = photoHandlers.get('r1');
    expect(handler).toBeDefined();
    let answer: {locallySaved: boolean} | undefined;
    await act(async () => {
      answer = await handler!.submit(draft({photos: [...observation.photos, 'local:p1']}), []);
    });
    expect(answer).toEqual({locallySaved: true});
    const form = result.current.formState!;
    expect(form.observations![0]).toMatchObject({observationText: 'Changed in this window', photos: ['/api/assets/observation/k0', 'local:p1']});
    expect(saveReportLocally.mock.lastCall?.[0]).toBe(form);
    // A draft the form already holds changes nothing and counts as applied.
    saveReportLocally.mockClear();
    await act(async () => {
      answer = await handler!.submit(draft({photos: [...observation.photos, 'local:p1']}), []);
    });
    expect(answer).toEqual({locallySaved: true});
    expect(saveReportLocally).not.toHaveBeenCalled();
  });

  it('restores lost photos onto the observation once, and refuses an observation the report lacks', async () => {
    const {result} = renderHook(() => useReportPersistence({id: 'r1', initialData: withObservation()}));
    await flush();
    const handler = photoHandlers.get('r1')!;
    const answers: Array<{locallySaved: boolean}> = [];
    await act(async () => {
      answers.push(await handler.restore('o1', ['local:p2', '/api/assets/observation/k0']));
      answers.push(await handler.restore('gone', ['local:p3']));
    });
    expect(answers).toEqual([{locallySaved: true}, {locallySaved: false}]);
    expect(photosIn(result.current.formState)).toEqual(['/api/assets/observation/k0', 'local:p2']);
  });

  it('refuses photo changes on a locked report and for a read-only editor, and leaves the handler when it closes', async () => {
    const cases: Array<{report: object; who: string}> = [
      {report: {lockReferenceNumber: 'L-1'}, who: 'admin'},
      {report: {}, who: 'office_staff'},
    ];
    for (const {report, who} of cases) {
      role = who;
      const {result, unmount} = renderHook(() => useReportPersistence({id: 'r1', initialData: withObservation({}, report)}));
      await flush();
      const before = result.current.formState;
      const handler = photoHandlers.get('r1')!;
      let answers: Array<{locallySaved: boolean}> = [];
      await act(async () => {
        answers = [await handler.restore('o1', ['local:p2']), await handler.submit(draft({photos: ['local:p1']}), [])];
      });
      expect(answers).toEqual([{locallySaved: false}, {locallySaved: false}]);
      expect(result.current.formState).toBe(before);
      unmount();
      expect(photoHandlers.has('r1')).toBe(false);
    }
  });
});
