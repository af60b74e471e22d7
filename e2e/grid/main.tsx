import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {ThemeProvider, type Theme} from '../../web/platform/theme.tsx';
import {GridHarness} from './GridHarness.tsx';
import './grid.css';

// The browser tests pick the case by query so every case comes from one build.
const params = new URLSearchParams(location.search);
const theme = (['light', 'dark', 'system'] as const).find((name) => name === params.get('theme')) ?? 'light';

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme={theme as Theme} storageKey="kelvanor-grid-harness-theme">
      <GridHarness
        rows={Number(params.get('rows') ?? 12)}
        readOnly={params.get('readonly') === '1'}
        demo={params.get('demo') === '1'}
        banner={params.get('banner') === '1'}
      />
    </ThemeProvider>
  </StrictMode>,
);
