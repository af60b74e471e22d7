import '../../ui/test-setup.ts';
import {act, fireEvent, render, renderHook, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {type ReactNode} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../base/merge.ts';

// Persistence is a plain state holder that records saves: the provider's own rules are tested.
const saves: Array<{report: PlainObject; metadata?: PlainObject}> = [];
let role = 'admin';
let profile: PlainObject | undefined;
let pending = false;
vi.mock('../persistence/useReportPersistence.tsx', async () => ({
  useReportPersistence: (await import('../persistence/persistenceTestKit.ts')).plainReportPersistence(() => ({saves, pending})),
}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role}})}));
// Every text control counts its renders by id: a keystroke that reaches a control it does not
// belong to shows up as a count. (A Profiler misses renders caused by a context change.)
const renders = vi.hoisted(() => new Map<string, number>());
vi.mock('../../ui/input.tsx', async (load) => {
  const real = await load<typeof import('../../ui/input.tsx')>();
  return {...real, Input: (props: {id?: string}) => (renders.set(String(props.id), (renders.get(String(props.id)) ?? 0) + 1), real.Input(props as never))};
});
vi.mock('../../ui/textarea.tsx', async (load) => {
  const real = await load<typeof import('../../ui/textarea.tsx')>();
  return {
    ...real,
    Textarea: (props: {id?: string}) => (renders.set(String(props.id), (renders.get(String(props.id)) ?? 0) + 1), real.Textarea(props as never)),
  };
});
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({context: {}}), useOptionalSyncClient: () => null}));
vi.mock('../../platform/networkState.ts', () => ({useIsSyncSafe: () => true}));
vi.mock('../../sync/useSyncQuery.ts', () => ({
  useSyncQuery: (q: {name: string} | null) => [q?.name === 'company_profile_0998c54a' ? profile : undefined, {type: 'unknown'}],
  DETAIL_QUERY_OPTIONS: {ttl: '30s'},
  LIST_QUERY_OPTIONS: {ttl: '10m'},
}));
const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
vi.mock('../../data/queries.ts', () => ({namedQueries: new Proxy({}, {get: (_t, name) => () => ({name})})}));

const {EICFormProvider, EICContextAdapter, useEICForm, EIC_FORM_MISSING} = await import('./EICFormProvider.tsx');
const {EICWorkDetailsCard} = await import('./details/EICWorkDetailsCard.tsx');
const {EICExistingCommentsCard} = await import('./details/EICExistingCommentsCard.tsx');
const {EICSupplyCard} = await import('./technical/EICSupplyCard.tsx');

const board = (id: string, designation: string, order: number) => ({id, eicReportId: 'r1', designation, order, circuits: [], circuit_tests: []});
const existing = {
  id: 'r1',
  clientId: 'c1',
  siteAddress: '1 High St',
  certificateType: 'EIC',
  lockReferenceNumber: null,
  status: 'draft',
  part2_work_details: {descriptionExtent: 'x'},
  boards: [board('b1', 'DB-01', 1), board('b2', 'DB-02', 2)],
};

function mount(report: PlainObject | null, reportId: string | null = 'r1', certificateType: 'EIC' | 'COC' = 'EIC') {
  const wrapper = ({children}: {children?: ReactNode}) => (
    <EICFormProvider reportId={reportId} initialReport={report as never} certificateType={certificateType}>
      {children}
    </EICFormProvider>
  );
  return renderHook(() => useEICForm(), {wrapper});
}

beforeEach(() => {
  saves.length = 0;
  role = 'admin';
  profile = undefined;
  pending = false;
  toast.success.mockClear();
  toast.error.mockClear();
});

