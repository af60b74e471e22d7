import {defineConfig} from 'vitest/config';

export default defineConfig({
  test: {
    include: ['src/**/*.test.ts', 'test/**/*.test.ts'],
    exclude: ['**/node_modules/**', '**/*.pg.test.ts'],
    // Building the whole app for a test is slow beside the other suites on a small machine.
    testTimeout: 20_000,
  },
});
