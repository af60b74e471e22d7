// Builds the test-only lock harness page; never part of the product build.
// The page mounts the real EICR loader and form state; in place of the editor
// it mounts a probe that edits and locks as the test asks. The test passes the
// sync server's address (its fault proxy) through the environment.
import {fileURLToPath} from 'node:url';
import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/lock-harness/',
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: [{find: /^\.\/EicrEditor\.tsx$/, replacement: fileURLToPath(new URL('./LockProbe.tsx', import.meta.url))}],
  },
  define: {__KELVANOR_VERSION__: JSON.stringify('0.0.0-harness')},
  logLevel: 'warn',
  build: {emptyOutDir: true, sourcemap: false, target: 'es2022'},
});
