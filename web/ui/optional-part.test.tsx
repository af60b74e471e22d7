import {render, screen} from '@testing-library/react';
import {lazy, Suspense} from 'react';
import {describe, expect, it, vi} from 'vitest';
import {OptionalPart} from './optional-part.tsx';

describe('OptionalPart', () => {
  it('leaves out a lazy part whose chunk failed to load and keeps the rest of the page', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const Missing = lazy(() => Promise.reject(new TypeError('Failed to fetch dynamically imported module')));
    render(
      <main>
        <p>Report header</p>
        <OptionalPart>
          <Suspense fallback={<span>loading</span>}>
            <Missing />
          </Suspense>
        </OptionalPart>
      </main>,
    );
    await vi.waitFor(() => expect(screen.queryByText('loading')).toBeNull());
    // The page around it stays; without the boundary the error would unmount it all.
    expect(screen.getByRole('main').textContent).toBe('Report header');
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining('Left out'), expect.any(TypeError));
  });
});
