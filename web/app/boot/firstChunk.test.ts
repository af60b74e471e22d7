import {describe, expect, it} from 'vitest';
import {checkFirstChunk} from './firstChunk.ts';

// A built bundle in miniature: the entry chunk with the modules it holds, and
// what each loader module imports lazily.
const LAZY: Record<string, string[]> = {
  'app/lazyPages.tsx': ['/src/pages/Dashboard.tsx'],
  'app/signedInApp.tsx': ['/src/app/SignedInProviders.tsx'],
  'app/empty.tsx': [],
};
const lazyImportsOf = (loader: string) => LAZY[loader] ?? null;
const bundleWith = (...moduleIds: string[]) => ({
  'index.js': {type: 'chunk' as const, isEntry: true, fileName: 'index.js', code: 'x'.repeat(1000), moduleIds},
});

describe('the first chunk check', () => {
  it.each([
    ['only the sign-in form in the entry', ['/src/auth/LoginPage.tsx'], []],
    ['a page of the first loader in the entry', ['/src/pages/Dashboard.tsx'], ['/src/pages/Dashboard.tsx is in the first chunk index.js']],
    ['the sync layer of the second loader in the entry', ['/src/app/SignedInProviders.tsx'], ['/src/app/SignedInProviders.tsx is in the first chunk index.js']],
  ])('%s', (_case, inEntry, faults) => {
    const result = checkFirstChunk(bundleWith(...inEntry), lazyImportsOf, ['app/lazyPages.tsx', 'app/signedInApp.tsx']);
    expect(result.faults).toEqual(faults);
    expect(result.gzipBytes).toBeGreaterThan(0);
  });

  it('names a loader that loads nothing lazily, and a bundle without an entry', () => {
    expect(checkFirstChunk(bundleWith(), lazyImportsOf, 'app/empty.tsx').faults).toEqual(['app/empty.tsx loads no page lazily']);
    expect(checkFirstChunk({}, lazyImportsOf, 'app/lazyPages.tsx').faults).toEqual(['the bundle has no entry chunk']);
  });
});
