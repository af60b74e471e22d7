import './test-setup.ts';
import {act, render} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {ThinkingOrb} from './thinking-orb.tsx';

afterEach(() => vi.restoreAllMocks());

/** jsdom has no canvas: a stand-in 2D context that counts the frames drawn. */
function countDraws(): {draws: () => number} {
  let draws = 0;
  const context = new Proxy({} as Record<string, unknown>, {
    get: (_target, key) => (key === 'clearRect' ? () => void draws++ : () => undefined),
    set: () => true,
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as never);
  return {draws: () => draws};
}

describe('ThinkingOrb', () => {
  it('draws again for a theme change of its own ancestors only, not for classes changed elsewhere on the page', async () => {
    const {draws} = countDraws();
    const {container} = render(
      <div>
        <section id="scope">
          <ThinkingOrb paused />
        </section>
        <p id="elsewhere" />
      </div>,
    );
    const first = draws();
    expect(first).toBe(1);

    const elsewhere = container.querySelector('#elsewhere')!;
    await act(async () => {
      elsewhere.className = 'text-blue-800';
      elsewhere.setAttribute('data-theme', 'dark');
    });
    expect(draws()).toBe(first);

    await act(async () => container.querySelector('#scope')!.classList.add('dark'));
    expect(draws()).toBe(first + 1);
    await act(async () => document.documentElement.setAttribute('data-theme', 'light'));
    expect(draws()).toBe(first + 2);
    document.documentElement.removeAttribute('data-theme');
  });
});
