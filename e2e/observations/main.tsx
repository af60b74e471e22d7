import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import {ThemeProvider} from '../../web/app/theme.tsx';
import {AppToaster} from '../../web/app/AppToaster.tsx';
import {Step2_Observations} from '../../web/certificates/observations/Step2_Observations.tsx';
import {setOfflineOwner} from '../../web/offline/offlineOwner.ts';
import {HarnessFormProvider} from './stubs/form.tsx';
import './observations.css';

setOfflineOwner({userId: 'u1', companyId: 'co1'});

// Eleven observations, two of them at "Kitchen" spelled differently.
const locations = ['Kitchen', 'kitchen ', 'Hall', 'Loft', 'Garage', '', 'Bedroom 2', 'Bedroom 10', 'Hall', 'Loft', 'Landing'];
const codes = ['C2', 'C3', 'C1', 'FI', 'C3', 'N/A', 'C2', 'C3', 'FI', 'C3', 'C1'];
const initial = {
  id: 'harness-eicr',
  part5_summary: {},
  observations: locations.map((locationReference, i) => ({
    id: `seed-${i}`, reportId: 'harness-eicr', itemNo: String(i + 1), order: String(i + 1), linkedItemRef: 'manual',
    observationText: `Seeded observation ${i + 1}`, code: codes[i], locationReference, photos: [],
  })),
};

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme="light" storageKey="kelvanor-observations-theme">
      <main className="mx-auto max-w-4xl p-4">
        <HarnessFormProvider initial={initial}>
          <Step2_Observations />
        </HarnessFormProvider>
      </main>
      <AppToaster />
    </ThemeProvider>
  </StrictMode>,
);
