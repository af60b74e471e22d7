import {defineConfig} from 'vitest/config';
import {TimedSequencer} from './support/sequencer.ts';

export default defineConfig({
  test: {
    include: ['**/*.e2e.test.ts'],
    exclude: ['**/node_modules/**'],
    globalSetup: ['support/global-setup.ts'],
    fileParallelism: false,
    sequence: {sequencer: TimedSequencer},
    testTimeout: 360_000,
    // A browser test runs beside other suites on a small machine, where a
    // page can miss a deadline through no fault of the product. One more try
    // keeps such a stall from failing the run; a fault that repeats still
    // fails, and the report names every test that needed the second try.
    retry: 1,
    hookTimeout: 240_000,
  },
});
