import {StrictMode, useState} from 'react';
import {createRoot} from 'react-dom/client';
import {ThemeProvider} from '../../web/platform/theme.tsx';
import {Part2PurposeSection, Part3ConditionSection, Part4DeclarationSection, onShiftArrowNavigate} from '../../web/certificates/eicr/DetailsParts.tsx';
import {KitHarness} from '../../web/certificates/kit/kitTestHarness.tsx';
import type {SignerUser} from '../../web/certificates/signing/SignAsPicker.tsx';
import './details.css';

declare global {
  interface Window {
    __report?: Record<string, unknown>;
    __signed?: unknown[];
  }
}

const users: SignerUser[] = [
  {id: 'u1', name: 'Alan Brook'},
  {id: 'u2', name: 'Jane Supervisor'},
];

// Parts 2 to 4 over plain state, as the details step shows them; signing
// records what it was asked and fills the inspector block.
function DetailsPage() {
  const [locked] = useState(new URLSearchParams(location.search).has('locked'));
  window.__signed ??= [];
  return (
    <KitHarness
      initial={{}}
      isLocked={locked}
      probe={(report) => {
        window.__report = report;
      }}
    >
      <main className="mx-auto grid max-w-5xl gap-6 p-4 sm:p-8" onKeyDown={onShiftArrowNavigate}>
        <Part2PurposeSection />
        <Part3ConditionSection />
        <Part4DeclarationSection
          allUsers={users}
          currentUser={users[0]}
          isLocked={locked}
          signAllEmptyFields={(user, date) => window.__signed!.push(['all', user.id, date])}
          signSingleBlock={(path, user, date) => window.__signed!.push([path, user.id, date])}
        />
      </main>
    </KitHarness>
  );
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme="light" storageKey="kelvanor-details-theme">
      <DetailsPage />
    </ThemeProvider>
  </StrictMode>,
);
