import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';

const rows: {current: Array<Record<string, unknown>>} = {current: []};
const writes = vi.hoisted(() => ({update: vi.fn(async () => undefined), remove: vi.fn(async () => undefined)}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co', role: 'office_staff'}})}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => ({})}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [rows.current, {type: 'complete'}], LIST_QUERY_OPTIONS: {}}));
vi.mock('../core/templateWrites.ts', () => ({updateReportTemplate: writes.update, deleteReportTemplate: writes.remove}));
vi.mock('../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn()}}));

const {TemplatesPage} = await import('./TemplatesPage.tsx');

const template = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  reportType: 'EICR',
  buildingType: null,
  outcomeType: null,
  workType: null,
  createdAt: '2026-01-01T00:00:00.000Z',
  ...extra,
});

async function choose(label: string, option: string) {
  fireEvent.click(screen.getByRole('combobox', {name: label}));
  fireEvent.click(await screen.findByRole('option', {name: option}));
}

describe('TemplatesPage', () => {
  it('filters by type and building, hides untagged ones, and "Clear" keeps the search', async () => {
    rows.current = [
      template('t1', 'Flat standard', {buildingType: 'dwelling'}),
      template('t2', 'Flat shop', {buildingType: 'commercial'}),
      template('t3', 'Flat untagged'),
      template('t4', 'Flat EIC', {reportType: 'EIC', buildingType: 'dwelling'}),
      template('t5', 'House'),
    ];
    render(<TemplatesPage />);
    fireEvent.change(screen.getByRole('textbox', {name: 'Search templates'}), {target: {value: 'flat'}});
    expect(screen.getByText('Showing 4 of 5 templates')).toBeInTheDocument();
    await choose('Report Type', 'EICR');
    await choose('Building', 'Dwelling');
    expect(
      within(screen.getByRole('list', {name: 'Templates'}))
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual([expect.stringContaining('Flat standard')]);
    fireEvent.click(screen.getByRole('button', {name: 'Clear'}));
    expect(screen.getByRole('textbox', {name: 'Search templates'})).toHaveValue('flat');
    expect(screen.getByText('Showing 4 of 5 templates')).toBeInTheDocument();
    expect(screen.queryByRole('button', {name: 'Clear'})).toBeNull();
  });

  it('renames trimmed with "None" tags written as null, refuses a blank name, and reads "1 of 1 template"', async () => {
    rows.current = [template('t1', 'Old', {buildingType: 'dwelling', outcomeType: 'satisfactory'})];
    render(<TemplatesPage />);
    expect(screen.getByText('Showing 1 of 1 template')).toBeInTheDocument();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: 'Template actions for Old'}));
    await user.click(await screen.findByRole('menuitem', {name: 'Edit'}));
    const name = screen.getByLabelText('Template Name');
    await user.clear(name);
    await user.type(name, '   ');
    expect(screen.getByRole('button', {name: 'Save Changes'})).toBeDisabled();
    await user.type(name, 'New name  ');
    await choose('Building Type', 'None');
    await choose('Outcome', 'None');
    await user.click(screen.getByRole('button', {name: 'Save Changes'}));
    await waitFor(() => expect(writes.update).toHaveBeenCalledWith({}, 't1', {name: 'New name', buildingType: null, outcomeType: null}));
    await waitFor(() => expect(screen.queryByRole('dialog', {name: 'Edit Template'})).toBeNull());
  });

  it('deletes after the confirmation', async () => {
    rows.current = [template('t1', 'Doomed')];
    render(<TemplatesPage />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: 'Template actions for Doomed'}));
    await user.click(await screen.findByRole('menuitem', {name: 'Delete'}));
    expect(screen.getByText('Are you sure you want to delete "Doomed"? This action cannot be undone.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Delete'}));
    await waitFor(() => expect(writes.remove).toHaveBeenCalledWith({}, 't1'));
  });
});
