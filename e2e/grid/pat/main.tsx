import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {ThemeProvider} from '../../../web/platform/theme.tsx';
import {PatGridHarness} from './PatGridHarness.tsx';
import '../grid.css';

const params = new URLSearchParams(location.search);
const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme="light" storageKey="kelvanor-grid-harness-theme">
      <PatGridHarness rows={Number(params.get('rows') ?? 12)} />
    </ThemeProvider>
  </StrictMode>,
);
