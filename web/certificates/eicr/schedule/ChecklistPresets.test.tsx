import '../../../ui/test-setup.ts';
import {fireEvent, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';

let role = 'admin';
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role}})}));
vi.mock('../../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
let snippetRows: unknown[] = [];
vi.mock('../../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [snippetRows, {type: 'complete'}], LIST_QUERY_OPTIONS: {}, DETAIL_QUERY_OPTIONS: {}}));
const journal = vi.fn(async (..._args: unknown[]) => 'acknowledged');
vi.mock('../../../offline/journal.ts', () => ({runJournaledMutation: (...a: unknown[]) => journal(...a)}));
vi.mock('../../../data/mutators.ts', () => ({
  mutators: {snippets: {upsert: (args: unknown) => ({name: 'snippets.upsert', args}), update: (args: unknown) => ({name: 'snippets.update', args})}},
}));
const toastSuccess = vi.fn();
vi.mock('../../../ui/toast.tsx', () => ({toast: {success: (...a: unknown[]) => toastSuccess(...a), error: vi.fn()}}));

const {ChecklistPresetBar, ChecklistPresetEditor} = await import('./ChecklistPresets.tsx');
const {buildAllOkSchedule, checklistPresetFromSchedule} = await import('../checklistPresets.ts');

beforeEach(() => {
  role = 'admin';
  snippetRows = [];
  journal.mockClear();
  journal.mockImplementation(async () => 'acknowledged');
  toastSuccess.mockClear();
});

describe('ChecklistPresetEditor', () => {
  const allOk = () => checklistPresetFromSchedule(buildAllOkSchedule());

  it('asks for a name, refuses a preset of only "Keep", then saves a company snippet under the preset path', async () => {
    const onClose = vi.fn();
    render(<ChecklistPresetEditor initialPreset={{version: 1, items: {'intakeEquipment_1_0.consumerIsolatorPresent_1_2': 'LIM'}}} onClose={onClose} />);
    expect(screen.getByTestId('checklist-preset-summary')).toHaveTextContent('0 ✓ · 1 LIM · 0 N/A');
    await userEvent.click(screen.getByRole('button', {name: 'Save preset'}));
    expect(screen.getByRole('alert')).toHaveTextContent('Enter a preset name.');
    await userEvent.type(screen.getByLabelText('Preset name'), '  Rental  ');
    fireEvent.change(screen.getByRole('combobox', {name: "1.2 Consumer's isolator, where present"}), {target: {value: 'keep'}});
    await userEvent.click(screen.getByRole('button', {name: 'Save preset'}));
    expect(screen.getByRole('alert')).toHaveTextContent('Choose at least one checklist value.');
    fireEvent.change(screen.getByRole('combobox', {name: '1.1 — Service cable'}), {target: {value: 'NA'}});
    await userEvent.click(screen.getByRole('button', {name: 'Save preset'}));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    const [, request] = journal.mock.calls[0]! as [unknown, {name: string; args: Record<string, unknown>}];
    expect(request.name).toBe('snippets.upsert');
    expect(request.args).toMatchObject({
      companyId: 'co1',
      createdBy: 'u1',
      reportType: 'EICR',
      fieldPath: 'part9_inspection_schedule.scheduleOfItemsInspected.*',
      title: 'Rental',
    });
    expect(JSON.parse(request.args.content as string)).toEqual({version: 1, items: {'intakeEquipment_1_0.distributorSupplierIntake_1_1.serviceCable': 'NA'}});
    expect(toastSuccess).toHaveBeenCalledWith('Checklist preset saved.');
  });

  it('keeps the dialog and the typed name when the save fails, and retries the same row', async () => {
    journal.mockImplementationOnce(async () => {
      throw new Error('offline storage full');
    });
    render(<ChecklistPresetEditor initialPreset={allOk()} editItems={false} onClose={() => {}} />);
    await userEvent.type(screen.getByLabelText('Preset name'), 'Standard');
    await userEvent.click(screen.getByRole('button', {name: 'Save preset'}));
    expect(await screen.findByText('Could not save the preset. Your changes are still here. Try again.')).toBeVisible();
    expect(screen.getByLabelText('Preset name')).toHaveValue('Standard');
    await userEvent.click(screen.getByRole('button', {name: 'Save preset'}));
    await vi.waitFor(() => expect(journal).toHaveBeenCalledTimes(2));
    const ids = journal.mock.calls.map((c) => (c[1] as {args: {id: string}}).args.id);
    expect(ids[0]).toBe(ids[1]);
  });

  it('cannot save without the Presetta permission', () => {
    role = 'employee';
    render(<ChecklistPresetEditor initialPreset={allOk()} editItems={false} onClose={() => {}} />);
    expect(screen.getByRole('button', {name: 'Save preset'})).toBeDisabled();
  });
});

describe('ChecklistPresetBar', () => {
  it('lists readable saved presets by title with their counts, and offers saving to admins', async () => {
    const content = (items: Record<string, string>) => JSON.stringify({version: 1, items});
    snippetRows = [
      {id: 's2', title: 'Zeta', content: content({'intakeEquipment_1_0.consumerIsolatorPresent_1_2': 'NA'})},
      {id: 's1', title: 'Alpha', content: content({'intakeEquipment_1_0.consumerIsolatorPresent_1_2': 'LIM'})},
      {id: 'bad', title: 'Broken', content: content({'not.a.path': 'OK'})},
    ];
    const onApply = vi.fn();
    render(<ChecklistPresetBar schedule={{}} disabled={false} onDomestic={() => {}} onReset={() => {}} onApply={onApply} />);
    await userEvent.click(screen.getByRole('button', {name: 'Checklist presets'}));
    const menu = await screen.findByRole('menu');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((i) => i.textContent),
    ).toEqual(['Alpha0 ✓ · 1 LIM · 0 N/A', 'Zeta0 ✓ · 0 LIM · 1 N/A', 'Save current checklist…']);
    await userEvent.click(within(menu).getByRole('menuitem', {name: /Alpha/}));
    expect(onApply).toHaveBeenCalledWith({version: 1, items: {'intakeEquipment_1_0.consumerIsolatorPresent_1_2': 'LIM'}}, 'Alpha');
  });

  it('says so when there are no saved checklists, and has no save entry without the permission', async () => {
    role = 'employee';
    render(<ChecklistPresetBar schedule={{}} disabled={false} onDomestic={() => {}} onReset={() => {}} onApply={() => {}} />);
    await userEvent.click(screen.getByRole('button', {name: 'Checklist presets'}));
    expect(await screen.findByText('No saved checklists yet.')).toBeVisible();
    expect(screen.queryByRole('menuitem', {name: 'Save current checklist…'})).toBeNull();
  });
});
