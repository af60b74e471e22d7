import '../ui/test-setup.ts';
import {act, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../platform/router.tsx';

// The client list over a stand-in replica and a stand-in e-mail API: each card's status
// line, and the e-mail history drawer opened from a card or from the address.
let clients: Record<string, unknown>[] = [];
let queryStatus = 'unknown';
vi.mock('../sync/useSyncQuery.ts', () => ({
  useSyncQuery: () => [clients, {type: queryStatus}],
  LIST_QUERY_OPTIONS: {},
}));
vi.mock('../data/queries.ts', () => ({namedQueries: {client_25fbf3be: () => 'clients'}}));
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
    const acme = screen.getByText('Acme Lettings').closest('[data-client-id]') as HTMLElement;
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
});
