import '../../ui/test-setup.ts';
import {act, render, renderHook, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState, type ReactNode} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../base/merge.ts';
import {useCertificateContext} from '../kit/CertificateContext.tsx';
import {useCertificateField, useCertificateReport} from '../kit/useCertificateField.tsx';

// Persistence is replaced by a plain state holder that records saves; the
// provider's own rules (the one change path, the board operations) are tested.
const saves: Array<{report: PlainObject; metadata?: PlainObject}> = [];
const dirty = new Set<string>();
const mutationLocks = vi.fn();
let gateOpen = true;
let locked = false;
let role: string | null = 'admin';
vi.mock('../persistence/useReportPersistence.tsx', () => ({
  useReportPersistence: (o: {initialData: PlainObject | null}) => {
    const [formState, set] = useState(o.initialData);
    return {
      formState,
      setFormState: (next: PlainObject) => (gateOpen ? (set(next), next) : null),
      reconcileServerState: (next: PlainObject | ((c: PlainObject) => PlainObject)) => set(next as never),
      triggerSave: async (report: PlainObject, metadata?: PlainObject) => (saves.push({report, metadata}), {locallySaved: true}),
      dirtyPathsRef: {current: dirty},
      persistenceStatus: {isDirty: false, isFlushing: false, isLocked: locked, hasPendingWrites: false, isSyncing: false},
      applyAuthoritativeFields: () => {},
      reconcileAuthoritativeFields: () => {},
      setMutationLock: () => mutationLocks(),
      isInitialized: true,
      syncStatus: 'idle',
    };
  },
}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role}})}));
vi.mock('../../platform/networkState.ts', () => ({useIsSyncSafe: () => true}));
vi.mock('../../sync/useSyncQuery.ts', () => ({
  useSyncQuery: (_q: unknown, o: {enabled?: boolean}) => [o?.enabled === undefined ? undefined : [], {type: 'unknown'}],
  DETAIL_QUERY_OPTIONS: {ttl: '30s'},
  LIST_QUERY_OPTIONS: {ttl: '10m'},
}));
const requestReportSave = vi.fn(async () => 'success');
vi.mock('../../sync/requestReportSave.ts', () => ({requestReportSave: (...a: unknown[]) => requestReportSave(...(a as []))}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
// What the device holds of the report: whether its copy is the form's, input
// still on its way to the disk, unacknowledged writes and journal entries.
const device = {copyCurrent: false, unsaved: false, pending: false, queue: [] as unknown[], listeners: new Set<() => void>()};
vi.mock('../../offline/localReports.ts', async (original) => ({
  ...(await original<object>()),
  isLocalCopyCurrent: () => device.copyCurrent,
  hasPendingLocalChanges: () => device.pending,
}));
vi.mock('../../offline/drafts.ts', async (original) => ({
  ...(await original<object>()),
  getRecoverySnapshot: () => ({ready: true, drafts: new Map(), unsaved: device.unsaved ? [{reportId: 'r1'}] : [], extras: []}),
  subscribeRecovery: (listener: () => void) => (device.listeners.add(listener), () => device.listeners.delete(listener)),
}));
vi.mock('../../offline/journal.ts', async (original) => ({...(await original<object>()), getReportOfflineQueue: async () => device.queue}));
vi.mock('../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn(), info: vi.fn(), dismiss: vi.fn()}}));

const {
  ApplicationFormProvider,
  EICRContextAdapter,
  withUploadedPhoto,
  applySharedPatch,
  collapseAdditionalNotes,
  isUpdateAllowed,
  preparePart6Details,
  useApplicationForm,
  useApplicationFormActions,
  useApplicationFormSelector,
  APPLICATION_FORM_MISSING,
  REQUIRED_DETAILS_BEFORE_LOCK,
} = await import('./ApplicationFormProvider.tsx');
const {Part2PurposeSection, Part3ConditionSection} = await import('./DetailsParts.tsx');

const existing = {
  id: 'r1',
  clientId: 'c1',
  siteAddress: '1 High St',
  certificateRevision: 'AM4',
  lockReferenceNumber: null,
  status: 'draft',
  part1_details: {clientName: 'Ann', nested: {a: 1}},
  part2_details: {purpose: 'x'},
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
  Object.assign(device, {copyCurrent: false, unsaved: false, pending: false, queue: []});
  dirty.clear();
  device.listeners.clear();
  requestReportSave.mockReset();
  requestReportSave.mockResolvedValue('success');
  saves.length = 0;
  mutationLocks.mockClear();
  gateOpen = true;
  locked = false;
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

describe('withUploadedPhoto', () => {
  const report = {
    observations: [
      {id: 'o1', photos: ['local:1', 'https://x/2']},
      {id: 'o2', photos: ['local:1']},
    ],
  };
  it('swaps the reference in that observation only, and keeps the report when nothing matches', () => {
    const next = withUploadedPhoto(report, 'o1', 'local:1', 'https://x/1');
    expect(next.observations).toEqual([
      {id: 'o1', photos: ['https://x/1', 'https://x/2']},
      {id: 'o2', photos: ['local:1']},
    ]);
    expect(next.observations[1]).toBe(report.observations[1]);
    expect(withUploadedPhoto(report, 'o1', 'local:9', 'https://x/9')).toBe(report);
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

  describe('preparing a lock', () => {
    const prepare = async (report: PlainObject) => {
      const {getMissingEicrRequiredDetails} = await import('../../domain/officeRules.ts');
      const skipped = getMissingEicrRequiredDetails(report).map((d) => d.id);
      const {result} = renderHook(() => useApplicationForm(), {wrapper: wrapper(report)});
      let step!: () => Promise<boolean>;
      await act(async () => {
        step = (await result.current.prepareForLock(skipped)) as () => Promise<boolean>;
      });
      return step;
    };
    const collapsed = {additionalNotesMode: 'general', generalAdditionalNotes: 'Old', additionalNotes: 'Old'};

    it.each([
      ['the device copy is the form', true],
      // The form took the server's values (an unlock, a newer server copy) and holds no edit.
      ['the form differs from the device copy only by server values', false],
    ])('with everything saved and synced (%s), saves nothing, forces no sync and lets the lock go at once', async (_name, copyCurrent) => {
      device.copyCurrent = copyCurrent;
      const step = await prepare({...existing, part6_details: collapsed});
      await expect(step()).resolves.toBe(true);
      expect(saves).toHaveLength(0);
      expect(requestReportSave).not.toHaveBeenCalled();
    });

    it.each([
      ['notes not yet collapsed', {additionalNotes: 'Old'}, true],
      ['an edit the device copy lacks', collapsed, false],
    ])('with %s, saves the report and lets the lock go only once the journal holds nothing for it', async (_name, part6, copyCurrent) => {
      device.copyCurrent = copyCurrent;
      dirty.add('part1_details');
      device.unsaved = true;
      device.pending = true;
      device.queue = [{id: 'q1'}];
      const step = await prepare({...existing, part6_details: part6});
      expect(saves).toHaveLength(1);
      expect(saves[0]!.report.part6_details).toMatchObject(collapsed);
      let sent: ((answer: 'success') => void) | undefined;
      requestReportSave.mockImplementationOnce(() => new Promise((resolve) => (sent = resolve)));
      let answer: boolean | undefined;
      const waiting = step().then((ok) => (answer = ok));
      // The input is still on its way to the disk: no server save yet.
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(requestReportSave).not.toHaveBeenCalled();
      device.unsaved = false;
      for (const listener of device.listeners) listener();
      await vi.waitFor(() => expect(requestReportSave).toHaveBeenCalledWith(expect.anything(), 'r1', {immediate: true}));
      expect(answer).toBeUndefined();
      device.pending = false;
      device.queue = [];
      sent!('success');
      await waiting;
      expect(answer).toBe(true);
      expect(requestReportSave).toHaveBeenCalledTimes(1);
    });

    it.each([
      ['the save runner is still waiting', 'waiting', []],
      ['the journal still holds an entry of the report', 'success', [{id: 'q1'}]],
    ])('keeps the lock back when %s', async (_name, reply, queue) => {
      device.copyCurrent = true;
      device.pending = true;
      const step = await prepare({...existing, part6_details: collapsed});
      requestReportSave.mockImplementationOnce(async () => {
        device.pending = false;
        device.queue = queue;
        return reply;
      });
      await expect(step()).resolves.toBe(false);
      expect(saves).toHaveLength(0);
    });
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

  it('duplicates a board and circuit rows, and refuses both on a locked report', async () => {
    const {toast} = await import('../../ui/toast.tsx');
    const {result} = renderHook(() => useApplicationForm(), {wrapper: wrapper(existing)});
    act(() => result.current.duplicateCircuitRow([0], 'b1'));
    expect((result.current.report!.boards![0] as {circuits: unknown[]}).circuits).toHaveLength(2);
    expect(toast.success).toHaveBeenLastCalledWith('1 row duplicated.');
    act(() => result.current.duplicateBoard('b1'));
    expect(result.current.report!.boards).toHaveLength(2);
    const copy = result.current.report!.boards![1] as {id: string; circuits: Array<{id: string}>};
    expect(result.current.activeBoardId).toBe(copy.id);
    expect(copy.circuits).toHaveLength(2);
    expect(copy.circuits.map((c) => c.id)).not.toContain('c1');
    act(() => result.current.duplicateBoard('nope'));
    expect(toast.error).toHaveBeenLastCalledWith('Could not find the distribution board to duplicate.');

    const lockedView = renderHook(() => useApplicationForm(), {wrapper: wrapper({...existing, lockReferenceNumber: 'L1'})});
    act(() => lockedView.result.current.duplicateBoard('b1'));
    act(() => lockedView.result.current.duplicateCircuitRow([0], 'b1'));
    expect(lockedView.result.current.report!.boards).toHaveLength(1);
    expect((lockedView.result.current.report!.boards![0] as {circuits: unknown[]}).circuits).toHaveLength(1);
  });

  it('saves, edits and deletes a manual observation with the save metadata each needs; refused when locked', async () => {
    const {result} = renderHook(() => useApplicationForm(), {wrapper: wrapper({...existing, observations: [], part5_summary: null})});
    let saved!: {locallySaved: boolean; observationId: string | null};
    await act(async () => {
      saved = await result.current.saveObservation({observationText: 'Loose lid', code: 'C2', linkedItemRef: 'manual', photos: []});
    });
    expect(saved.locallySaved).toBe(true);
    expect(saved.observationId).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(result.current.report!.observations).toEqual([expect.objectContaining({id: saved.observationId, observationText: 'Loose lid', code: 'C2'})]);
    expect(saves.at(-1)!.metadata).toEqual({saveObservationDraft: true});
    await act(async () => {
      await result.current.updateObservation(saved.observationId!, {code: 'C1'});
    });
    expect(result.current.report!.observations![0]).toMatchObject({code: 'C1'});
    await act(async () => {
      expect(await result.current.deleteObservation('absent')).toEqual({locallySaved: false});
      await result.current.deleteObservation(saved.observationId!);
    });
    expect(result.current.report!.observations).toEqual([]);
    expect(saves.at(-1)!.metadata).toEqual({deletedObservationIds: [saved.observationId]});

    const lockedView = renderHook(() => useApplicationForm(), {wrapper: wrapper({...existing, lockReferenceNumber: 'L1', observations: []})});
    await act(async () => {
      expect(await lockedView.result.current.saveObservation({observationText: 'x'})).toEqual({locallySaved: false, observationId: null});
    });
  });

  it('applies an uploaded photo event to the open form', () => {
    const {result} = renderHook(() => useApplicationForm(), {wrapper: wrapper({...existing, observations: [{id: 'o1', photos: ['local:a']}]})});
    act(() => {
      globalThis.dispatchEvent(new CustomEvent('photo-uploaded', {detail: {observationId: 'o1', oldUrl: 'local:a', newUrl: 'https://cdn/a.jpg'}}));
    });
    expect(result.current.report!.observations).toEqual([{id: 'o1', photos: ['https://cdn/a.jpg']}]);
  });

  it('adopts a newer server copy only while persistence is not locked (a board deletion in flight)', () => {
    function Host({report}: {report: PlainObject}) {
      return (
        <ApplicationFormProvider reportId="r1" initialReport={report as never}>
          <Probe />
        </ApplicationFormProvider>
      );
    }
    function Probe() {
      return <p data-testid="boards">{useApplicationForm().report!.boards!.length}</p>;
    }
    const view = render(<Host report={existing} />);
    locked = true;
    view.rerender(<Host report={{...existing, boards: [...existing.boards, {id: 'b2'}]}} />);
    expect(screen.getByTestId('boards').textContent).toBe('1');
    locked = false;
    view.rerender(<Host report={{...existing, boards: [...existing.boards, {id: 'b3'}]}} />);
    expect(screen.getByTestId('boards').textContent).toBe('2');
  });

  it('starts a new report from the factory, pristine until a client and an address are set, and feeds the field kit', async () => {
    function Probe() {
      const ctx = useCertificateContext();
      const report = useCertificateReport();
      return <p data-testid="probe">{`${ctx.isPristine}:${String((report as PlainObject | null)?.companyId)}`}</p>;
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

describe('the EICR form as a store', () => {
  // Probes bind a path through the field kit and count their renders (a Profiler would miss renders caused by a context change).
  const renders = new Map<string, number>();
  function Count({name, path}: {name: string; path: string}) {
    renders.set(name, (renders.get(name) ?? 0) + 1);
    useCertificateContext();
    useCertificateField(path);
    return null;
  }
  const report = {...existing, part2_details: {purpose: 'Sale'}, part3_details: {generalCondition: 'Fair'}};
  function Host({current, children}: {current: PlainObject; children: ReactNode}) {
    return (
      <ApplicationFormProvider reportId="r1" initialReport={current as never}>
        <EICRContextAdapter>{children}</EICRContextAdapter>
      </ApplicationFormProvider>
    );
  }
  let actions: ReturnType<typeof useApplicationFormActions> | null = null;
  function Actions() {
    actions = useApplicationFormActions();
    return null;
  }
  const sections = () => (
    <>
      <Actions />
      <Part2PurposeSection />
      <Count name="part2" path="part2_details.purpose" />
      <Part3ConditionSection />
      <Count name="part3" path="part3_details.generalCondition" />
      <ObservationCount />
      <LockState />
    </>
  );
  function LockState() {
    renders.set('locked', (renders.get('locked') ?? 0) + 1);
    return <p data-testid="locked">{String(useApplicationFormSelector((form) => form.isLocked))}</p>;
  }
  function ObservationCount() {
    renders.set('whole', (renders.get('whole') ?? 0) + 1);
    return <p data-testid="observations">{(useApplicationForm().report?.observations ?? []).length}</p>;
  }

  it('a keystroke in Part 3 leaves Part 2 alone; whole-form readers still follow every edit', async () => {
    renders.clear();
    render(<Host current={report}>{sections()}</Host>);
    const before = new Map(renders);
    const taken = actions;
    await userEvent.type(screen.getByLabelText('General Condition of Installation'), ' wear');
    expect(screen.getByLabelText('General Condition of Installation')).toHaveValue('Fair wear');
    expect(saves.at(-1)!.report).toMatchObject({part3_details: {generalCondition: 'Fair wear'}});
    expect(renders.get('part2')).toBe(before.get('part2'));
    expect(renders.get('locked')).toBe(before.get('locked'));
    expect(renders.get('part3')! - before.get('part3')!).toBeGreaterThanOrEqual(5);
    expect(renders.get('whole')! - before.get('whole')!).toBeGreaterThanOrEqual(5);
    expect(actions).toBe(taken);
  });

  it('a newer server copy, and a write through the form from elsewhere, reach the fields that show them', () => {
    const view = render(<Host current={report}>{sections()}</Host>);
    view.rerender(<Host current={{...report, part3_details: {generalCondition: 'Poor'}, observations: [{id: 'o1'}]}}>{sections()}</Host>);
    expect(screen.getByLabelText('General Condition of Installation')).toHaveValue('Poor');
    expect(screen.getByTestId('observations').textContent).toBe('1');
    view.rerender(<Host current={{...report, lockReferenceNumber: 'EICR-1'}}>{sections()}</Host>);
    expect(screen.getByTestId('locked').textContent).toBe('true');
    view.rerender(<Host current={{...report, lockReferenceNumber: null}}>{sections()}</Host>);
    act(() => void actions!.updateReport({'part3_details.generalCondition': 'Good'}));
    expect(screen.getByLabelText('General Condition of Installation')).toHaveValue('Good');
    act(() => void actions!.updateReport((r) => ({'part3_details.generalCondition': `${(r.part3_details as PlainObject).generalCondition}, checked`})));
    expect(screen.getByLabelText('General Condition of Installation')).toHaveValue('Good, checked');
  });
});
