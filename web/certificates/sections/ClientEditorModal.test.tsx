import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {ClientEditorModal} from './ClientEditorModal.tsx';

vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: 'admin', companyId: 'co'}})}));
const syncClient = vi.hoisted(() => ({name: 'sync client'}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => syncClient}));
const journal = vi.hoisted(() => ({run: vi.fn()}));
vi.mock('../../offline/journal.ts', () => ({runJournaledMutation: journal.run}));
const toasts = vi.hoisted(() => ({error: vi.fn(), success: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));
const server = vi.hoisted(() => ({fetch: vi.fn()}));
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => server.fetch}));
vi.mock('../../auth/useAuthorizedImage.ts', () => ({useAuthorizedImage: (ref: string | null) => ({src: ref, loading: false, failed: false})}));

const STORED = {id: 'c1', ownerId: 'u0', name: 'Acme', address: '1 High St, Leeds', postcode: 'LS1 1AA', logoUrl: '/api/assets/co/logo.png'};
const png = (size = 10) => new File([new Uint8Array(size)], 'logo.png', {type: 'image/png'});

beforeEach(() => {
  journal.run.mockReset().mockResolvedValue('acknowledged');
  toasts.error.mockReset();
  toasts.success.mockReset();
  server.fetch.mockReset();
  URL.createObjectURL = vi.fn(() => 'blob:preview');
  URL.revokeObjectURL = vi.fn();
});

