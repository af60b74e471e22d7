import '../ui/test-setup.ts';
import {act, cleanup, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const state = vi.hoisted(() => ({
  row: undefined as Record<string, unknown> | undefined,
  listeners: new Set<() => void>(),
  role: 'admin',
}));
vi.mock('@rocicorp/zero/react', async () => {
  const {useSyncExternalStore} = await import('react');
  return {
    useQuery: () => {
      const row = useSyncExternalStore(
        (listener) => {
          state.listeners.add(listener);
          return () => state.listeners.delete(listener);
        },
        () => state.row,
      );
      return [row, {type: 'complete'}];
    },
  };
});
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: state.role, companyId: 'co'}, apiToken: 'token'})}));
const fetchMock = vi.hoisted(() => vi.fn());
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetchMock}));
vi.mock('../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
const journal = vi.hoisted(() => ({run: vi.fn()}));
vi.mock('../offline/journal.ts', () => ({runJournaledMutation: journal.run}));
const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), loading: vi.fn(() => 'toast-1'), dismiss: vi.fn()}));
vi.mock('../ui/toast.tsx', () => ({toast: toasts}));

const {CompanyProfilePage, SERVER_COPY_CHANGED} = await import('./CompanyProfilePage.tsx');

function setRow(row: Record<string, unknown>) {
  act(() => {
    state.row = row;
    state.listeners.forEach((listener) => listener());
  });
}

const saveBar = () => screen.getByTestId('profile-save-bar');

describe('CompanyProfilePage', () => {
  beforeEach(() => {
    state.role = 'admin';
    state.row = {id: 'co', companyName: 'Spark Ltd', postcode: 'LS1 1AA', reportTheme: 'blue', schemeName: 'NICEIC', registrationNumber: '123'};
    journal.run.mockReset();
    fetchMock.mockReset();
    Object.values(toasts).forEach((fn) => fn.mockClear());
  });
  afterEach(cleanup);

  it('saves edits through the journal and closes the save bar', async () => {
    journal.run.mockResolvedValue('acknowledged');
    render(<CompanyProfilePage />);
    expect(saveBar().dataset.open).toBe('false');
    const name = screen.getByLabelText('Company Name');
    await userEvent.clear(name);
    await userEvent.type(name, 'Bolt Ltd');
    await userEvent.click(screen.getByRole('button', {name: 'Use Green report colour'}));
    await userEvent.click(screen.getByRole('switch', {name: 'Materials checklist'}));
    expect(saveBar().dataset.open).toBe('true');
    await userEvent.click(screen.getByRole('button', {name: 'Save changes'}));
    const request = journal.run.mock.calls[0]![1] as {name: string; args: Record<string, unknown>};
    expect(request.args).toMatchObject({
      id: 'co',
      companyName: 'Bolt Ltd',
      reportTheme: 'green',
      schemeName: 'NICEIC',
      postcode: 'LS1 1AA',
      materialsChecklistEnabled: true,
    });
    expect(toasts.success).toHaveBeenCalledWith('Profile updated successfully!');
    expect(saveBar().dataset.open).toBe('false');
  });

  it('keeps typed edits when the synced row changes meanwhile, taking the new values elsewhere', async () => {
    render(<CompanyProfilePage />);
    const name = screen.getByLabelText('Company Name');
    await userEvent.clear(name);
    await userEvent.type(name, 'Mine');
    setRow({...state.row!, companyName: 'Theirs', postcode: 'ZZ9 9ZZ'});
    expect(screen.getByLabelText('Company Name')).toHaveValue('Mine');
    expect(screen.getByLabelText('Postcode')).toHaveValue('ZZ9 9ZZ');
    expect(screen.getByText(SERVER_COPY_CHANGED)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Discard'}));
    expect(screen.getByLabelText('Company Name')).toHaveValue('Theirs');
  });

  it('replaces the form from the row while clean', () => {
    render(<CompanyProfilePage />);
    setRow({...state.row!, companyName: 'Renamed'});
    expect(screen.getByLabelText('Company Name')).toHaveValue('Renamed');
    expect(screen.queryByText(SERVER_COPY_CHANGED)).not.toBeInTheDocument();
  });

  it('refuses a 6 MB logo before any request', async () => {
    render(<CompanyProfilePage />);
    const file = new File([new Uint8Array(6 * 1024 * 1024)], 'big.png', {type: 'image/png'});
    await userEvent.upload(screen.getByTestId('logo-input'), file);
    expect(toasts.error).toHaveBeenCalledWith('Upload failed', {description: 'Logo image must be less than 5MB.'});
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('uploads a logo in three steps and keeps the page clean', async () => {
    const json = (body: unknown) => new Response(JSON.stringify(body), {status: 200, headers: {'content-type': 'application/json'}});
    fetchMock.mockImplementation(async (url: string) => {
      if (url.endsWith('/generate-upload-url')) return json({upload_url: 'http://api.test/api/assets/upload/tok', object_key: 'logo-1.png'});
      if (url.endsWith('/confirm-upload')) return json({logoUrl: '/api/assets/co/logo-1.png'});
      return new Response(new Blob([new Uint8Array([1])]), {status: 200});
    });
    const put = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('{}', {status: 200}));
    URL.createObjectURL = vi.fn(() => 'blob:logo');
    URL.revokeObjectURL = vi.fn();
    render(<CompanyProfilePage />);
    await userEvent.upload(screen.getByTestId('logo-input'), new File([new Uint8Array(10)], 'logo.png', {type: 'image/png'}));
    expect(put).toHaveBeenCalledWith('http://api.test/api/assets/upload/tok', expect.objectContaining({method: 'PUT'}));
    expect(toasts.success).toHaveBeenCalledWith('Logo updated successfully!', {id: 'toast-1'});
    expect(saveBar().dataset.open).toBe('false');
    expect(await screen.findByAltText('Company Logo')).toHaveAttribute('src', 'blob:logo');
    put.mockRestore();
  });

  it('is read-only for a non-admin, without a save bar', () => {
    state.role = 'employee';
    render(<CompanyProfilePage />);
    expect(screen.getByText(/Only administrators can edit company profile details/)).toBeInTheDocument();
    expect(screen.getByLabelText('Company Name')).toHaveAttribute('readonly');
    expect(screen.getByRole('switch', {name: 'Require MFA for all users'})).toBeDisabled();
    expect(screen.getByRole('switch', {name: 'Materials checklist'})).toBeDisabled();
    expect(screen.queryByTestId('profile-save-bar')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', {name: 'Upload Logo'})).not.toBeInTheDocument();
  });
});
