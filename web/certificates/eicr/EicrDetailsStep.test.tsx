import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {applyReportPatch} from '../../domain/reportPatch.ts';
import {CertificateContext} from '../kit/CertificateContext.tsx';
import {useValueStore} from '../kit/reportStore.ts';

// The details step over a stand-in form: the client choice and its printed
// details, the guidance for a new report, and who may be picked to sign.
let role = 'admin';
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ann Inspector', companyId: 'co1', role}})}));
// The device's replica of report rows, as the address field reads them by table and id.
const replica = vi.hoisted(() => new Map<string, Record<string, unknown>>());
const syncClient = vi.hoisted(() => ({
  context: {},
  // The server confirms the replica: a row the device lacks is not there either.
  preload: () => ({complete: Promise.resolve(), cleanup: () => {}}),
  run: async (q: {args?: {table?: string; id?: string}}) => replica.get(`${q.args?.table}:${q.args?.id}`),
}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => syncClient, useOptionalSyncClient: () => syncClient}));
const rows: Record<string, unknown[]> = {
  client_25fbf3be: [{id: 'c1', name: 'Acme Lettings', address: '1 Dock St', postcode: 'LS1 1AA', phone: '0113', contractorRefNo: 'CRN-7'}],
  user_87f75eb0: [
    {id: 'u1', name: 'Ann Inspector', role: 'admin'},
    {id: 'u2', name: 'Bob QS', role: 'qs'},
  ],
};
vi.mock('../../data/queries.ts', () => ({namedQueries: new Proxy({}, {get: (_t, name: string) => (args?: unknown) => ({name, args})})}));
vi.mock('../../sync/useSyncQuery.ts', () => ({
  useSyncQuery: (q: {name: string}, o?: {enabled?: boolean}) => [
    o?.enabled === false ? [] : (rows[q.name] ?? (q.name.startsWith('company') ? undefined : [])),
    {type: 'complete'},
  ],
  LIST_QUERY_OPTIONS: {},
  DETAIL_QUERY_OPTIONS: {},
}));
const patches: Record<string, unknown>[] = [];
vi.mock('./ApplicationFormProvider.tsx', async () => {
  const React = await import('react');
  const useForm = () => React.useContext((globalThis as unknown as {__ctx: React.Context<unknown>}).__ctx);
  return {useApplicationForm: useForm, useApplicationFormActions: useForm};
});
const FormContext = (await import('react')).createContext<unknown>(null);
(globalThis as unknown as {__ctx: unknown}).__ctx = FormContext;
const {EicrDetailsStep} = await import('./EicrDetailsStep.tsx');

function Host({initial}: {initial: Record<string, unknown>}) {
  const [report, setReport] = useState(initial);
  const reportStore = useValueStore<Record<string, unknown> | null>(report);
  const updateReport = async (patch: Record<string, unknown>) => {
    patches.push(patch);
    setReport((r) => applyReportPatch(r, patch));
    return {locallySaved: true};
  };
  const form = {
    report,
    updateReport,
    isLocked: false,
    isPristine: !report.id && !report.clientId,
    setActiveField: () => {},
    signAllEmptyFields: vi.fn(),
    signSingleBlock: vi.fn(),
  };
  return (
    <FormContext.Provider value={form}>
      <CertificateContext.Provider value={{reportStore, updateReport, isLocked: false, isPristine: form.isPristine, setActiveField: () => {}}}>
        <EicrDetailsStep />
      </CertificateContext.Provider>
    </FormContext.Provider>
  );
}

beforeEach(() => {
  patches.length = 0;
  role = 'admin';
  replica.clear();
});

