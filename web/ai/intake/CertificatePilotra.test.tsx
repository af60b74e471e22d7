import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {CertificatePilotra, type CertificatePilotraProps} from './CertificatePilotra.tsx';
import {PROPOSAL_STALE, type ProposalRunner} from './PilotraProposals.tsx';
import type {IntakeAction, IntakeJob, IntakeResult} from './schemas.ts';

const toast = vi.hoisted(() => ({success: vi.fn(), info: vi.fn(), error: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));

const server = vi.hoisted(() => ({
  job: null as unknown,
  posts: [] as FormData[],
  started: null as unknown,
}));
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string, init?: RequestInit) => {
    if (init?.method === 'POST') {
      server.posts.push(init.body as FormData);
      return Response.json({job: server.started});
    }
    void url;
    return Response.json({job: server.job});
  },
}));

const job = (patch: Partial<IntakeJob>): IntakeJob => ({
  id: 'j1',
  reportId: 'r1',
  state: 'completed',
  inputName: 'last-year.pdf',
  progress: {stage: 'ready', message: 'Done'},
  result: null,
  feedback: {applied: [], observations: 0, issues: []},
  error: null,
  createdAt: '2026-01-01T10:00:00.000Z',
  updatedAt: '2026-01-01T10:00:02.000Z',
  ...patch,
});

const report = {
  id: 'r1',
  clientId: 'c1',
  siteAddress: '1 High St',
  certificateRevision: 'AM4',
  boards: [{id: 'b1', designation: 'DB1', circuits: [{circuitNumber: '1'}]}],
};

function show(props: Partial<CertificatePilotraProps> = {}) {
  return render(<CertificatePilotra report={report} reportId="r1" syncStatus="saved" isLocked={false} {...props} />);
}

const trigger = () => screen.getByRole('button', {name: 'Pilotra'});

beforeEach(() => {
  server.job = null;
  server.posts = [];
  server.started = job({id: 'j-new', state: 'running', feedback: null, progress: {stage: 'extracting', message: ''}, createdAt: '2026-02-01T00:00:00.000Z'});
  vi.clearAllMocks();
});

