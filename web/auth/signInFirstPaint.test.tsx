import '../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import {twMerge} from 'tailwind-merge';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {resetNetworkState} from '../platform/networkState.ts';
import {FIRST_PAINT_CLASSES} from '../ui/cnFirstPaint.ts';
import {AuthProvider} from './AuthProvider.tsx';
import {LoginPage} from './LoginPage.tsx';

const merges = vi.hoisted(() => [] as string[]);
vi.mock('tailwind-merge', async (original) => {
  const real = await original<typeof import('tailwind-merge')>();
  return {
    ...real,
    twMerge: (...args: Parameters<typeof real.twMerge>) => {
      merges.push(args.join(' '));
      return real.twMerge(...args);
    },
  };
});

beforeEach(() => {
  merges.length = 0;
  localStorage.clear();
  window.history.replaceState(null, '', '/login');
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(JSON.stringify({status: 'ok'}), {status: 200})),
  );
});

afterEach(() => {
  window.history.replaceState(null, '', '/');
  resetNetworkState();
  vi.unstubAllGlobals();
});

describe('the sign-in form at start-up', () => {
  // tailwind-merge builds its tables on the first merge, a cost the first
  // paint of the form need not pay: its class names are resolved ahead.
  it('paints without a merge of class names at run time', () => {
    render(
      <AuthProvider navigate={() => undefined} apiBaseUrl="http://api.test">
        <LoginPage />
      </AuthProvider>,
    );
    expect(screen.getByLabelText('Password')).toBeTruthy();
    const missing = [...new Set(merges)].map((joined) => `  ${JSON.stringify(joined)}: ${JSON.stringify(twMerge(joined))},`);
    expect(missing, `add these to FIRST_PAINT_CLASSES:\n${missing.join('\n')}`).toEqual([]);
  });

  it('resolves every class list as tailwind-merge does', () => {
    for (const [joined, resolved] of Object.entries(FIRST_PAINT_CLASSES)) expect(resolved, joined).toBe(twMerge(joined));
  });
});
