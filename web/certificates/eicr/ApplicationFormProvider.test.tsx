import '../../ui/test-setup.ts';
import {act, render, renderHook, screen} from '@testing-library/react';
import {useState, type ReactNode} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../offline/merge.ts';
import {useCertificateContext} from '../kit/CertificateContext.tsx';

// Persistence is replaced by a plain state holder that records saves; the
// provider's own rules (the one change path, the board operations) are tested.
const saves: Array<{report: PlainObject; metadata?: PlainObject}> = [];
const mutationLocks = vi.fn();
let gateOpen = true;
let role: string | null = 'admin';
vi.mock('../persistence/useReportPersistence.tsx', () => ({
  useReportPersistence: (o: {initialData: PlainObject | null}) => {
    const [formState, set] = useState(o.initialData);
    return {
      formState,
      setFormState: (next: PlainObject) => (gateOpen ? (set(next), next) : null),
      reconcileServerState: (next: PlainObject) => (set(next), next),
      triggerSave: async (report: PlainObject, metadata?: PlainObject) => (saves.push({report, metadata}), {locallySaved: true}),
      dirtyPathsRef: {current: new Set<string>()},
      persistenceStatus: {isDirty: false, isFlushing: false, isLocked: false, hasPendingWrites: false, isSyncing: false},
      applyAuthoritativeFields: () => {},
      reconcileAuthoritativeFields: () => {},
      setMutationLock: () => mutationLocks(),
      isInitialized: true,
      syncStatus: 'idle',
    };
  },
}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role}})}));
vi.mock('../../app/networkState.ts', () => ({useIsSyncSafe: () => true}));
vi.mock('../../app/sync/useSyncQuery.ts', () => ({useSyncQuery: (_q: unknown, o: {enabled?: boolean}) => [o?.enabled === undefined ? undefined : [], {type: 'unknown'}], DETAIL_QUERY_OPTIONS: {ttl: '30s'}, LIST_QUERY_OPTIONS: {ttl: '10m'}}));
const requestReportSave = vi.fn(async () => 'success');
vi.mock('../../app/sync/requestReportSave.ts', () => ({requestReportSave: (...a: unknown[]) => requestReportSave(...(a as []))}));
vi.mock('../../app/sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn(), info: vi.fn(), dismiss: vi.fn()}}));

const {ApplicationFormProvider, EICRContextAdapter, applySharedPatch, collapseAdditionalNotes, isUpdateAllowed, preparePart6Details, useApplicationForm, APPLICATION_FORM_MISSING, REQUIRED_DETAILS_BEFORE_LOCK} = await import('./ApplicationFormProvider.tsx');

const existing = {
  id: 'r1', clientId: 'c1', siteAddress: '1 High St', certificateRevision: 'AM4', lockReferenceNumber: null, status: 'draft',
  part1_details: {clientName: 'Ann', nested: {a: 1}}, part2_details: {purpose: 'x'},
  boards: [{id: 'b1', designation: 'DB-01', order: 1, circuits: [{id: 'c1'}], circuit_tests: []}],
};
const wrapper = (report: PlainObject | null, reportId: string | null = 'r1') =>
  function Wrapper({children}: {children?: ReactNode}) {
    return (
      <ApplicationFormProvider reportId={reportId} initialReport={report as never}>
        {children}
      </ApplicationFormProvider>
    );
  };

beforeEach(() => {
  saves.length = 0;
  mutationLocks.mockClear();
  gateOpen = true;
  role = 'admin';
});

describe('applySharedPatch and isUpdateAllowed', () => {
  it('shares untouched branches and gives back the same report for a map that changes nothing', () => {
    const next = applySharedPatch(existing, {'part1_details.clientName': 'Bob'});
    expect(next).not.toBe(existing);
    expect(next.part1_details).toEqual({clientName: 'Bob', nested: {a: 1}});
    expect(next.part1_details.nested).toBe(existing.part1_details.nested);
    expect(next.part2_details).toBe(existing.part2_details);
    expect(applySharedPatch(existing, {'part1_details.clientName': 'Ann', status: 'draft'})).toBe(existing);
  });

  it.each([
    ['a technical change on an open report', {}, {'part2_details.purpose': 'y'}, 'qs', undefined, true],
    ['another revision', {}, {certificateRevision: 'AM3'}, 'admin', undefined, false],
    ['a job field on a locked report by the office', {lockReferenceNumber: 'L1'}, {status: 'done'}, 'office_staff', undefined, true],
    ['a job field on a locked report by an employee', {lockReferenceNumber: 'L1'}, {status: 'done'}, 'employee', undefined, false],
    ['a technical field on a locked report', {lockReferenceNumber: 'L1'}, {'part2_details.purpose': 'y'}, 'admin', undefined, false],
    ['a job field with a deletion on a locked report', {lockReferenceNumber: 'L1'}, {status: 'done'}, 'admin', {deletedBoardIds: ['b1']}, false],
  ])('%s', (_name, over, changes, who, metadata, allowed) => {
    expect(isUpdateAllowed({...existing, ...over}, changes, who, metadata as never)).toBe(allowed);
  });
});

describe('additional notes for the locked certificate', () => {
  it.each([
    [{generalAdditionalNotes: 'General', additionalNotes: 'Old'}, 'General'],
    [{generalAdditionalNotes: '', additionalNotes: 'Old'}, 'Old'],
    [null, ''],
  ])('%j collapses to %j', (part6, notes) => {
    expect(collapseAdditionalNotes(part6)).toMatchObject({additionalNotesMode: 'general', generalAdditionalNotes: notes, additionalNotes: notes});
  });
  it('prints the materials checklist only while unlocked', () => {
    const part6 = {materialsChecklist: ['a'], additionalNotes: 'x'};
    expect(preparePart6Details(part6, false)).toEqual(part6);
    expect(preparePart6Details(part6, true)).toMatchObject({materialsChecklist: [], generalAdditionalNotes: 'x'});
  });
});

describe('ApplicationFormProvider', () => {
  it('refuses to prepare a lock while required details are missing', async () => {
    const {result} = renderHook(() => useApplicationForm(), {wrapper: wrapper(existing)});
    await expect(result.current.prepareForLock()).rejects.toThrow(REQUIRED_DETAILS_BEFORE_LOCK);
    expect(saves).toHaveLength(0);
  });

  it('prepares a lock: notes collapsed and saved locally, then the sync step asks for an immediate server save', async () => {
    const {getMissingEicrRequiredDetails} = await import('../core/officeRules.ts');
    const skipped = getMissingEicrRequiredDetails(existing).map((d) => d.id);
    const {result} = renderHook(() => useApplicationForm(), {wrapper: wrapper({...existing, part6_details: {additionalNotes: 'Old'}})});
    let step!: (() => Promise<boolean>) | void;
    await act(async () => {
      step = await result.current.prepareForLock(skipped);
    });
    expect(saves.at(-1)!.report.part6_details).toMatchObject({additionalNotesMode: 'general', generalAdditionalNotes: 'Old'});
    await expect(step!()).resolves.toBe(true);
    expect(requestReportSave).toHaveBeenLastCalledWith(expect.anything(), 'r1', {immediate: true});
    requestReportSave.mockResolvedValueOnce('waiting');
    await expect(step!()).resolves.toBe(false);
  });

  it('throws outside the provider', () => {
    expect(() => renderHook(() => useApplicationForm())).toThrow(APPLICATION_FORM_MISSING);
  });

  it('writes dotted paths through one change path and saves the new report; a refused change saves nothing', async () => {
    const {result} = renderHook(() => useApplicationForm(), {wrapper: wrapper(existing)});
    await act(async () => expect(await result.current.updateReport({'part1_details.clientName': 'Bob'})).toEqual({locallySaved: true}));
    expect(result.current.report?.part1_details).toMatchObject({clientName: 'Bob'});
    expect(saves).toHaveLength(1);
    expect(saves[0]!.report).toBe(result.current.report);
    await act(async () => expect(await result.current.updateReport({'part1_details.clientName': 'Bob'})).toEqual({locallySaved: false}));
    // Unchanged, but the observation draft asked for a save anyway.
    await act(async () => expect(await result.current.updateReport({}, {saveObservationDraft: true})).toEqual({locallySaved: true}));
    expect(saves).toHaveLength(2);
    gateOpen = false;
    await act(async () => expect(await result.current.updateReport({'part2_details.purpose': 'z'})).toEqual({locallySaved: false}));
    expect(saves).toHaveLength(2);
  });

  it('adds boards numbered DB-02 on and deletes one under the mutation lock with its id in the save', async () => {
    const {result} = renderHook(() => useApplicationForm(), {wrapper: wrapper(existing)});
    expect(result.current.activeBoardId).toBe('b1');
    act(() => result.current.addNewBoard());
    const added = result.current.report!.boards!.at(-1) as PlainObject;
    expect(added).toMatchObject({designation: 'DB-02', order: 2, phaseConfiguration: '1', reportId: 'r1', circuits: [], circuit_tests: []});
    expect(result.current.activeBoardId).toBe(added.id);
    await act(async () => {
      await result.current.deleteBoard('b1');
    });
    expect(mutationLocks).toHaveBeenCalledTimes(1);
    expect(result.current.report!.boards!.map((b) => (b as PlainObject).id)).toEqual([added.id]);
    expect(saves.at(-1)!.metadata).toEqual({deletedBoardIds: ['b1']});
  });

  it('starts a new report from the factory, pristine until a client and an address are set, and feeds the field kit', async () => {
    function Probe() {
      const ctx = useCertificateContext();
      return <p data-testid="probe">{`${ctx.isPristine}:${String((ctx.report as PlainObject | null)?.companyId)}`}</p>;
    }
    const Wrapper = wrapper(null, null);
    render(
      <Wrapper>
        <EICRContextAdapter>
          <Probe />
        </EICRContextAdapter>
      </Wrapper>,
    );
    expect(screen.getByTestId('probe').textContent).toBe('true:co1');
  });
});
