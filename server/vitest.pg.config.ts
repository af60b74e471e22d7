import {defineConfig} from 'vitest/config';

// Integration tests against a real PostgreSQL and zero-cache that the run
// starts itself. They share one stack, so files run one after another.
export default defineConfig({
  test: {
    include: ['src/**/*.pg.test.ts', 'test/**/*.pg.test.ts'],
    globalSetup: ['test/pg-global-setup.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 180_000,
  },
});
