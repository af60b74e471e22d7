import '../../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../base/merge.ts';

// A keystroke's reach on a page of the certificate shell, through the kind's real provider:
// every text control counts its renders by id, and the details sections count theirs.
const renders = vi.hoisted(() => new Map<string, number>());
const bump = (key: string) => renders.set(key, (renders.get(key) ?? 0) + 1);
vi.mock('../../ui/input.tsx', async (load) => {
  const real = await load<typeof import('../../ui/input.tsx')>();
  return {...real, Input: (props: {id?: string}) => (bump(String(props.id)), real.Input(props as never))};
});
vi.mock('../../ui/textarea.tsx', async (load) => {
  const real = await load<typeof import('../../ui/textarea.tsx')>();
  return {...real, Textarea: (props: {id?: string}) => (bump(String(props.id)), real.Textarea(props as never))};
});
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => (bump('details'), null)}));
// Persistence is a plain state holder: what is tested is who re-renders for an edit.
vi.mock('../persistence/useReportPersistence.tsx', async () => ({
  useReportPersistence: (await import('../persistence/persistenceTestKit.ts')).plainReportPersistence(),
}));
const auth = vi.hoisted(() => ({user: {id: 'u1', name: 'Ann', companyId: 'co1', role: 'admin'}, apiToken: 'token'}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => auth, useOptionalAuth: () => auth}));
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => async () => new Response('{}')}));
vi.mock('../../platform/networkState.ts', () => ({useIsOnline: () => true, useIsSyncSafe: () => true, useSyncHealth: () => ({status: 'online'})}));
vi.mock('../../platform/router.tsx', async (original) => ({...(await original<Record<string, unknown>>()), useNavigate: () => vi.fn()}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({
  useSchemeRegistration: () => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}}),
}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: () => null}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [undefined, {type: 'unknown'}], DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../data/queries.ts', () => ({namedQueries: new Proxy({}, {get: (_t, name) => () => ({name})})}));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({...(await original<Record<string, unknown>>()), useReviewPrompt: () => ({})}));

const {SolarArrayTestFormProvider} = await import('./SolarArrayTestFormProvider.tsx');
const {useSolarArrayTestForm} = await import('./solarArrayTestFormContext.ts');
const {SolarArrayTestCertificatePage} = await import('./SolarArrayTestCertificatePage.tsx');

const EXTENT = 'Extent of the electrical installation covered by this report';
const INVERTER = 'Location of inverter';
const report = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  siteAddress: '12 High St, Leeds',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
  test_details: {
    extentOfInstallation: 'Roof array',
    inverterLocation: 'Garage',
    arrays: [
      {id: 'a1', arrayNumber: '1'},
      {id: 'a2', arrayNumber: '2'},
    ],
  },
  declaration: {inspectorName: 'ANN'},
};

let form: ReturnType<typeof useSolarArrayTestForm> | null = null;
function WholeForm() {
  bump('whole');
  form = useSolarArrayTestForm();
  return null;
}
const Host = ({current}: {current: PlainObject}) => (
  <SolarArrayTestFormProvider reportId="r1" initialReport={current as never}>
    <WholeForm />
    <SolarArrayTestCertificatePage />
  </SolarArrayTestFormProvider>
);

describe('a shell page on its form store', () => {
  it('a keystroke re-renders its own field and the whole-form readers, not the page, the other cards or other fields', async () => {
    renders.clear();
    render(<Host current={report} />);
    const before = new Map(renders);
    const field = screen.getByLabelText(EXTENT);
    await userEvent.type(field, ' and battery');
    expect(field).toHaveValue('Roof array and battery');
    expect(form!.report?.test_details).toMatchObject({extentOfInstallation: 'Roof array and battery', inverterLocation: 'Garage'});
    expect(renders.get(field.id)! - before.get(field.id)!).toBeGreaterThanOrEqual(5);
    expect(renders.get('whole')! - before.get('whole')!).toBeGreaterThanOrEqual(5);
    const others = [...before.keys()].filter((id) => id !== field.id && id !== 'whole');
    // The details sections, both array blocks' inputs and the declaration's.
    expect(others.length).toBeGreaterThan(10);
    expect(others.filter((id) => renders.get(id) !== before.get(id))).toEqual([]);
  });

  it('a newer server copy, and a write through the form from elsewhere, reach the fields that show them', () => {
    const view = render(<Host current={report} />);
    view.rerender(<Host current={{...report, test_details: {...report.test_details, extentOfInstallation: 'Roof and carport'}}} />);
    expect(screen.getByLabelText(EXTENT)).toHaveValue('Roof and carport');
    act(() => void form!.updateReport({'test_details.inverterLocation': 'Loft'}));
    expect(screen.getByLabelText(INVERTER)).toHaveValue('Loft');
    expect(screen.getByLabelText(EXTENT)).toHaveValue('Roof and carport');
  });
});
