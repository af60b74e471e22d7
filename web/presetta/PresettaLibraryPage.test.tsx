import '../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';

const rows: {current: Array<Record<string, unknown>>} = {current: []};
const journal = vi.hoisted(() => ({runJournaledMutation: vi.fn(async () => 'acknowledged')}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co', role: 'admin'}})}));
vi.mock('../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => ({}), useSyncClient: () => ({})}));
vi.mock('../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [rows.current, {type: 'complete'}], LIST_QUERY_OPTIONS: {}, DETAIL_QUERY_OPTIONS: {}}));
vi.mock('../offline/journal.ts', () => journal);
vi.mock('../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn()}}));

const {PresettaLibraryPage} = await import('./PresettaLibraryPage.tsx');

type Written = {args: Record<string, unknown>};
const lastWrite = () => (journal.runJournaledMutation.mock.calls.at(-1) as unknown as [unknown, {args?: unknown} & Record<string, unknown>])[1];

async function choose(label: string, option: string) {
  fireEvent.click(screen.getByRole('combobox', {name: label}));
  fireEvent.click(await screen.findByRole('option', {name: option}));
}

beforeEach(() => {
  journal.runJournaledMutation.mockClear();
  window.history.replaceState(null, '', '/settings/presetta');
});

describe('PresettaLibraryPage', () => {
  it('opens on Checklists with tab=checklist, on Text Templates otherwise', () => {
    rows.current = [];
    window.history.replaceState(null, '', '/settings/presetta?tab=checklist');
    const {unmount} = render(<PresettaLibraryPage />);
    expect(screen.getByRole('tab', {selected: true})).toHaveTextContent('Checklists');
    unmount();
    window.history.replaceState(null, '', '/settings/presetta?tab=other');
    render(<PresettaLibraryPage />);
    expect(screen.getByRole('tab', {selected: true})).toHaveTextContent('Text Templates');
  });

  it('a new circuit template stores its company, its description and no readings or ticks', async () => {
    rows.current = [];
    render(<PresettaLibraryPage />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', {name: /Circuit Templates/}));
    await user.click(screen.getByRole('button', {name: 'Add Snippet'}));
    await user.type(screen.getByLabelText('Title'), 'Ring');
    await user.type(screen.getByLabelText('Circuit Description'), 'Ring final');
    expect(screen.queryByLabelText('IR L-L (MΩ)')).toBeNull();
    expect(screen.queryByLabelText('Polarity OK')).toBeNull();
    await user.click(screen.getByRole('button', {name: 'Create'}));
    await waitFor(() => expect(journal.runJournaledMutation).toHaveBeenCalled());
    const written = JSON.stringify(lastWrite());
    expect(written).toContain('"companyId":"co"');
    const content = JSON.parse((lastWrite() as unknown as Written).args.content as string) as Record<string, unknown>;
    expect(content).toMatchObject({description: 'Ring final', insulationResistanceResults: {testVoltageVDC: '500'}});
    expect(JSON.stringify(content)).not.toMatch(/MOhms|polarityOk|testButtonOperates/);
  });

  it('an appliance template saves only the result defaults that are set', async () => {
    rows.current = [
      {
        id: 'pat1',
        companyId: 'co',
        title: 'Kettle',
        reportType: 'PAT',
        fieldPath: 'pat_appliance_template',
        content: JSON.stringify({description: 'Kettle', visual: true, polarity: 'FAIL', loadKva: '3'}),
        createdAt: '2026-01-01T00:00:00.000Z',
      },
    ];
    render(<PresettaLibraryPage />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', {name: /Appliance Templates/}));
    expect(screen.getByText(/Visual PASS · Polarity FAIL · Load 3 kVA$/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Edit'}));
    expect(screen.getByRole('combobox', {name: 'Visual'})).toHaveTextContent('PASS');
    expect(screen.getByRole('combobox', {name: 'Overall status'})).toHaveTextContent('No default');
    await choose('Polarity', 'No default');
    await choose('Overall status', 'PASS');
    await user.clear(screen.getByLabelText('Load (kVA)'));
    await user.type(screen.getByLabelText('Leakage (mA)'), '0.2');
    await user.click(screen.getByRole('button', {name: 'Update'}));
    await waitFor(() => expect(journal.runJournaledMutation).toHaveBeenCalled());
    const content = JSON.parse((lastWrite() as unknown as Written).args.content as string) as Record<string, unknown>;
    expect(content).toEqual({description: 'Kettle', visual: 'PASS', overallStatus: 'PASS', leakageMa: '0.2'});
  });

  it('switching a new snippet from EICR to EIC changes the field', async () => {
    rows.current = [];
    render(<PresettaLibraryPage />);
    await userEvent.setup().click(screen.getByRole('button', {name: 'Add Snippet'}));
    expect(screen.getByRole('combobox', {name: 'Field'})).toHaveTextContent('General Condition of Installation');
    await choose('Report Type', 'EIC');
    expect(screen.getByRole('combobox', {name: 'Field'})).toHaveTextContent('Part 2: Description & Extent');
    expect(screen.getByText('Installation Type (optional)')).toBeInTheDocument();
  });

  it('pages the curated observations by 60', async () => {
    rows.current = Array.from({length: 200}, (_, i) => ({
      id: `o${i}`,
      reportType: 'EICR',
      fieldPath: 'observation_template',
      title: `Obs ${i}`,
      content: JSON.stringify({
        sourceKey: `k${i}`,
        sourceOrder: i,
        sectionCode: '4.1',
        sectionTitle: 'Consumer unit',
        observationText: `Observation ${i}`,
        regulationReferences: [],
        code: 'C3',
        keywords: [],
      }),
    }));
    render(<PresettaLibraryPage />);
    fireEvent.click(screen.getByRole('tab', {name: /Observations/}));
    const count = () => within(screen.getByRole('list', {name: 'Curated observations'})).getAllByRole('listitem').length;
    expect(count()).toBe(60);
    fireEvent.click(screen.getByRole('button', {name: 'Show more observations'}));
    expect(count()).toBe(120);
    fireEvent.click(screen.getByRole('button', {name: 'Show more observations'}));
    expect(count()).toBe(180);
    fireEvent.change(screen.getByRole('textbox', {name: 'Search observations'}), {target: {value: 'o'}});
    await waitFor(() => expect(count()).toBe(60));
  });
});
