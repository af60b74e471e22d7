import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../../platform/router.tsx';
import {filterTemplates, NO_FILTERS} from './templateFilters.ts';

const state = vi.hoisted(() => ({
  user: {id: 'u1', companyId: 'co1'} as {id: string; companyId: string} | null,
  templates: [] as unknown[],
  clients: [] as unknown[],
  create: vi.fn(),
  toast: {success: vi.fn(), error: vi.fn()},
}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: state.user})}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../../sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {},
  useSyncQuery: (query: string) => [query.startsWith('templates of') ? state.templates : query === 'clients' ? state.clients : [], {type: 'complete'}],
}));
vi.mock('../../data/queries.ts', () => ({
  namedQueries: {report_templates_01489113: ({p0}: {p0: string}) => `templates of ${p0}`, client_25fbf3be: () => 'clients'},
}));
vi.mock('../core/templateWrites.ts', () => ({createReportFromTemplate: (...args: unknown[]) => state.create(...args)}));
vi.mock('../sections/ClientEditorModal.tsx', () => ({ClientEditorModal: () => null}));
vi.mock('../../ui/toast.tsx', () => ({toast: state.toast}));

const {StartFromTemplateDialog} = await import('./StartFromTemplateDialog.tsx');

const template = (over: Record<string, unknown>) => ({
  id: 't1',
  companyId: 'co1',
  creatorId: 'u1',
  name: 'Semi-detached house',
  reportType: 'EICR',
  buildingType: 'dwelling',
  outcomeType: null,
  workType: null,
  templateData: {},
  createdAt: '2024-01-01',
  updatedAt: null,
  ...over,
});

function open(props: Record<string, unknown> = {}) {
  const navigate = vi.fn();
  const onOpenChange = vi.fn();
  render(
    <NavigationProvider navigate={navigate}>
      <StartFromTemplateDialog isOpen onOpenChange={onOpenChange} {...props} />
    </NavigationProvider>,
  );
  return {navigate, onOpenChange};
}

beforeEach(() => {
  state.user = {id: 'u1', companyId: 'co1'};
  state.create.mockReset();
  state.toast.success.mockReset();
  state.toast.error.mockReset();
  state.clients = [
    {id: 'c-a', name: 'Acme Lettings'},
    {id: 'c-b', name: 'Brook Homes'},
  ];
});

describe('template filters', () => {
  const list = [
    template({id: '1', name: 'Flat EICR'}),
    template({id: '2', name: 'Shop', reportType: 'EIC', buildingType: 'commercial', outcomeType: 'satisfactory'}),
    template({id: '3', name: 'Untagged flat', buildingType: null}),
  ];
  it.each([
    [{search: 'FLAT'}, ['1', '3']],
    [{buildingType: 'dwelling'}, ['1']],
    [{reportType: 'EIC', outcomeType: 'satisfactory'}, ['2']],
    [{outcomeType: 'unsatisfactory'}, []],
  ])('%o lists %o', (filters, ids) => {
    expect(filterTemplates(list, {...NO_FILTERS, ...filters}).map((t) => t.id)).toEqual(ids);
  });
});

describe('StartFromTemplateDialog', {timeout: 30_000}, () => {
  it('creates the report for the template’s own client and opens it with the new record', async () => {
    state.templates = [template({templateData: {_originalClientId: 'c-b'}})];
    state.create.mockResolvedValue({id: 'new-id', clientId: 'c-b'});
    const {navigate, onOpenChange} = open();
    expect(screen.getByText('1 template available')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: /Semi-detached house/}));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith('/eicr/new-id', {state: {initialReportData: {id: 'new-id', clientId: 'c-b'}}}));
    expect(state.create.mock.calls[0]!.slice(2)).toEqual([{id: 'u1', companyId: 'co1'}, 'c-b']);
    expect(state.toast.success).toHaveBeenCalledWith('New EICR created from template');
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('asks for the client when the template’s client is gone, instead of taking the first one', async () => {
    state.templates = [template({templateData: {_originalClientId: 'deleted'}})];
    state.create.mockResolvedValue({id: 'new-id'});
    open();
    await userEvent.click(screen.getByRole('button', {name: /Semi-detached house/}));
    expect(state.create).not.toHaveBeenCalled();
    const create = screen.getByRole('button', {name: 'Create report'});
    expect(create).toBeDisabled();
    await userEvent.click(screen.getByRole('combobox'));
    expect(screen.getByText('Create a new client')).toBeInTheDocument();
    await userEvent.click(screen.getByText('Brook Homes'));
    await userEvent.click(screen.getByRole('button', {name: 'Create report'}));
    await waitFor(() => expect(state.create).toHaveBeenCalledTimes(1));
    expect(state.create.mock.calls[0]![3]).toBe('c-b');
  });

  it('uses the given client, and reports a failed creation without closing', async () => {
    state.templates = [template({templateData: {}})];
    state.create.mockRejectedValue(new Error('Sign in to save changes for your account.'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const {navigate, onOpenChange} = open({clientId: 'c-a'});
    await userEvent.click(screen.getByRole('button', {name: /Semi-detached house/}));
    await waitFor(() => expect(state.toast.error).toHaveBeenCalledWith('Failed to create report from template'));
    expect(state.create.mock.calls[0]![3]).toBe('c-a');
    expect(logged).toHaveBeenCalledWith('Failed to create report from template:', expect.any(Error));
    expect(navigate).not.toHaveBeenCalled();
    expect(onOpenChange).not.toHaveBeenCalledWith(false);
    expect(screen.getByRole('button', {name: /Semi-detached house/})).toBeEnabled();
    logged.mockRestore();
  });

  it('tells a signed-out user to sign in, and says when there is nothing to list', async () => {
    state.templates = [];
    const {unmount} = render(
      <NavigationProvider navigate={vi.fn()}>
        <StartFromTemplateDialog isOpen onOpenChange={vi.fn()} />
      </NavigationProvider>,
    );
    expect(screen.getByText('No templates available. Save a report as a template first.')).toBeInTheDocument();
    unmount();
    state.user = null;
    state.templates = [template({})];
    open();
    await userEvent.click(screen.getByRole('button', {name: /Semi-detached house/}));
    expect(state.toast.error).toHaveBeenCalledWith('You must be logged in to create a report');
    expect(state.create).not.toHaveBeenCalled();
  });
});
