import '../../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {ClientEditorModal} from './ClientEditorModal.tsx';

vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: 'admin', companyId: 'co'}})}));
const syncClient = vi.hoisted(() => ({name: 'sync client'}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => syncClient}));
const journal = vi.hoisted(() => ({run: vi.fn()}));
vi.mock('../../offline/journal.ts', () => ({runJournaledMutation: journal.run}));
const toastInfo = vi.hoisted(() => vi.fn());
vi.mock('../../ui/toast.tsx', () => ({toast: {info: toastInfo}}));

describe('ClientEditorModal', {timeout: 20_000}, () => {
  beforeEach(() => {
    journal.run.mockReset();
    toastInfo.mockReset();
  });

  it('inserts the client through the journal and hands the row back', async () => {
    journal.run.mockResolvedValue('queued');
    const onSave = vi.fn();
    const onOpenChange = vi.fn();
    render(<ClientEditorModal isOpen onOpenChange={onOpenChange} onSave={onSave} />);
    await userEvent.type(screen.getByLabelText('Client Name *'), '  Acme Ltd ');
    await userEvent.type(screen.getByLabelText('Phone'), '0118');
    await userEvent.click(screen.getByRole('button', {name: 'Save Client'}));
    expect(journal.run).toHaveBeenCalledOnce();
    const [client, request] = journal.run.mock.calls[0]!;
    expect(client).toBe(syncClient);
    expect(request.args).toMatchObject({ownerId: 'u1', name: 'Acme Ltd', phone: '0118', address: null});
    expect(request.args.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(onSave).toHaveBeenCalledWith(request.args);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(toastInfo).toHaveBeenCalledWith('Client saved on this device', expect.anything());
  });

  it('refuses a blank name and keeps the dialog open on a failed write', async () => {
    const onSave = vi.fn();
    render(<ClientEditorModal isOpen onOpenChange={() => {}} onSave={onSave} />);
    await userEvent.click(screen.getByRole('button', {name: 'Save Client'}));
    expect(screen.getByRole('alert')).toHaveTextContent('Enter the client name.');
    expect(journal.run).not.toHaveBeenCalled();
    journal.run.mockRejectedValue(new Error('Editing is paused'));
    await userEvent.type(screen.getByLabelText('Client Name *'), 'Acme');
    await userEvent.click(screen.getByRole('button', {name: 'Save Client'}));
    expect(await screen.findByRole('alert')).toHaveTextContent('Editing is paused');
    expect(onSave).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Client Name *') as HTMLInputElement).value).toBe('Acme');
  });
});
