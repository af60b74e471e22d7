import 'fake-indexeddb/auto';
import '../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import type {ReactNode} from 'react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {AUTH_TOKEN_KEY, AuthProvider} from '../auth/AuthProvider.tsx';
import {SessionProviders} from './SessionProviders.tsx';

// The sync layer stands in as a marked frame, counting each time it is fetched.
const layer = vi.hoisted(() => ({fetched: 0}));
vi.mock('./SignedInProviders.tsx', () => {
  layer.fetched++;
  return {SignedInProviders: ({children}: {children?: ReactNode}) => <div data-testid="sync-layer">{children}</div>};
});
vi.mock('./SignedInRoutes.tsx', () => ({SignedInArea: () => null}));

const b64 = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '');
const token = `${b64({alg: 'HS256'})}.${b64({sub: 'u1', name: 'Ann Lee', role: 'admin', companyId: 'c1', exp: Math.floor(Date.now() / 1000) + 3600})}.sig`;

function mount() {
  render(
    <AuthProvider navigate={vi.fn()}>
      <SessionProviders>
        <p>the page</p>
      </SessionProviders>
    </AuthProvider>,
  );
}

afterEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
});

// One module state for the file: the signed-out case runs first, before the layer was ever fetched.
describe('the session providers', () => {
  it('show a signed-out page at once, without the sync layer, and mount the layer beside it when the page is idle', async () => {
    let idle: (() => void) | undefined;
    vi.stubGlobal('requestIdleCallback', (callback: () => void) => ((idle = callback), 1));
    vi.stubGlobal('cancelIdleCallback', () => undefined);
    mount();
    expect(await screen.findByText('the page')).toBeTruthy();
    expect(layer.fetched).toBe(0);
    expect(screen.queryByTestId('sync-layer')).toBeNull();

    // The idle wait is asked for by an effect, which a busy machine may run after the page shows.
    await vi.waitFor(() => expect(idle).toBeTypeOf('function'));
    idle!();
    const frame = await screen.findByTestId('sync-layer');
    expect(layer.fetched).toBe(1);
    expect(frame.textContent).toBe('');
    expect(screen.getByText('the page')).toBeTruthy();
  });

  it('render a signed-in page inside the sync layer only', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, token);
    mount();
    const page = await screen.findByText('the page');
    expect(page.closest('[data-testid="sync-layer"]')).not.toBeNull();
  });
});
