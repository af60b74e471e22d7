import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';

// The snippet picker over stored snippet rows, and saving a row as a snippet through the journal.
const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1'}})}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
const stored = vi.hoisted(() => ({rows: [] as Record<string, unknown>[]}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [stored.rows], LIST_QUERY_OPTIONS: {}}));
const journal = vi.hoisted(() => ({run: vi.fn(async (_client: unknown, _request: unknown) => 'sent')}));
vi.mock('../../offline/journal.ts', () => ({runJournaledMutation: journal.run}));

const {ApplianceSnippetPicker, SaveApplianceSnippetDialog} = await import('./ApplianceSnippets.tsx');

beforeEach(() => {
  toast.success.mockClear();
  toast.error.mockClear();
  journal.run.mockClear();
});

describe('ApplianceSnippetPicker', () => {
  it('lists only PAT snippets whose content names an appliance, searches them and applies one', async () => {
    const user = userEvent.setup();
    stored.rows = [
      {id: '1', reportType: 'PAT', title: 'Office kettle', content: JSON.stringify({description: 'Kettle', visual: 'PASS', earthContinuityOhms: '0.05'})},
      {id: '2', reportType: 'PAT', title: 'Bare lamp', content: JSON.stringify({description: 'Desk lamp'})},
      {id: '3', reportType: 'EICR', title: 'Other kind', content: JSON.stringify({description: 'Cooker'})},
      {id: '4', reportType: 'PAT', title: 'Not JSON', content: '{oops'},
      {id: '5', reportType: 'PAT', title: 'Blank', content: JSON.stringify({description: '  '})},
    ];
    const onApply = vi.fn();
    render(<ApplianceSnippetPicker open onOpenChange={() => undefined} onApply={onApply} isMobile={false} />);
    const entries = () => screen.getAllByRole('button').filter((b) => b.textContent && !/Close/.test(b.textContent));
    expect(entries().map((b) => b.textContent)).toEqual(['Office kettleKettleVisual PASSEarth 0.05 Ω', 'Bare lampDesk lampAppliance name only']);
    await user.type(screen.getByLabelText('Search appliance snippets'), 'lamp');
    expect(entries()).toHaveLength(1);
    await user.clear(screen.getByLabelText('Search appliance snippets'));
    await user.type(screen.getByLabelText('Search appliance snippets'), 'toaster');
    expect(screen.getByText('Try a different search term.')).toBeInTheDocument();
    await user.clear(screen.getByLabelText('Search appliance snippets'));
    await user.click(screen.getByRole('button', {name: /Office kettle/}));
    expect(onApply).toHaveBeenCalledWith({description: 'Kettle', visual: 'PASS', earthContinuityOhms: '0.05'});
    expect(toast.success).toHaveBeenCalledWith('Applied: Kettle');
  });
});

describe('SaveApplianceSnippetDialog', () => {
  it('saves the row under the typed name as a PAT appliance snippet', async () => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    render(<SaveApplianceSnippetDialog open onOpenChange={onOpenChange} applianceData={{description: 'Kettle', visual: 'PASS'}} isMobile={false} />);
    const name = screen.getByLabelText('Template name');
    expect(name).toHaveValue('Kettle');
    await user.clear(name);
    await user.type(name, 'Office kettle{Enter}');
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Appliance snippet saved.'));
    const request = journal.run.mock.calls[0]![1] as {args: Record<string, unknown>[]} | Record<string, unknown>;
    expect(JSON.stringify(request)).toContain('"reportType":"PAT"');
    expect(JSON.stringify(request)).toContain('"fieldPath":"pat_appliance_template"');
    expect(JSON.stringify(request)).toContain('Office kettle');
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('refuses a row without a description', async () => {
    const user = userEvent.setup();
    render(<SaveApplianceSnippetDialog open onOpenChange={() => undefined} applianceData={{description: ''}} isMobile={false} />);
    await user.type(screen.getByLabelText('Template name'), 'Nameless{Enter}');
    expect(toast.error).toHaveBeenCalledWith('Enter a template name and appliance description.');
    expect(journal.run).not.toHaveBeenCalled();
  });
});