describe('EICFormProvider', () => {
  it('refuses to be read outside its provider', () => {
    expect(() => renderHook(() => useEICForm())).toThrow(EIC_FORM_MISSING);
  });

  it('starts a new certificate of the route type, pristine until a client is chosen', async () => {
    const {result} = mount(null, null, 'COC');
    expect(result.current.report).toMatchObject({id: '', certificateType: 'COC', boards: [{designation: 'DB-01'}]});
    expect(result.current.isPristine).toBe(true);
    expect(result.current.activeBoardId).toBe(result.current.report!.boards![0]!.id);
    await act(() => result.current.updateReport({clientId: 'c9'}));
    expect(result.current.isPristine).toBe(false);
  });

  it('numbers a new board by the count of boards, so a deleted DB-01 gives DB-02 again', async () => {
    const {result} = mount(existing);
    await act(() => result.current.deleteBoard('b1'));
    expect(saves.at(-1)!.metadata).toEqual({deletedBoardIds: ['b1']});
    expect(result.current.activeBoardId).toBe('b2');
    act(() => result.current.addNewBoard());
    const boards = result.current.report!.boards!;
    expect(boards.map((b) => [b.designation, b.order, b.eicReportId])).toEqual([
      ['DB-02', 2, 'r1'],
      ['DB-02', 2, 'r1'],
    ]);
    expect(result.current.activeBoardId).toBe(boards[1]!.id);
    expect(toast.success).toHaveBeenCalledWith('New distribution board added');
  });

  it('on a locked certificate takes job fields from the office only, and nothing mixed with technical content', async () => {
    role = 'office_staff';
    const {result} = mount({...existing, lockReferenceNumber: 'L1'});
    expect(await act(() => result.current.updateReport({status: 'done', 'part2_work_details.descriptionExtent': 'y'}))).toEqual({locallySaved: false});
    expect(await act(() => result.current.updateReport({status: 'done'}))).toEqual({locallySaved: true});
    act(() => result.current.duplicateBoard('b1'));
    expect(result.current.report!.boards).toHaveLength(2);
  });

  it('duplicates a board and rows on the latest state, and says what it did', () => {
    const {result} = mount({
      ...existing,
      boards: [{...board('b1', 'Main DB copy', 1), circuits: [{id: 'c1', order: 1}], circuit_tests: [{id: 'c1', circuitId: 'c1'}]}],
    });
    act(() => result.current.duplicateBoard('b1'));
    act(() => result.current.duplicateBoard('b1'));
    expect(result.current.report!.boards!.map((b) => b.designation)).toEqual(['Main DB copy', 'Main DB copy (2)', 'Main DB copy (3)']);
    act(() => result.current.duplicateBoard('missing'));
    expect(toast.error).toHaveBeenCalledWith('Could not find the distribution board to duplicate.');
    act(() => result.current.duplicateCircuitRow([0, 0, 7], 'b1'));
    const first = result.current.report!.boards![0]!;
    expect(first.circuits).toHaveLength(2);
    expect(first.circuit_tests.map((t) => t.circuitId)).toEqual(first.circuits.map((c) => c.id));
    expect(toast.success).toHaveBeenLastCalledWith('1 row duplicated.');
  });

  it('bulk signs a fresh COC in one update: an admin leaves the supervisor review, a QS signs all eight', async () => {
    profile = {tradingTitle: 'Sparks Ltd', registrationNumber: 'REG9'};
    const {result} = mount({...existing, certificateType: 'COC'}, 'r1', 'COC');
    await act(async () => result.current.signAllEmptyFields({name: 'JO', id: 'u1', role: 'admin'}, '2026-12-01'));
    expect(saves).toHaveLength(1);
    expect(result.current.report).toMatchObject({
      coc_part3_declaration: {approvedCertifier: {name: 'JO', registrationNo: 'REG9', date: '2026-12-01', signerUserId: 'u1'}},
    });
    expect(result.current.report!.part4b_declaration).not.toHaveProperty('supervisor');
    expect(toast.success).toHaveBeenCalledWith('7 signature fields have been signed');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await act(async () => result.current.signAllEmptyFields({name: 'QS', id: 'u2', role: 'qs'}, '2026-12-02'));
    // Only the supervisor review was still empty; the seven signed blocks are offered for replacement.
    expect(result.current.report).toMatchObject({part4b_declaration: {supervisor: {name: 'QS', signerUserId: ''}}});
    expect(toast.success).toHaveBeenLastCalledWith('1 signature fields have been signed');
    expect(within(screen.getByRole('alertdialog')).getAllByRole('listitem')).toHaveLength(7);
  });

  it('bulk signing fills only empty fields and asks before replacing a signed block', async () => {
    profile = {tradingTitle: 'Sparks Ltd', registrationNumber: 'REG9'};
    const coordinator = {name: 'CO ORD', signature: 'Co Ord', date: '2026-11-30'};
    const {result} = mount(
      {
        ...existing,
        certificateType: 'COC',
        coc_part3_declaration: {approvedCertifier: {registrationNo: 'SELECT-AC-7781'}, certificationCoordinator: coordinator},
      },
      'r1',
      'COC',
    );
    await act(async () => result.current.signAllEmptyFields({name: 'JO', id: 'u1', role: 'admin'}, '2026-12-01'));
    expect(saves).toHaveLength(1);
    expect(result.current.report!.coc_part3_declaration).toEqual({
      approvedCertifier: {name: 'JO', signature: 'JO', date: '2026-12-01', registrationNo: 'SELECT-AC-7781', signerUserId: 'u1'},
      certificationCoordinator: coordinator,
    });
    expect(toast.success).toHaveBeenCalledWith('6 signature fields have been signed');
    const dialog = screen.getByRole('alertdialog', {name: 'Replace existing signatures?'});
    expect(within(dialog).getByRole('listitem').textContent).toBe('Certification co-ordinator');

    fireEvent.click(within(dialog).getByRole('button', {name: 'Keep existing'}));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(saves).toHaveLength(1);
    expect(result.current.report).toMatchObject({coc_part3_declaration: {certificationCoordinator: coordinator}});

    await act(async () => result.current.signAllEmptyFields({name: 'JO', id: 'u1', role: 'admin'}, '2026-12-01'));
    await act(async () => fireEvent.click(screen.getByRole('button', {name: 'Replace signatures'})));
    expect(result.current.report!.coc_part3_declaration).toMatchObject({
      approvedCertifier: {name: 'JO', registrationNo: 'SELECT-AC-7781'},
      certificationCoordinator: {name: 'JO', signature: 'JO', date: '2026-12-01', signerUserId: 'u1'},
    });
  });

  it('takes a server copy that arrived during a local save once the save is through, keeping the parts edited here', async () => {
    const {EICFormProvider: Provider} = await import('./EICFormProvider.tsx');
    let server: PlainObject = existing;
    const wrapper = ({children}: {children?: ReactNode}) => (
      <Provider reportId="r1" initialReport={server as never}>
        {children}
      </Provider>
    );
    const {result, rerender} = renderHook(() => useEICForm(), {wrapper});
    await act(() => result.current.updateReport({'part2_work_details.descriptionExtent': 'typed here'}));
    pending = true;
    server = {...existing, siteAddress: '2 New Road', boards: [board('b9', 'DB-09', 1)]};
    rerender();
    expect(result.current.report!.siteAddress).toBe('1 High St');
    pending = false;
    rerender();
    expect(result.current.report).toMatchObject({siteAddress: '2 New Road', boards: [{id: 'b9'}], part2_work_details: {descriptionExtent: 'typed here'}});
  });
});

