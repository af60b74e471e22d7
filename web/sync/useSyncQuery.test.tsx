import '../ui/test-setup.ts';
import {act, cleanup, render, screen} from '@testing-library/react';
import {ZeroProvider} from '@rocicorp/zero/react';
import {afterEach, describe, expect, it} from 'vitest';
import {mutators} from '../data/mutators.ts';
import {namedQueries} from '../data/queries.ts';
import {createSyncClient, type SyncClient} from './syncClient.ts';
import {DETAIL_QUERY_OPTIONS, LIST_QUERY_OPTIONS, useSyncQuery} from './useSyncQuery.ts';

// A real sync client on an in-memory replica with no server: rows written
// through the mutators must reach the hook live, and statuses stay local.
const member = {id: 'user-1', name: 'Ann', companyId: 'co-1', role: 'admin'};
let client: SyncClient | null = null;
async function newClient() {
  client = createSyncClient({member, token: 'token', serverUrl: 'http://127.0.0.1:9', kvStore: 'mem', onStorageFailure() {}, onRestartNeeded() {}});
  return client;
}
afterEach(async () => {
  cleanup();
  await client?.close();
  client = null;
});

const snippet = (id: string, title: string) =>
  mutators.snippets.insert({
    id,
    companyId: member.companyId,
    createdBy: member.id,
    reportType: 'eicr',
    fieldPath: 'x',
    title,
    content: title,
    createdAt: '2026-01-01',
  } as never);

function Snippets({enabled}: {enabled: boolean}) {
  const [rows, status] = useSyncQuery(namedQueries.snippets_13c04c55({p0: member.companyId, p1: 'eicr'}), {...LIST_QUERY_OPTIONS, enabled});
  return (
    <p data-testid="list">{`${status.type}:${rows
      .map((r) => r.title)
      .sort()
      .join(',')}`}</p>
  );
}
function OneSnippet({id, enabled = true}: {id: string | null; enabled?: boolean}) {
  const [row, status] = useSyncQuery(id ? namedQueries.writeRow({table: 'snippets', id}) : null, {...DETAIL_QUERY_OPTIONS, enabled});
  return <p data-testid="one">{`${status.type}:${row === undefined ? 'none' : JSON.stringify(row)}`}</p>;
}

describe('useSyncQuery', () => {
  it('fixes the list and detail lifetimes', () => {
    expect(LIST_QUERY_OPTIONS).toEqual({ttl: '10m'});
    expect(DETAIL_QUERY_OPTIONS).toEqual({ttl: '30s'});
  });

  it('gives live rows of a list query, and an empty list while disabled', async () => {
    const z = await newClient();
    const view = render(
      <ZeroProvider zero={z}>
        <Snippets enabled={false} />
      </ZeroProvider>,
    );
    expect(screen.getByTestId('list').textContent).toBe('unknown:');
    view.rerender(
      <ZeroProvider zero={z}>
        <Snippets enabled />
      </ZeroProvider>,
    );
    await act(async () => {
      await z.mutate(snippet('s2', 'Zed')).client;
      await z.mutate(snippet('s1', 'Acme')).client;
    });
    // No server answered: the rows are local, never "complete".
    expect(screen.getByTestId('list').textContent).toBe('unknown:Acme,Zed');
    await act(async () => {
      await z.mutate(mutators.snippets.update({id: 's2', title: 'Beta'} as never)).client;
    });
    expect(screen.getByTestId('list').textContent).toBe('unknown:Acme,Beta');
  });

  it('gives one row or nothing for a one-row query; a disabled or absent query gives nothing', async () => {
    const z = await newClient();
    await z.mutate(snippet('s1', 'Acme')).client;
    const mount = (id: string | null, enabled: boolean) => (
      <ZeroProvider zero={z}>
        <OneSnippet id={id} enabled={enabled} />
      </ZeroProvider>
    );
    const view = render(mount(null, true));
    expect(screen.getByTestId('one').textContent).toBe('unknown:none');
    view.rerender(mount('s1', false));
    expect(screen.getByTestId('one').textContent).toBe('unknown:none');
    view.rerender(mount('s1', true));
    await act(async () => {});
    expect(JSON.parse(screen.getByTestId('one').textContent!.slice('unknown:'.length))).toMatchObject({id: 's1', title: 'Acme'});
    view.rerender(mount('missing', true));
    await act(async () => {});
    expect(screen.getByTestId('one').textContent).toBe('unknown:none');
    await act(async () => {
      await z.mutate(mutators.snippets.delete({id: 's1'} as never)).client;
    });
    view.rerender(mount('s1', true));
    await act(async () => {});
    expect(screen.getByTestId('one').textContent).toBe('unknown:none');
  });
});
