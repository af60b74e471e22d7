import {defineConfig} from 'vitest/config';

// Browser and whole-stack tests. They share one running stack (global setup)
// and one machine's worth of Chromium, so files run one after another; make test
// splits the files into shards, each process with its own stack. A file that stops,
// pauses or reconfigures a shared service may do so: no other file runs beside it.
export default defineConfig({
  test: {
    include: ['**/*.e2e.test.ts'],
    exclude: ['**/node_modules/**'],
    globalSetup: ['support/global-setup.ts'],
    fileParallelism: false,
    testTimeout: 360_000,
    // A browser test runs beside other suites on a small machine, where a
    // page can miss a deadline through no fault of the product. One more try
    // keeps such a stall from failing the run; a fault that repeats still
    // fails, and the report names every test that needed the second try.
    retry: 1,
    hookTimeout: 240_000,
  },
});