describe('EicrDetailsStep', () => {
  it('guides a new report to its client, and choosing one writes the client and its printed details', async () => {
    render(<Host initial={{id: '', clientId: ''}} />);
    expect(screen.getByText('Step 1: Select a Client')).toBeInTheDocument();
    const user = userEvent.setup();
    await user.click(screen.getByRole('combobox', {name: /Select Client/}));
    await user.click(await screen.findByRole('option', {name: /Acme Lettings/}));
    expect(patches).toContainEqual({
      clientId: 'c1',
      'part1_details.clientDetails': {name: 'Acme Lettings', address: '1 Dock St', postcode: 'LS1 1AA', telNo: '0113', contractorRefNo: 'CRN-7'},
    });
    expect(screen.queryByText('Step 1: Select a Client')).toBeNull();
    expect(screen.getByText(/Step 2: Enter Installation Address/)).toBeInTheDocument();
  });

  it('fills the client details of a report that names a client but holds none', () => {
    render(<Host initial={{id: 'r1', clientId: 'c1', part1_details: {clientDetails: {}}}} />);
    expect(patches).toEqual([
      {'part1_details.clientDetails': {name: 'Acme Lettings', address: '1 Dock St', postcode: 'LS1 1AA', telNo: '0113', contractorRefNo: 'CRN-7'}},
    ]);
    expect(screen.getByLabelText('Client Name')).toHaveValue('Acme Lettings');
  });

  it.each([
    ['admin', ['Ann Inspector', 'Bob QS']],
    ['employee', []],
  ])('%s picks signers from the company, or signs as themselves', async (who, listed) => {
    role = who;
    render(<Host initial={{id: 'r1', clientId: 'c1', part1_details: {clientDetails: {name: 'Acme Lettings'}}}} />);
    fireEvent.click(screen.getAllByRole('button', {name: /Sign As/})[0]!);
    if (listed.length) {
      expect((await screen.findAllByRole('option')).map((o) => o.textContent?.replace('You', ''))).toEqual(listed);
    } else {
      expect(await screen.findByText('Signing as')).toBeInTheDocument();
      expect(screen.getByText('Ann Inspector')).toBeInTheDocument();
    }
  });

  describe('previous installations', () => {
    const summary = (id: string, siteAddress: string, extra: Record<string, unknown> = {}) => ({
      id,
      companyId: 'co1',
      clientId: 'c1',
      reportType: 'EICR',
      siteAddress,
      updatedAt: '2025-03-01T00:00:00Z',
      ...extra,
    });
    const installation = (companyId: string, clientId: string) => ({
      companyId,
      clientId,
      part1_details: {installationDetails: {addressLine1: '5 Mill Lane', city: 'Leeds', postcode: 'LS2 2BB'}},
    });
    beforeEach(() => {
      rows.report_summaries_8e1e66b3 = [
        summary('r1', '1 This Report Rd'),
        summary('old', '5 Mill Lane, Leeds', {updatedAt: '2025-05-01T00:00:00Z'}),
        summary('mw', '5 mill lane. LEEDS', {reportType: 'MW', updatedAt: '2025-01-01T00:00:00Z'}),
        summary('other-client', '9 Other Client Rd', {clientId: 'c2'}),
        summary('other-company', '7 Other Company Rd', {companyId: 'co2'}),
      ];
    });

    const open = async () => {
      render(<Host initial={{id: 'r1', clientId: 'c1', part1_details: {clientDetails: {name: 'Acme Lettings'}, installationDetails: {}}}} />);
      fireEvent.focus(screen.getByPlaceholderText('Start typing address...'));
      return screen.findByRole('listbox', {name: 'Address suggestions'});
    };

    it("offers the client's earlier addresses once each, not this report's nor another client's or company's", async () => {
      const list = await open();
      expect([...list.querySelectorAll('[role=option]')].map((o) => o.getAttribute('aria-label'))).toEqual(['5 Mill Lane, Leeds, previous installation']);
    });

    it.each([
      ['the newest source holds the address', [['eicr_reports:old', installation('co1', 'c1')]], '5 Mill Lane'],
      [
        'an older source is used when the newest belongs to another client',
        [
          ['eicr_reports:old', installation('co1', 'c2')],
          ['minor_works_reports:mw', installation('co1', 'c1')],
        ],
        '5 Mill Lane',
      ],
      ['no source of this company and client holds it', [['eicr_reports:old', installation('co2', 'c1')]], null],
    ] as const)('choosing one: %s', async (_case, held, line) => {
      for (const [key, row] of held) replica.set(key, row);
      const list = await open();
      fireEvent.click(list.querySelector('[role=option]')!);
      if (line) {
        await waitFor(() =>
          expect(patches).toContainEqual(expect.objectContaining({'part1_details.installationDetails.addressLine1': line, siteAddress: '5 Mill Lane, Leeds'})),
        );
        expect(patches.at(-1)).toMatchObject({'part1_details.installationDetails.postcode': 'LS2 2BB'});
      } else {
        expect(await screen.findByRole('alert')).toHaveTextContent('This installation address is no longer available. Try another address.');
        expect(patches.some((p) => 'siteAddress' in p)).toBe(false);
      }
    });
  });
});
