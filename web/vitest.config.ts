import {defineConfig} from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-test')},
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['**/node_modules/**', 'dist/**', '**/*.pg.test.ts'],
    // Component tests drive jsdom through many renders; beside the other suites on a
    // small machine a healthy one can take several times its quiet duration.
    testTimeout: 60_000,
    setupFiles: ['./testSetup.ts'],
  },
});
