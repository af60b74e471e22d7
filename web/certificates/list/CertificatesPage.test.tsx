import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../../platform/router.tsx';

const state = vi.hoisted(() => ({
  summaries: [] as Array<Record<string, unknown>>,
  summaryStatus: 'complete',
  local: [] as Array<Record<string, unknown>>,
  role: 'admin',
  remove: vi.fn(),
  open: vi.fn(),
  print: vi.fn(),
  loadTemplate: vi.fn(),
  toast: {success: vi.fn(), error: vi.fn(), loading: vi.fn(() => 'toast-1'), info: vi.fn(), dismiss: vi.fn()},
  inView: true,
}));

vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co', role: state.role}, apiToken: 'token'})}));
vi.mock('../../data/queries.ts', () => ({
  namedQueries: {
    report_summaries_8e1e66b3: () => 'summaries',
    kanban_columns_19a91844: () => 'columns',
    user_87f75eb0: () => 'users',
    client_217acb73: () => 'clients',
  },
}));
vi.mock('../../sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {},
  useSyncQuery: (query: string) => {
    if (query === 'summaries') return [state.summaries, {type: state.summaryStatus}];
    if (query === 'columns') return [[{id: 'col-1', title: 'In progress', color: 'blue'}], {type: 'complete'}];
    if (query === 'users') return [[{id: 'u1', name: 'Sam Sparks'}], {type: 'complete'}];
    return [[{id: 'c1', name: 'Acme Lettings', email: 'office@acme.test'}], {type: 'complete'}];
  },
}));
vi.mock('../../sync/useReportPreloadScope.ts', () => ({useReportPreloadScope: () => undefined}));
vi.mock('../../sync/useUnsyncedReports.tsx', () => ({useUnsyncedReports: () => state.local}));
const menu = vi.hoisted(() => ({props: {} as Record<string, unknown>}));
vi.mock('../creation/NewReportMenu.tsx', () => ({
  NewReportMenu: (props: Record<string, unknown>) => {
    menu.props = props;
    return <button type="button">New Report</button>;
  },
}));
vi.mock('../creation/StartFromTemplateDialog.tsx', () => ({StartFromTemplateDialog: () => null}));
vi.mock('../templates/SaveAsTemplateDialog.tsx', () => ({
  SaveAsTemplateDialog: ({
    reportType,
    defaultName,
    reportData,
    onOpenChange,
  }: {
    reportType: string;
    defaultName: string;
    reportData: {id: string};
    onOpenChange: (open: boolean) => void;
  }) => (
    <div role="dialog" aria-label="Save as Template">
      {`${reportType} template of ${reportData.id} named ${defaultName}`}
      <button type="button" onClick={() => onOpenChange(false)}>
        Cancel
      </button>
    </div>
  ),
}));
vi.mock('../../ui/toast.tsx', () => ({toast: state.toast}));
vi.mock('motion/react', async (importOriginal) => ({...(await importOriginal<object>()), useReducedMotion: () => true}));
vi.mock('./useCertificateActions.tsx', () => ({
  useCertificateActions: () => ({
    open: state.open,
    preload: () => undefined,
    duplicate: vi.fn(),
    convert: vi.fn(),
    print: state.print,
    remove: state.remove,
    loadTemplate: state.loadTemplate,
    copying: false,
    printing: new Set(),
  }),
}));

const {CertificatesPage} = await import('./CertificatesPage.tsx');

const summary = (id: string, siteAddress: string, extra: Record<string, unknown> = {}) => ({
  id,
  companyId: 'co',
  reportType: 'EICR',
  createdAt: '2026-03-01T10:00:00.000Z',
  serial_number: `S-${id}`,
  siteAddress,
  clientId: 'c1',
  assigneeId: 'u1',
  status: 'col-1',
  ...extra,
});

function renderPage() {
  return render(
    <NavigationProvider navigate={vi.fn()}>
      <CertificatesPage />
    </NavigationProvider>,
  );
}

const rowIds = () => screen.queryAllByTestId('certificate-row').map((r) => r.getAttribute('data-row-id'));

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  history.replaceState(null, '', '/certificates');
  state.summaries = [
    summary('a', '12 High Street, Leeds', {createdAt: '2026-03-03T10:00:00.000Z'}),
    summary('b', '7 Mill Lane, York', {lockReferenceNumber: 'EICR-20260201-AAAAAAAA', createdAt: '2026-03-02T10:00:00.000Z'}),
  ];
  state.summaryStatus = 'complete';
  state.local = [{id: 'local-1', type: 'Minor Works', siteAddress: '3 Low Road, Hull', createdAt: '2026-03-01T09:00:00.000Z', clientId: 'unknown'}];
  state.role = 'admin';
  state.inView = true;
  for (const fn of [state.remove, state.open, state.print, ...Object.values(state.toast)]) (fn as ReturnType<typeof vi.fn>).mockClear();
  state.loadTemplate.mockReset();
  state.remove.mockResolvedValue(undefined);
  // The list card reports itself in view or out of it, as the test sets.
  globalThis.IntersectionObserver = class {
    constructor(private readonly callback: IntersectionObserverCallback) {}
    observe(target: Element) {
      this.callback([{isIntersecting: state.inView, target} as IntersectionObserverEntry], this as unknown as IntersectionObserver);
    }
    disconnect() {}
    unobserve() {}
    takeRecords() {
      return [];
    }
    root = null;
    rootMargin = '';
    thresholds = [0.1];
  } as unknown as typeof IntersectionObserver;
});

