import {StrictMode, useEffect} from 'react';
import {createRoot} from 'react-dom/client';
import {ThemeProvider} from '../../web/platform/theme.tsx';
import {AppToaster} from '../../web/app/AppToaster.tsx';
import {Step2_Observations} from '../../web/certificates/observations/Step2_Observations.tsx';
import {setOfflineOwner} from '../../web/offline/rules/offlineOwner.ts';
import {HarnessFormProvider} from './stubs/form.tsx';
import './observations.css';

setOfflineOwner({userId: 'u1', companyId: 'co1'});

declare global {
  interface Window {
    __renderStart?: number;
    __firstRenderMs?: number;
  }
}

// Eleven observations, two of them at "Kitchen" spelled differently; with ?count=N
// (the benchmark) N observations of mixed codes over 40 locations, every third with photos.
const locations = ['Kitchen', 'kitchen ', 'Hall', 'Loft', 'Garage', '', 'Bedroom 2', 'Bedroom 10', 'Hall', 'Loft', 'Landing'];
const codes = ['C2', 'C3', 'C1', 'FI', 'C3', 'N/A', 'C2', 'C3', 'FI', 'C3', 'C1'];
const count = Number(new URLSearchParams(location.search).get('count') ?? 0);
const seeded =
  count > 0
    ? Array.from({length: count}, (_, i) => ({
        code: ['C1', 'C2', 'C3', 'C3', 'FI', 'N/A'][i % 6]!,
        locationReference: `Room ${i % 40}`,
        photos: i % 3 === 0 ? [`local:bench${i}`, '/api/assets/photos/bench.jpg'] : [],
        text: `Observation ${i + 1}: ${'damaged accessory with exposed live parts behind the faceplate '.repeat(1 + (i % 3))}`,
      }))
    : locations.map((locationReference, i) => ({code: codes[i]!, locationReference, photos: [], text: `Seeded observation ${i + 1}`}));
const initial = {
  id: 'harness-eicr',
  part5_summary: {},
  observations: seeded.map((o, i) => ({
    id: `seed-${i}`,
    reportId: 'harness-eicr',
    itemNo: String(i + 1),
    order: String(i + 1),
    linkedItemRef: 'manual',
    observationText: o.text,
    code: o.code,
    locationReference: o.locationReference,
    photos: o.photos,
  })),
};

/** Marks the first frame after the step has mounted. */
function RenderProbe() {
  useEffect(() => {
    requestAnimationFrame(() => {
      window.__firstRenderMs ??= performance.now() - (window.__renderStart ?? 0);
    });
  }, []);
  return null;
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
window.__renderStart = performance.now();
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme="light" storageKey="kelvanor-observations-theme">
      <main className="mx-auto max-w-4xl p-4">
        <HarnessFormProvider initial={initial}>
          <Step2_Observations />
          <RenderProbe />
        </HarnessFormProvider>
      </main>
      <AppToaster />
    </ThemeProvider>
  </StrictMode>,
);
