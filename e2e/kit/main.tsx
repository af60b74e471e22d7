import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {ThemeProvider} from '../../web/platform/theme.tsx';
import {markBackdropBlur} from '../../web/ui/floating.ts';
import {KitPage} from './KitPage.tsx';
import './kit.css';

// The screenshot test picks the scheme by query so both come from one build.
const scheme = new URLSearchParams(location.search).get('theme') === 'dark' ? 'dark' : 'light';
document.documentElement.classList.add(scheme);
markBackdropBlur();

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme={scheme} storageKey="kelvanor-kit-theme">
      <KitPage />
    </ThemeProvider>
  </StrictMode>,
);