describe('CertificatesPage', () => {
  it('leaves the solar array test off in its menu ("Coming soon") and explains it instead of starting one', async () => {
    renderPage();
    expect(menu.props.solarArrayTestEnabled).toBeFalsy();
    act(() => (menu.props.onNewSolarArrayTest as () => void)());
    expect(await screen.findByRole('dialog', {name: 'Solar Array Test - Coming Soon'})).toHaveTextContent(
      'The Solar PV Array Test Report is currently disabled.',
    );
    expect(state.open).not.toHaveBeenCalled();
  });

  it('lists the synced summaries and the device-only report, newest first, with the pending marks', () => {
    renderPage();
    expect(rowIds()).toEqual(['a', 'b', 'local-1']);
    expect(screen.getByTestId('certificates-count')).toHaveTextContent('3 certificates');
    const local = screen.getAllByTestId('certificate-row')[2]!;
    expect(within(local).getByText('Pending sync')).toBeInTheDocument();
    expect(within(local).getByLabelText('Saved offline — will sync when online')).toBeInTheDocument();
    expect(within(screen.getAllByTestId('certificate-row')[0]!).getByText('In progress')).toBeInTheDocument();
  });

  it('shows skeleton rows while nothing is known yet, and the empty state once the answer is empty', () => {
    state.summaries = [];
    state.local = [];
    state.summaryStatus = 'unknown';
    const {unmount} = renderPage();
    expect(screen.getByTestId('certificates-count')).toHaveTextContent('Loading certificates...');
    expect(screen.getAllByTestId('certificate-skeleton-row')).toHaveLength(8);
    unmount();
    state.summaryStatus = 'complete';
    renderPage();
    expect(screen.getByText('No certificates found')).toBeInTheDocument();
    expect(screen.getByText('Try adjusting your search or filter criteria')).toBeInTheDocument();
  });

  it('applies the search 300 ms after the last key, into the list, the address and the stored filters', async () => {
    vi.useFakeTimers();
    try {
      renderPage();
      fireEvent.change(screen.getByLabelText('Search certificates'), {target: {value: 'Mill Lane'}});
      act(() => vi.advanceTimersByTime(250));
      expect(rowIds()).toEqual(['a', 'b', 'local-1']);
      act(() => vi.advanceTimersByTime(60));
      expect(rowIds()).toEqual(['b']);
      expect(location.search).toBe('?q=Mill+Lane');
      expect(screen.getByTestId('certificates-count')).toHaveTextContent('1 of 3 certificates');
      expect(screen.getByTestId('active-filters')).toHaveTextContent('Search: "Mill Lane"');
      expect(Object.values({...localStorage})).toContain('q=Mill+Lane');
      expect(sessionStorage.getItem('kelvanor-certificates-return-path')).toBe('/certificates?q=Mill+Lane');
    } finally {
      vi.useRealTimers();
    }
  });

  it('reads its filters from the address: a lock filter narrows the list and is counted', () => {
    history.replaceState(null, '', '/certificates?lock=locked&type=EICR');
    renderPage();
    expect(rowIds()).toEqual(['b']);
    expect(screen.getByTestId('active-filters')).toHaveTextContent('Lock: Locked');
    expect(screen.getByText('1 active')).toBeInTheDocument();
  });

  it('offers quick results from two characters only while the list is out of view', async () => {
    const user = userEvent.setup();
    state.inView = false;
    const {unmount} = renderPage();
    await user.type(screen.getByLabelText('Search certificates'), 'M');
    expect(screen.queryByTestId('quick-results')).toBeNull();
    await user.type(screen.getByLabelText('Search certificates'), 'i');
    const list = await screen.findByTestId('quick-results');
    expect(within(list).getAllByRole('option').length).toBeGreaterThan(0);
    expect(within(list).getAllByRole('option').length).toBeLessThanOrEqual(4);
    await user.keyboard('{Escape}');
    expect(screen.queryByTestId('quick-results')).toBeNull();
    unmount();

    state.inView = true;
    renderPage();
    await user.type(screen.getByLabelText('Search certificates'), 'Mi');
    expect(screen.queryByTestId('quick-results')).toBeNull();
  });

  it('deletes only after the address is typed, hides the row, and brings it back when the delete fails', async () => {
    const user = userEvent.setup();
    renderPage();
    const openDelete = async (id: string) => {
      const row = screen.getAllByTestId('certificate-row').find((r) => r.getAttribute('data-row-id') === id)!;
      await user.click(within(row).getByRole('button', {name: 'Open menu'}));
      await user.click(await screen.findByRole('menuitem', {name: 'Delete'}));
      return screen.findByTestId('delete-certificate-dialog');
    };

    let dialog = await openDelete('a');
    expect(dialog).toHaveTextContent('To confirm, type 12 high street below:');
    const confirm = within(dialog).getByRole('button', {name: 'Delete Certificate'});
    expect(confirm).toBeDisabled();
    await user.type(within(dialog).getByPlaceholderText('Type to confirm...'), '12 HIGH street');
    expect(confirm).toBeEnabled();
    await user.click(confirm);
    await waitFor(() => expect(state.remove).toHaveBeenCalledWith(expect.objectContaining({id: 'a'})));
    await waitFor(() => expect(state.toast.success).toHaveBeenCalledWith('Certificate deleted successfully!', {id: 'toast-1'}));
    expect(state.toast.loading).toHaveBeenCalledWith('Deleting EICR certificate...');
    // Hidden until the data drops it.
    expect(rowIds()).toEqual(['b', 'local-1']);

    state.remove.mockRejectedValueOnce(new Error('This report is locked.'));
    await waitFor(() => expect(screen.queryByTestId('delete-certificate-dialog')).toBeNull());
    dialog = await openDelete('b');
    await user.type(within(dialog).getByPlaceholderText('Type to confirm...'), '7 mill lane');
    await user.click(within(dialog).getByRole('button', {name: 'Delete Certificate'}));
    await waitFor(() =>
      expect(state.toast.error).toHaveBeenCalledWith('Failed to delete certificate.', {id: 'toast-1', description: 'This report is locked.'}),
    );
    expect(rowIds()).toEqual(['b', 'local-1']);
  });

  it('offers a member without delete rights no Delete entry', async () => {
    const user = userEvent.setup();
    state.role = 'employee';
    renderPage();
    await user.click(within(screen.getAllByTestId('certificate-row')[0]!).getByRole('button', {name: 'Open menu'}));
    await screen.findByRole('menuitem', {name: 'Print PDF'});
    expect(screen.queryByRole('menuitem', {name: 'Delete'})).toBeNull();
    await user.click(screen.getByRole('menuitem', {name: 'Print PDF'}));
    expect(state.print).toHaveBeenCalledWith(expect.objectContaining({id: 'a'}));
  });

  it('opens the template dialog on the loaded record with the site address as its name, and only for template managers', async () => {
    const user = userEvent.setup();
    state.loadTemplate.mockImplementation(async (row: {id: string}) => ({record: {id: `loaded-${row.id}`}, reportType: 'EICR'}));
    const {unmount} = renderPage();
    await user.click(within(screen.getAllByTestId('certificate-row')[0]!).getByRole('button', {name: 'Open menu'}));
    await user.click(await screen.findByRole('menuitem', {name: 'Save as Template'}));
    const dialog = await screen.findByRole('dialog', {name: 'Save as Template'});
    expect(state.loadTemplate).toHaveBeenCalledWith(expect.objectContaining({id: 'a'}));
    expect(dialog).toHaveTextContent('EICR template of loaded-a named 12 High Street, Leeds');
    await user.click(within(dialog).getByRole('button', {name: 'Cancel'}));
    expect(screen.queryByRole('dialog', {name: 'Save as Template'})).toBeNull();

    // Nothing loaded (the reason was shown by the load): no dialog.
    state.loadTemplate.mockResolvedValueOnce(null);
    await user.click(within(screen.getAllByTestId('certificate-row')[1]!).getByRole('button', {name: 'Open menu'}));
    await user.click(await screen.findByRole('menuitem', {name: 'Save as Template'}));
    await waitFor(() => expect(state.loadTemplate).toHaveBeenCalledTimes(2));
    expect(screen.queryByRole('dialog', {name: 'Save as Template'})).toBeNull();
    unmount();

    state.role = 'employee';
    renderPage();
    await user.click(within(screen.getAllByTestId('certificate-row')[0]!).getByRole('button', {name: 'Open menu'}));
    await screen.findByRole('menuitem', {name: 'Print PDF'});
    expect(screen.queryByRole('menuitem', {name: 'Save as Template'})).toBeNull();
  });

  it('keeps the DOM to the rows in view however long the list is', () => {
    state.summaries = Array.from({length: 5000}, (_, i) => summary(`r${i}`, `${i} Long Street`));
    state.local = [];
    renderPage();
    expect(screen.getByTestId('certificates-count')).toHaveTextContent('5000 certificates');
    const drawn = rowIds().length;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThanOrEqual(12);
    const table = screen.getByTestId('certificates-table');
    fireEvent.scroll(table, {target: {scrollTop: 73 * 2500}});
    expect(rowIds()).toContain('r2500');
    expect(rowIds()).not.toContain('r0');
  });
});