describe('the EIC form as a store', () => {
  let form: ReturnType<typeof useEICForm> | null = null;
  function WholeForm() {
    renders.set('whole', (renders.get('whole') ?? 0) + 1);
    form = useEICForm();
    return <p data-testid="boards">{String((form.report?.boards as unknown[] | undefined)?.length)}</p>;
  }
  // A large schedule: every keystroke that reached the whole form would walk it.
  const circuits = Array.from({length: 30}, (_, i) => ({id: `c${i}`, circuitNumber: String(i + 1), description: 'Sockets'}));
  const boards = Array.from({length: 40}, (_, i) => ({...board(`b${i}`, `DB-${i + 1}`, i + 1), circuits}));
  const report = {
    ...existing,
    certificateRevision: 'AM4',
    boards,
    part2_work_details: {descriptionExtent: 'Rewire'},
    part3_existing_comments: {commentsOnExistingInstallation: 'None'},
    part5_supply: {supplyProtectiveDevice: {bsEn: '1361'}},
  };
  const Host = ({current}: {current: PlainObject}) => (
    <EICFormProvider reportId="r1" initialReport={current as never}>
      <EICContextAdapter>
        <WholeForm />
        <EICWorkDetailsCard />
        <EICExistingCommentsCard />
        <EICSupplyCard />
      </EICContextAdapter>
    </EICFormProvider>
  );

  it.each([
    ['a text field of the EIC', /^Comments on existing installation/, 'None', {part3_existing_comments: {commentsOnExistingInstallation: 'None ok'}}],
    ["a field of the kit's own", 'BS (EN)', '1361', {part5_supply: {supplyProtectiveDevice: {bsEn: '1361 ok'}}}],
  ] as const)('a keystroke in %s re-renders that field and the whole-form readers, no other field', async (_case, label, was, saved) => {
    renders.clear();
    render(<Host current={report} />);
    const before = new Map(renders);
    const field = screen.getByLabelText(label);
    await userEvent.type(field, ' ok');
    expect(field).toHaveValue(`${was} ok`);
    expect(saves.at(-1)!.report).toMatchObject(saved);
    expect(renders.get(field.id)! - before.get(field.id)!).toBeGreaterThanOrEqual(3);
    expect(renders.get('whole')! - before.get('whole')!).toBeGreaterThanOrEqual(3);
    const others = [...before.keys()].filter((id) => id !== field.id && id !== 'whole');
    expect(others.length).toBeGreaterThan(10);
    expect(others.filter((id) => renders.get(id) !== before.get(id))).toEqual([]);
  });

  it('a newer server copy, and a write through the form from elsewhere, reach the fields that show them', () => {
    const view = render(<Host current={report} />);
    // Opening the supply card filled its defaults, so Part 5 is edited here and kept; the others are taken.
    const newer = {
      ...report,
      boards: boards.slice(1),
      part2_work_details: {descriptionExtent: 'Partial rewire'},
      part3_existing_comments: {commentsOnExistingInstallation: 'Old wiring'},
    };
    view.rerender(<Host current={newer} />);
    expect(screen.getByLabelText(/^Comments on existing installation/)).toHaveValue('Old wiring');
    expect(screen.getByLabelText('Description and extent of the installation covered by this certificate')).toHaveValue('Partial rewire');
    expect(screen.getByTestId('boards').textContent).toBe('39');
    act(
      () => void form!.updateReport({'part3_existing_comments.commentsOnExistingInstallation': 'Sound', 'part5_supply.supplyProtectiveDevice.bsEn': '60898'}),
    );
    expect(screen.getByLabelText(/^Comments on existing installation/)).toHaveValue('Sound');
    expect(screen.getByLabelText('BS (EN)')).toHaveValue('60898');
    expect(screen.getByLabelText('Description and extent of the installation covered by this certificate')).toHaveValue('Partial rewire');
  });
});
