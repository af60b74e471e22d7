// Builds the test-only live-link page; never part of the product build.
import {fileURLToPath} from 'node:url';
import {defineConfig} from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  // The product's public files (the display font) at the same paths as in the app.
  publicDir: fileURLToPath(new URL('../../web/public', import.meta.url)),
  plugins: [react(), tailwindcss()],
  logLevel: 'warn',
  build: {emptyOutDir: true, sourcemap: false, target: 'es2022'},
});
