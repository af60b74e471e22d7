import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {KitPage} from './KitPage.tsx';
import './kit.css';

// The screenshot test picks the scheme by query so both come from one build.
const scheme = new URLSearchParams(location.search).get('theme');
document.documentElement.classList.add(scheme === 'dark' ? 'dark' : 'light');

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <KitPage />
  </StrictMode>,
);