describe('the Pilotra trigger', () => {
  it('is marked unavailable with its reason and a click only toasts it', async () => {
    show({report: {...report, siteAddress: ' '}});
    expect(trigger()).toHaveAttribute('aria-disabled', 'true');
    expect(trigger()).toHaveAttribute('title', 'Add a site address to use Pilotra.');
    await userEvent.click(trigger());
    expect(toast.info).toHaveBeenCalledWith('Add a site address to use Pilotra.', {id: 'pilotra-unavailable'});
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('becomes available once the save is done, without a reload', () => {
    const {rerender} = show({syncStatus: 'writing'});
    expect(trigger()).toHaveAttribute('aria-disabled', 'true');
    rerender(<CertificatePilotra report={report} reportId="r1" syncStatus="saved" isLocked={false} />);
    expect(trigger()).not.toHaveAttribute('aria-disabled');
  });

  it('keeps following a running job while the report saves for a moment', async () => {
    server.job = job({state: 'running', feedback: null, progress: {stage: 'extracting', message: 'Reading'}});
    const {rerender} = show();
    await waitFor(() => expect(trigger()).toHaveAttribute('data-state', 'thinking'));
    rerender(<CertificatePilotra report={report} reportId="r1" syncStatus="writing" isLocked={false} />);
    expect(trigger()).toHaveAttribute('aria-disabled', 'true');
    expect(trigger()).toHaveAttribute('data-state', 'thinking');
    rerender(<CertificatePilotra report={report} reportId="r1" syncStatus="saved" isLocked={false} />);
    expect(trigger()).toHaveAttribute('data-state', 'thinking');
  });

  it('is disabled on a locked report and absent on an AM3 one', () => {
    const {unmount} = show({isLocked: true});
    expect(trigger()).toBeDisabled();
    unmount();
    show({report: {...report, certificateRevision: 'AM3'}});
    expect(screen.queryByRole('button', {name: 'Pilotra'})).toBeNull();
  });
});

async function openUpload() {
  await userEvent.click(trigger());
  await userEvent.click(await screen.findByRole('button', {name: /Start/}));
  await userEvent.click(screen.getByRole('button', {name: /Upload a file/}));
  return screen.getByRole('region', {name: 'Report upload'});
}

function drop(panel: HTMLElement, files: File[]) {
  const zone = within(panel).getByRole('button', {name: /Drop files here/});
  fireEvent.drop(zone, {dataTransfer: {files, types: ['Files']}});
}

describe('the dialog panels', () => {
  it('moves the focus to the new panel heading when navigated by keyboard', async () => {
    show();
    await userEvent.click(trigger());
    const start = await screen.findByRole('button', {name: /Start/});
    start.focus();
    await userEvent.keyboard('{Enter}');
    await waitFor(() => expect(screen.getByRole('heading', {name: 'How would you like to work?'})).toHaveFocus());
    expect(document.querySelector('[aria-label="About Pilotra"]')).toHaveAttribute('inert');
  });
});

describe('the floating microphone', () => {
  it('replaces the dialog, takes the focus, and hides while the dialog is open again', async () => {
    show();
    await userEvent.click(trigger());
    await userEvent.click(await screen.findByRole('button', {name: /Start/}));
    await userEvent.click(screen.getByRole('button', {name: /Show microphone/}));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const mic = screen.getByRole('button', {name: 'Start recording'});
    await waitFor(() => expect(mic).toHaveFocus());
    await userEvent.click(trigger());
    expect(await screen.findByRole('region', {name: 'Choose how to work'})).toBeVisible();
    expect(screen.queryByRole('region', {name: 'Pilotra voice assistant'})).toBeNull();
    await userEvent.click(screen.getByRole('button', {name: /Hide microphone/}));
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByRole('button', {name: 'Start recording'})).toBeNull();
  });
});

describe('the upload panel', () => {
  it('has no text box, and refuses every dropped file when one is of another type', async () => {
    show();
    const panel = await openUpload();
    expect(within(screen.getByRole('dialog')).queryByRole('textbox')).toBeNull();
    drop(panel, [
      new File(['%PDF'], 'a.pdf', {type: 'application/pdf'}),
      new File(['x'], 'b.png', {type: 'image/png'}),
      new File(['x'], 'c.heic', {type: 'image/heic'}),
    ]);
    expect(within(panel).getByRole('alert')).toHaveTextContent('Choose a PDF, JPG, PNG, WebP, or audio file.');
    expect(server.posts).toHaveLength(0);
  });

  it('takes a PDF named in capitals without a media type, sends the replace option, and shows the activity', async () => {
    show();
    const panel = await openUpload();
    await userEvent.click(within(panel).getByText('Import options'));
    await userEvent.click(within(panel).getByRole('checkbox'));
    drop(panel, [new File(['%PDF'], 'LAST-YEAR.PDF', {type: ''})]);
    await waitFor(() => expect(server.posts).toHaveLength(1));
    expect(server.posts[0]!.get('replaceExisting')).toBe('true');
    expect(server.posts[0]!.get('reportId')).toBe('r1');
    expect(JSON.parse(server.posts[0]!.get('context') as string)).toEqual({activeBoardId: null, boards: [{id: 'b1', designation: 'DB1', circuits: ['1']}]});
    expect(await screen.findByRole('heading', {name: 'Filling your report'})).toBeVisible();
  });
});

describe('the activity panel', () => {
  it('opens on a finished job that changed nothing with the sentence that says so', async () => {
    server.job = job({});
    show();
    await waitFor(() => expect(trigger()).toHaveAttribute('data-state', 'complete'));
    await userEvent.click(trigger());
    const activity = await screen.findByRole('region', {name: 'Pilotra activity'});
    expect(within(activity).getByText('No changes made')).toBeVisible();
    expect(within(activity).getByText('No new values were found. The matching fields may already contain these values.')).toBeVisible();
  });

  it('lists the values a job wrote under "View changes"', async () => {
    server.job = job({feedback: {applied: [{label: 'Ze', value: '0.14', source: 'note'}], observations: 1, issues: ['x']}});
    show();
    await waitFor(() => expect(trigger()).toHaveAttribute('data-state', 'complete'));
    await userEvent.click(trigger());
    const activity = await screen.findByRole('region', {name: 'Pilotra activity'});
    expect(within(activity).getByText('1 value filled · 1 observation added')).toBeVisible();
    expect(within(activity).getByText('Some information couldn’t be added. Check the report before finalising.')).toBeVisible();
    await userEvent.click(within(activity).getByText('View changes'));
    expect(within(activity).getByText('Ze').nextSibling).toHaveTextContent('0.14');
  });

  it('follows a running job page by page', async () => {
    server.job = job({state: 'running', feedback: null, progress: {stage: 'extracting', message: 'Reading the certificate', page: 2, total: 3}});
    show();
    await waitFor(() => expect(trigger()).toHaveAttribute('data-state', 'thinking'));
    await userEvent.click(trigger());
    const activity = await screen.findByRole('region', {name: 'Pilotra activity'});
    expect(within(activity).getByText('Page 2 of 3')).toBeVisible();
    expect(within(activity).getByText('Upload complete')).toBeVisible();
    expect(within(activity).getByText('You can close the app. Pilotra will keep filling this report.')).toBeVisible();
  });
});

describe('proposals that need confirmation', () => {
  const proposal: IntakeAction = {
    action: 'delete_circuit',
    board: 'DB1',
    circuit: '1',
    row: null,
    newCircuit: null,
    field: null,
    value: null,
    source: 'Remove circuit 1',
  };
  const result: IntakeResult = {
    changes: [],
    actions: [proposal],
    observations: [],
    issues: [],
    runId: 'run',
    mode: 'upload',
    provider: 'rules',
    model: 'none',
    durationMs: 1,
  };

  it('applies a proposal once, or says when the report no longer matches it', async () => {
    server.job = job({id: 'j-prop', result: {...result, actions: [proposal]}});
    const apply = vi.fn<ProposalRunner['apply']>().mockResolvedValueOnce('stale').mockResolvedValueOnce('applied');
    show({proposals: {apply, kinds: ['delete_circuit']}});
    await waitFor(() => expect(trigger()).toHaveAttribute('data-state', 'complete'));
    await userEvent.click(trigger());
    const section = await screen.findByRole('region', {name: 'Needs your confirmation'});
    expect(within(section).getByText('Delete circuit 1 on DB1')).toBeVisible();
    await userEvent.click(within(section).getByRole('button', {name: 'Apply'}));
    expect(await within(section).findByRole('alert')).toHaveTextContent(PROPOSAL_STALE);
    await userEvent.click(within(section).getByRole('button', {name: 'Apply'}));
    await waitFor(() => expect(screen.queryByRole('region', {name: 'Needs your confirmation'})).toBeNull());
    expect(apply).toHaveBeenCalledTimes(2);
    expect(apply).toHaveBeenLastCalledWith(proposal);
  });

  it('offers no Apply for a change the editor cannot run, only Dismiss', async () => {
    server.job = job({id: 'j-layout', result: {...result, actions: [{...proposal, action: 'replace_layout', ways: 8}]}});
    show({proposals: {apply: vi.fn(), kinds: ['delete_circuit']}});
    await waitFor(() => expect(trigger()).toHaveAttribute('data-state', 'complete'));
    await userEvent.click(trigger());
    const section = await screen.findByRole('region', {name: 'Needs your confirmation'});
    expect(within(section).getByRole('button', {name: 'Apply'})).toBeDisabled();
    await userEvent.click(within(section).getByRole('button', {name: 'Dismiss'}));
    expect(screen.queryByRole('region', {name: 'Needs your confirmation'})).toBeNull();
  });
});
