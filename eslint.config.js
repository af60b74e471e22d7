// ESLint for the TypeScript of the web app, the API server, the browser tests
// and the scripts. Formatting is Prettier's job, layers and circles are
// dependency-cruiser's; this catches what neither sees.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// Folders the API server runs as they are: no browser globals and no React.
const DOM_FREE = ['web/base/**', 'web/domain/**', 'web/data/**', 'web/offline/rules/**'];

export default tseslint.config(
  {ignores: ['**/node_modules/**', '**/dist/**', '**/build/**', '**/build-*/**', '.tmp/**', 'artifacts/**', 'data/**', 'shell/**', 'render/**']},
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    languageOptions: {globals: {...globals.browser, ...globals.node}},
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', {argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_'}],
    },
  },
  {
    // React code only: the browser tests' `use...` helpers are not hooks.
    files: ['web/**/*.ts', 'web/**/*.tsx', 'e2e/**/*.tsx'],
    plugins: {'react-hooks': reactHooks},
    rules: {
      // A hook called conditionally, or an effect reading a stale value, loses an edit in a save path.
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // A promise dropped in the server or the offline layer is a write nobody waits for.
    files: ['server/src/**/*.ts', 'web/offline/**/*.ts', 'web/offline/**/*.tsx'],
    languageOptions: {parserOptions: {projectService: true, tsconfigRootDir: import.meta.dirname}},
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
    },
  },
  {
    files: DOM_FREE,
    languageOptions: {globals: {...globals.es2024}},
    rules: {
      'no-restricted-globals': ['error', 'window', 'document', 'navigator', 'localStorage', 'sessionStorage', 'indexedDB'],
      'no-restricted-imports': [
        'error',
        {patterns: [{group: ['react', 'react-dom', 'react/*', 'react-dom/*'], message: 'This folder is run by the API server: keep React out of it.'}]},
      ],
    },
  },
);
