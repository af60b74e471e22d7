import {defineConfig} from 'vitest/config';

// Browser and whole-stack tests. They share one running stack (global setup)
// and one machine's worth of Chromium, so files run one after another.
export default defineConfig({
  test: {
    include: ['**/*.e2e.test.ts'],
    exclude: ['**/node_modules/**'],
    globalSetup: ['support/global-setup.ts'],
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 240_000,
  },
});