describe('ClientEditorModal', {timeout: 30_000}, () => {
  it('adds a client through the journal with the name as typed and the address joined', async () => {
    const onSave = vi.fn();
    const onOpenChange = vi.fn();
    render(<ClientEditorModal isOpen onOpenChange={onOpenChange} onSave={onSave} />);
    await userEvent.type(screen.getByLabelText(/Client Name/), ' Acme Ltd ');
    await userEvent.type(screen.getByRole('combobox'), '1 Dock St');
    await userEvent.type(screen.getByLabelText('City / Town'), 'Hull');
    await userEvent.click(screen.getByRole('button', {name: 'Save Client'}));
    expect(journal.run).toHaveBeenCalledOnce();
    const [client, request] = journal.run.mock.calls[0]!;
    expect(client).toBe(syncClient);
    expect(request.mutator.mutatorName).toBe('client.insert');
    expect(request.args).toMatchObject({ownerId: 'u1', name: ' Acme Ltd ', address: '1 Dock St, Hull', showLogoOnCircuitLabels: true, whiteLabel: false});
    expect(onSave).toHaveBeenCalledWith(request.args);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(toasts.success).toHaveBeenCalledWith('New client created!');
    expect(server.fetch).not.toHaveBeenCalled();
  });

  it('refuses a name of spaces and keeps the input when the write fails', async () => {
    const onSave = vi.fn();
    render(<ClientEditorModal isOpen onOpenChange={() => {}} onSave={onSave} />);
    await userEvent.type(screen.getByLabelText(/Client Name/), '   ');
    await userEvent.click(screen.getByRole('button', {name: 'Save Client'}));
    expect(toasts.error).toHaveBeenCalledWith('Client Name is required.');
    expect(journal.run).not.toHaveBeenCalled();
    journal.run.mockRejectedValue(new Error('Editing is paused'));
    await userEvent.type(screen.getByLabelText(/Client Name/), 'Acme');
    await userEvent.click(screen.getByRole('button', {name: 'Save Client'}));
    await waitFor(() => expect(toasts.error).toHaveBeenLastCalledWith('Editing is paused'));
    expect(onSave).not.toHaveBeenCalled();
    expect((screen.getByLabelText(/Client Name/) as HTMLInputElement).value).toBe('   Acme');
  });

  it('edits a stored client: the whole address in line 1, an update written unchanged', async () => {
    const onSave = vi.fn();
    render(<ClientEditorModal isOpen onOpenChange={() => {}} onSave={onSave} initialData={STORED as never} />);
    expect(screen.getByRole('heading', {name: 'Edit Client Details'})).toBeInTheDocument();
    expect(screen.getByRole('combobox')).toHaveValue('1 High St, Leeds');
    expect(screen.getByLabelText('City / Town')).toHaveValue('');
    await userEvent.click(screen.getByRole('button', {name: 'Update Client'}));
    const [, request] = journal.run.mock.calls[0]!;
    expect(request.mutator.mutatorName).toBe('client.update');
    expect(request.args).toMatchObject({id: 'c1', ownerId: 'u0', address: '1 High St, Leeds', logoUrl: '/api/assets/co/logo.png'});
    expect(toasts.success).toHaveBeenCalledWith('Client updated!');
  });

  it('uploads a chosen logo before the row, and saves nothing when the upload fails', async () => {
    server.fetch.mockResolvedValueOnce(new Response(JSON.stringify({detail: 'Client not found.'}), {status: 404}));
    render(<ClientEditorModal isOpen onOpenChange={() => {}} onSave={() => {}} initialData={STORED as never} />);
    await userEvent.upload(screen.getByTestId('client-logo-input'), png());
    expect(screen.getByAltText('Client logo preview')).toHaveAttribute('src', 'blob:preview');
    await userEvent.click(screen.getByRole('button', {name: 'Update Client'}));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith('Client not found.'));
    expect(journal.run).not.toHaveBeenCalled();
    const [address, init] = server.fetch.mock.calls[0]!;
    expect(address).toMatch(/\/api\/assets\/client-logo\/c1$/);
    expect(init.method).toBe('POST');
    expect((init.body as FormData).get('file')).toBeInstanceOf(File);

    server.fetch.mockResolvedValueOnce(new Response(JSON.stringify({logoUrl: '/api/assets/co/new.png'}), {status: 200}));
    server.fetch.mockResolvedValueOnce(new Response(JSON.stringify({removed: 1}), {status: 200}));
    await userEvent.click(screen.getByRole('button', {name: 'Update Client'}));
    await waitFor(() => expect(journal.run).toHaveBeenCalledOnce());
    expect(journal.run.mock.calls[0]![1].args.logoUrl).toBe('/api/assets/co/new.png');
    // The replaced file goes only after the row names the new one.
    await waitFor(() => expect(server.fetch.mock.calls[2]?.[1]).toMatchObject({method: 'DELETE'}));
  });

  it('removes a stored logo by writing the row first, and keeps the old file while the write is queued', async () => {
    const order: string[] = [];
    journal.run.mockImplementation(async () => (order.push('row'), 'acknowledged'));
    server.fetch.mockImplementation(async (_address: string, init: RequestInit) => (order.push(String(init.method)), new Response('{}', {status: 200})));
    const view = render(<ClientEditorModal isOpen onOpenChange={() => {}} onSave={() => {}} initialData={STORED as never} />);
    await userEvent.click(screen.getByRole('button', {name: 'Remove'}));
    expect(screen.getByText('No client logo selected')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Update Client'}));
    await waitFor(() => expect(order).toEqual(['row', 'DELETE']));
    expect(journal.run.mock.calls[0]![1].args.logoUrl).toBeNull();
    view.unmount();

    order.length = 0;
    journal.run.mockImplementation(async () => (order.push('row'), 'queued'));
    render(<ClientEditorModal isOpen onOpenChange={() => {}} onSave={() => {}} initialData={STORED as never} />);
    await userEvent.click(screen.getByRole('button', {name: 'Remove'}));
    await userEvent.click(screen.getByRole('button', {name: 'Update Client'}));
    await waitFor(() => expect(order).toEqual(['row']));
  });

  it('refuses a GIF, and removing a logo that was never stored sends no request', async () => {
    render(<ClientEditorModal isOpen onOpenChange={() => {}} onSave={() => {}} />);
    await userEvent.type(screen.getByLabelText(/Client Name/), 'Acme');
    await userEvent.upload(screen.getByTestId('client-logo-input'), new File(['GIF89a'], 'a.gif', {type: 'image/gif'}), {applyAccept: false});
    expect(toasts.error).toHaveBeenCalledWith('Logo must be a PNG, JPEG, or WebP image.');
    await userEvent.upload(screen.getByTestId('client-logo-input'), png());
    await userEvent.click(screen.getByRole('button', {name: 'Remove'}));
    await userEvent.click(screen.getByRole('button', {name: 'Save Client'}));
    await waitFor(() => expect(journal.run).toHaveBeenCalledOnce());
    expect(server.fetch).not.toHaveBeenCalled();
  });

  it('asks before discarding typed input', async () => {
    const onOpenChange = vi.fn();
    render(<ClientEditorModal isOpen onOpenChange={onOpenChange} onSave={() => {}} />);
    await userEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    onOpenChange.mockClear();
    await userEvent.type(screen.getByLabelText(/Client Name/), 'A');
    await userEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    expect(await screen.findByRole('alertdialog', {name: 'Discard unsaved changes?'})).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Keep editing'}));
    expect(onOpenChange).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    await userEvent.click(await screen.findByRole('button', {name: 'Discard changes'}));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});
