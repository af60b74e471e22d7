import '../../../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {BuilderProgress} from './BuilderProgress.tsx';
import type {GenerationResult} from './useObservationBuilderRuns.tsx';

describe('BuilderProgress', () => {
  it.each([
    [null, 'Building your observations', 'thinking'],
    [{status: 'complete', elapsedSeconds: 4}, 'Ready for your review', 'done'],
    [{status: 'error'}, 'Generation interrupted', 'error'],
    [{status: 'empty'}, 'A little more detail will help', 'idle'],
  ] as const)('with result %o reads "%s" beside a %s orb', (result, title, orb) => {
    const {container} = render(<BuilderProgress observations={[]} count={0} result={result as GenerationResult | null} />);
    expect(screen.getByRole('heading', {name: title})).toBeInTheDocument();
    const shown = container.querySelector('[data-slot="ai-orb"]');
    expect(shown?.getAttribute('data-state')).toBe(orb);
    // Decorative: the status line speaks for it.
    expect(shown?.getAttribute('role')).toBeNull();
  });
});
