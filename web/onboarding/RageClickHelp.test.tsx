import '../ui/test-setup.ts';
import {act, render} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const h = vi.hoisted(() => ({written: [] as unknown[], toast: vi.fn(), fail: false}));
vi.mock('sonner', () => ({toast: h.toast}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'c1'}})}));
vi.mock('../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => ({})}));
vi.mock('../offline/journal.ts', () => ({
  runJournaledMutation: async (_c: unknown, mutation: unknown) => {
    if (h.fail) throw new Error('journal full');
    h.written.push(mutation);
  },
}));
vi.mock('../data/mutators.ts', () => ({mutators: {rage_events: {insert: (row: unknown) => ({insert: row})}}}));

const {RageClickHelp} = await import('./RageClickHelp.tsx');

async function rageOn(button: Element) {
  for (let i = 0; i < 5; i++) {
    button.dispatchEvent(new MouseEvent('click', {bubbles: true, button: 0}));
    await vi.advanceTimersByTimeAsync(50);
  }
  await act(async () => vi.advanceTimersByTimeAsync(1100));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(Element.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList);
  sessionStorage.clear();
  h.written.length = 0;
  h.toast.mockReset();
  h.fail = false;
  window.history.replaceState(null, '', '/eicr/r1/step/3?token=abc#notes');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('RageClickHelp', () => {
  it('offers help with a way to support and records the offer without the query or hash', async () => {
    const support = vi.fn();
    const view = render(
      <div>
        <RageClickHelp onSupportClick={support} />
        <button data-testid="lock">Lock</button>
      </div>,
    );
    await rageOn(view.getByTestId('lock'));
    expect(h.toast).toHaveBeenCalledTimes(1);
    const [title, options] = h.toast.mock.calls[0] as [string, {action: {label: string; onClick: () => void}; className: string; duration: number}];
    expect([title, options.className, options.duration, options.action.label]).toEqual(['Having trouble?', 'rage-click-toast', Infinity, 'Get help']);
    options.action.onClick();
    expect(support).toHaveBeenCalled();
    expect(h.written).toEqual([
      {
        insert: expect.objectContaining({
          id: expect.stringMatching(/^[A-Za-z0-9_-]{21}$/),
          userId: 'u1',
          companyId: 'c1',
          pageUrl: `${window.location.origin}/eicr/r1/step/3`,
          elementSelector: '[data-testid="lock"]',
          clickCount: 5,
          deviceType: 'desktop',
          resolved: false,
        }),
      },
    ]);
  });

  it('records but shows nothing without a support channel, and a failed record is only logged', async () => {
    h.fail = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const view = render(
      <div>
        <RageClickHelp onSupportClick={null} />
        <button id="dead">Go</button>
      </div>,
    );
    await rageOn(view.container.querySelector('#dead')!);
    expect(h.toast).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('Could not record support offer', expect.any(Error));
  });
});
