import '../ui/test-setup.ts';
import {act, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../platform/router.tsx';

// The client list over a stand-in replica and a stand-in e-mail API: each card's status
// line, and the e-mail history drawer opened from a card or from the address.
let clients: Record<string, unknown>[] = [];
let summaries: Record<string, unknown>[] = [];
let queryStatus = 'unknown';
vi.mock('../sync/useSyncQuery.ts', () => ({
  useSyncQuery: (name: string) => [name === 'clients' ? clients : summaries, {type: queryStatus}],
  LIST_QUERY_OPTIONS: {},
}));
vi.mock('../data/queries.ts', () => ({namedQueries: {client_25fbf3be: () => 'clients', report_summaries_8e1e66b3: () => 'summaries'}}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co', role: 'admin'}})}));
vi.mock('../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
const journal = vi.hoisted(() => ({run: vi.fn()}));
vi.mock('../offline/journal.ts', () => ({runJournaledMutation: journal.run}));
const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn()}));
vi.mock('../ui/toast.tsx', () => ({toast: toasts}));
vi.mock('../certificates/sections/ClientEditorModal.tsx', () => ({
  ClientEditorModal: ({isOpen, initialData}: {isOpen: boolean; initialData?: {name: string} | null}) =>
    isOpen ? <div role="dialog" aria-label={initialData ? `Editing ${initialData.name}` : 'Adding a client'} /> : null,
}));
const calls: string[] = [];
vi.mock('../auth/useAuthenticatedFetch.ts', () => {
  const answer = (body: unknown) => new Response(JSON.stringify(body), {status: 200, headers: {'Content-Type': 'application/json'}});
  const fetch = async (path: string) => {
    calls.push(path);
    if (path.endsWith('/client-summaries')) {
      return answer({items: [{clientId: 'c1', attention: 1, latestStatus: 'failed', latestAt: '2026-03-05T10:00:00Z'}]});
    }
    return answer({items: [], nextCursor: null});
  };
  return {useAuthenticatedFetch: () => fetch};
});
const {ClientManagementPage, clientInitials} = await import('./ClientManagementPage.tsx');
// The list is windowed by its measured height, which jsdom does not lay out.
Object.defineProperty(Element.prototype, 'clientHeight', {configurable: true, get: () => 680});
Object.defineProperty(Element.prototype, 'clientWidth', {configurable: true, get: () => 800});

const ACME = {id: 'c1', name: 'Acme Lettings', address: '1 Dock St', postcode: 'LS1 1AA', email: 'office@acme.test'};
const BOB = {id: 'c2', name: 'Bob', address: null, postcode: null};

function page() {
  return render(
    <NavigationProvider navigate={() => {}}>
      <ClientManagementPage />
    </NavigationProvider>,
  );
}

beforeEach(() => {
  clients = [];
  summaries = [];
  journal.run.mockReset().mockResolvedValue('acknowledged');
  toasts.success.mockReset();
  toasts.error.mockReset();
  queryStatus = 'unknown';
  calls.length = 0;
  window.history.replaceState(null, '', '/settings/clients');
});

describe('clientInitials', () => {
  it.each([
    ['Acme Lettings', 'AL'],
    ['Mary Ann Smith', 'MS'],
    ['Bob', 'BO'],
    ['Acme ', 'AC'],
    ['x', 'X'],
  ])('%j gives %j', (name, initials) => {
    expect(clientInitials(name)).toBe(initials);
  });
});

describe('ClientManagementPage', () => {
  it('shows each client with its e-mail status and opens its history from "Email history"', async () => {
    clients = [ACME, BOB];
    queryStatus = 'complete';
    page();
    expect(screen.getByText(/2 clients ready to browse\./)).toBeInTheDocument();
    const acme = (await screen.findByText('Acme Lettings')).closest('[data-client-id]') as HTMLElement;
    expect(within(acme).getByText('1 Dock St, LS1 1AA')).toBeInTheDocument();
    await within(acme).findByText('1 email needs attention');
    const bob = screen.getByText('Bob').closest('[data-client-id]') as HTMLElement;
    expect(within(bob).getByText('No emails yet')).toBeInTheDocument();

    const button = screen.getByRole('button', {name: 'Email history for Bob'});
    await userEvent.click(button);
    const drawer = await screen.findByRole('dialog', {name: 'Email history'});
    expect(within(drawer).getByText('Bob')).toBeInTheDocument();
    await within(drawer).findByText('No emails yet');
    expect(calls.filter((c) => c.endsWith('/api/certificates/email/history?client_id=c2'))).toHaveLength(1);
    await userEvent.click(within(drawer).getByRole('button', {name: 'Close'}));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(button).toHaveFocus();
  });

  it('opens the history named by "emailClient" once that client has synced, then drops the parameter', async () => {
    window.history.replaceState({kept: true}, '', '/settings/clients?emailClient=c1&tab=x');
    const view = page();
    expect(screen.getByText('Loading clients...')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();

    clients = [ACME];
    queryStatus = 'complete';
    await act(async () =>
      view.rerender(
        <NavigationProvider navigate={() => {}}>
          <ClientManagementPage />
        </NavigationProvider>,
      ),
    );
    const drawer = await screen.findByRole('dialog', {name: 'Email history'});
    expect(within(drawer).getByText('Acme Lettings')).toBeInTheDocument();
    expect(window.location.search).toBe('?tab=x');
    expect(window.history.state).toEqual({kept: true});
  });

  it('says when the company has no clients yet', () => {
    queryStatus = 'complete';
    page();
    expect(screen.getByText('No Clients Added Yet')).toBeInTheDocument();
  });

  it('filters by a search of words in any order, and says when nothing matches', async () => {
    clients = [ACME, BOB, {id: 'c3', name: 'Mill Homes', address: '4 High Street, Leeds'}];
    queryStatus = 'complete';
    page();
    const field = screen.getByRole('textbox', {name: /Search clients/});
    await userEvent.type(field, 'leeds high');
    await waitFor(() => expect(screen.getByText('1 of 3 clients')).toBeInTheDocument());
    expect(await screen.findByText('Mill Homes')).toBeInTheDocument();
    expect(screen.queryByText('Acme Lettings')).toBeNull();
    await userEvent.clear(field);
    await userEvent.type(field, 'Hgih Stret');
    expect(await screen.findByText('No matching clients')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Clear Search'}));
    expect(field).toHaveValue('');
    expect(field).toHaveFocus();
    await waitFor(() => expect(screen.getByText('3 clients')).toBeInTheDocument());
  });

  it('refuses to delete a client that reports of any type still name, and deletes one they do not', async () => {
    clients = [ACME, BOB];
    summaries = [
      {id: 'r1', reportType: 'EICR', clientId: 'c1'},
      {id: 'r2', reportType: 'EICR', clientId: 'c1'},
      {id: 'r3', reportType: 'PAT', clientId: 'c1'},
    ];
    queryStatus = 'complete';
    page();
    const acme = (await screen.findByText('Acme Lettings')).closest('[data-client-id]') as HTMLElement;
    expect(within(acme).getByText('3 linked reports')).toBeInTheDocument();
    await userEvent.click(within(acme).getByRole('button', {name: 'Delete client'}));
    const refusal = await screen.findByRole('alertdialog', {name: 'Delete Client'});
    expect(refusal).toHaveTextContent('Cannot delete this client.');
    expect(refusal).toHaveTextContent('Acme Lettings has 3 associated reports.');
    expect(within(refusal).queryByRole('button', {name: 'Delete Client'})).toBeNull();
    await userEvent.click(within(refusal).getByRole('button', {name: 'Close'}));

    const bob = screen.getByText('Bob').closest('[data-client-id]') as HTMLElement;
    await userEvent.click(within(bob).getByRole('button', {name: 'Delete client'}));
    const confirm = await screen.findByRole('alertdialog', {name: 'Delete Client'});
    expect(confirm).toHaveTextContent('Are you sure you want to delete Bob? This action cannot be undone.');
    await userEvent.click(within(confirm).getByRole('button', {name: 'Delete Client'}));
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Client removed.'));
    expect(journal.run.mock.calls[0]![1].mutator.mutatorName).toBe('client.delete');
    expect(journal.run.mock.calls[0]![1].args).toEqual({id: 'c2'});
  });

  it('opens the editor to add a client and to edit one', async () => {
    clients = [ACME];
    queryStatus = 'complete';
    page();
    await screen.findByText('Acme Lettings');
    await userEvent.click(screen.getByRole('button', {name: 'Add new client'}));
    expect(screen.getByRole('dialog', {name: 'Adding a client'})).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Edit client'}));
    expect(screen.getByRole('dialog', {name: 'Editing Acme Lettings'})).toBeInTheDocument();
  });

  it.each([
    ['a phone-wide window offers quick suggestions', true],
    ['a wide window does not', false],
  ])('%s', async (_name, narrow) => {
    const media = vi.spyOn(window, 'matchMedia').mockImplementation(
      (query: string) =>
        ({
          matches: narrow && query === '(max-width: 639px)',
          media: query,
          addEventListener: () => {},
          removeEventListener: () => {},
        }) as unknown as MediaQueryList,
    );
    const scrolled = vi.fn();
    Element.prototype.scrollTo = scrolled as unknown as Element['scrollTo'];
    try {
      clients = [ACME, BOB, {id: 'c3', name: 'Acorn Homes', phone: '0113 1'}];
      queryStatus = 'complete';
      page();
      const field = await screen.findByRole('textbox', {name: /^Search clients/});
      await userEvent.type(field, 'a');
      expect(screen.queryByRole('listbox', {name: 'Client suggestions'})).toBeNull();
      await userEvent.type(field, 'c');
      if (!narrow) {
        expect(screen.queryByRole('listbox', {name: 'Client suggestions'})).toBeNull();
        return;
      }
      const list = screen.getByRole('listbox', {name: 'Client suggestions'});
      expect(
        within(list)
          .getAllByRole('option')
          .map((o) => o.textContent),
      ).toEqual(['AHAcorn Homes0113 1', 'ALAcme Lettingsoffice@acme.test • 1 Dock St']);
      await userEvent.keyboard('{Escape}');
      expect(screen.queryByRole('listbox')).toBeNull();
      field.blur();
      await userEvent.click(field);
      expect(screen.getByRole('listbox', {name: 'Client suggestions'})).toBeInTheDocument();

      // Enter takes the only suggestion: its name goes into the field and the list closes.
      await userEvent.type(field, 'm');
      expect(within(screen.getByRole('listbox')).getAllByRole('option')).toHaveLength(1);
      await userEvent.keyboard('{Enter}');
      expect(field).toHaveValue('Acme Lettings');
      expect(screen.queryByRole('listbox')).toBeNull();
      expect(scrolled).toHaveBeenLastCalledWith({top: 0});

      // A tap on a suggestion chooses it too.
      await userEvent.clear(field);
      await userEvent.type(field, 'aco');
      await userEvent.click(within(screen.getByRole('listbox')).getByText('Acorn Homes'));
      expect(field).toHaveValue('Acorn Homes');
      expect(screen.queryByRole('listbox')).toBeNull();
    } finally {
      media.mockRestore();
    }
  });
});
