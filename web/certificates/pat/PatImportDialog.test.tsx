import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';

// The import dialog over a stand-in for the server: the preview and confirm it sends, what it
// shows, and what a retry sends again.
const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), info: vi.fn(), loading: vi.fn(), dismiss: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
vi.mock('../../platform/wakeLock.ts', () => ({useScreenWakeLock: () => undefined}));
vi.mock('../../platform/config.ts', () => ({API_BASE_URL: 'https://api.test'}));

const {PatImportDialog} = await import('./PatImportDialog.tsx');

type Answer = [status: number, body: unknown];
const sent: string[] = [];
let answers: Answer[] = [];
const request = vi.fn(async (url: string) => {
  sent.push(new URL(url).pathname.split('/').pop()!);
  const [status, body] = answers.shift()!;
  return new Response(JSON.stringify(body), {status});
});
const onImported = vi.fn();

beforeEach(() => {
  sent.length = 0;
  answers = [];
  onImported.mockClear();
  Object.values(toast).forEach((fn) => fn.mockClear());
});

async function readFile(name = 'list.csv', bytes = 'Name,Number ID\nKettle,PAT1') {
  const user = userEvent.setup();
  render(
    <PatImportDialog
      reportId="r1"
      tableId="t1"
      tableName="Workshop"
      request={request}
      onClose={() => undefined}
      onSendSample={() => undefined}
      onImported={onImported}
    />,
  );
  expect(screen.getByText('Take a photo or choose a file to add appliances to Workshop.')).toBeInTheDocument();
  await user.upload(screen.getByLabelText('Appliance table'), new File([bytes], name, {type: 'text/csv'}));
  await user.click(screen.getByRole('button', {name: 'Read table'}));
  return user;
}

const rows = [{id: 'a', applianceId: 'PAT1', importedFromPAT: true}];

describe('PatImportDialog', () => {
  it('previews, confirms, hands the rows to the form and says how many were added', async () => {
    answers = [
      [200, {token: 'tok', assetCount: 2}],
      [200, {rows, updatedAt: '2026-12-19T10:00:00.000Z', added: 2}],
    ];
    await readFile();
    await waitFor(() => expect(onImported).toHaveBeenCalledWith('r1', 't1', rows, '2026-12-19T10:00:00.000Z'));
    expect(sent).toEqual(['preview', 'confirm']);
    expect(toast.success).toHaveBeenCalledWith('2 assets added');
  });

  it('a file with nothing new ends with the message and sends no confirm', async () => {
    answers = [[200, {token: 'tok', assetCount: 0}]];
    await readFile();
    expect(await screen.findByText('No new assets. The appliances are already in this table or repeated in the file.')).toBeInTheDocument();
    expect(sent).toEqual(['preview']);
    expect(onImported).not.toHaveBeenCalled();
  });

  it.each([
    ['a 500 retries the confirm only', 500, ['preview', 'confirm', 'confirm']],
    ['a 409 reads the file again', 409, ['preview', 'confirm', 'preview', 'confirm']],
  ])('%s', async (_name, status, expected) => {
    answers = [
      [200, {token: 'tok', assetCount: 1}],
      [status, {detail: 'The import could not finish.'}],
      ...(status === 409 ? [[200, {token: 'tok2', assetCount: 1}] as Answer] : []),
      [200, {rows, updatedAt: null, added: 1}],
    ];
    const user = await readFile();
    expect(await screen.findByText('The import could not finish.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Try again'}));
    await waitFor(() => expect(onImported).toHaveBeenCalledTimes(1));
    expect(sent).toEqual(expected);
    expect(toast.success).toHaveBeenCalledWith('1 asset added');
  });

  it('an empty file is refused in the dialog without a request', async () => {
    await readFile('empty.csv', '');
    expect(screen.getByRole('alert')).toHaveTextContent('Choose a non-empty file up to 25 MB.');
    expect(sent).toEqual([]);
  });
});
