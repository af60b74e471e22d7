import {defineConfig} from 'vitest/config';

// Benchmarks that run the web app's browser modules (the write journal) need the
// environment the app is built with; vitest gives them that, plain tsx does not.
export default defineConfig({
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-bench')},
  test: {
    include: ['bench/reportOperations.bench.ts'],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
