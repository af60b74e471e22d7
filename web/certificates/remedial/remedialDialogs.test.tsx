import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';

const snippetRows: {current: Array<Record<string, unknown>>} = {current: []};
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co', role: 'admin'}})}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => ({})}));
vi.mock('../core/reportWrites.ts', () => ({duplicateReport: vi.fn()}));
vi.mock('../../sync/runNamedQuery.ts', () => ({runNamedQuery: vi.fn(async () => snippetRows.current)}));
vi.mock('../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn()}}));

const {CreateRemedialMinorWorksDialog} = await import('./CreateRemedialMinorWorksDialog.tsx');
const {MarkSatisfactoryDialog} = await import('./MarkSatisfactoryDialog.tsx');

const observations = [
  {id: 'o1', code: 'C2', observationText: 'No RCD', linkedItemRef: 'manual'},
  {id: 'o2', code: 'C2', observationText: 'Loose lid', linkedItemRef: 'manual'},
  {id: 'o3', code: 'C3', observationText: 'Labels', linkedItemRef: 'manual'},
  {id: 'o4', code: 'FI', observationText: 'Trace', linkedItemRef: 'manual'},
];
const report = {id: 'e1', clientId: 'c', companyId: 'co', siteAddress: '1 Road', observations, boards: []};

describe('CreateRemedialMinorWorksDialog', () => {
  it('keeps the first observation, stops at three, and stays busy until onCreateMW settles so a double click makes one', async () => {
    let settle: () => void = () => undefined;
    const onCreateMW = vi.fn(() => new Promise<void>((resolve) => (settle = resolve)));
    render(
      <CreateRemedialMinorWorksDialog
        isOpen
        onOpenChange={vi.fn()}
        report={report}
        observations={observations}
        initialObservationId="o1"
        currentUserId="u1"
        onCreateMW={onCreateMW}
      />,
    );
    const box = (id: string) => document.getElementById(`remedial-observation-${id}`)!;
    fireEvent.click(box('o1'));
    expect(box('o1')).toHaveAttribute('data-state', 'checked');
    fireEvent.click(box('o2'));
    fireEvent.click(box('o3'));
    expect(box('o4')).toBeDisabled();

    const button = screen.getByRole('button', {name: 'Create Minor Works'});
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole('button', {name: 'Creating…'})).toBeDisabled());
    fireEvent.click(screen.getByRole('button', {name: 'Creating…'}));
    expect(onCreateMW).toHaveBeenCalledTimes(1);
    const [draft, ids] = onCreateMW.mock.calls[0] as unknown as [Record<string, unknown>, string[]];
    expect(ids).toEqual(['o1', 'o2', 'o3']);
    expect(draft).toMatchObject({sourceEicrId: 'e1', creatorId: 'u1', isClientAccessUnlocked: false});
    settle();
    await waitFor(() => expect(screen.getByRole('button', {name: 'Create Minor Works'})).toBeEnabled());
  });
});

describe('MarkSatisfactoryDialog', () => {
  const unsatisfactory = {
    id: 'e1',
    part3_details: {overallAssessment: 'Unsatisfactory'},
    observations: [
      {id: 'o1', code: 'C2', observationText: 'No RCD'},
      {id: 'o2', code: 'C1', observationText: 'Live parts'},
    ],
  };
  const allSnippets = [
    {id: 's1', reportType: 'EICR', fieldPath: 'part2_details.reasonForReport', content: 'This electrical installation has been re-inspected.'},
    {id: 's2', reportType: 'EICR', fieldPath: 'part3_details.generalCondition', content: 'Following the completion of remedial work.'},
    {id: 's3', reportType: 'EICR', fieldPath: 'part4_details.reasonForRecommendation', content: 'At the time of inspection.'},
  ];
  const open = () => render(<MarkSatisfactoryDialog open onOpenChange={vi.fn()} sourceReportId="e1" sourceReport={unsatisfactory} onConverted={vi.fn()} />);

  it('with a snippet missing lists it and keeps creation disabled, even when every fault is confirmed', async () => {
    snippetRows.current = allSnippets.slice(0, 2);
    open();
    expect(await screen.findByText('Add the following EICR snippets before converting: Reason for recommendation.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: 'Check all'}));
    expect(screen.getByText('2 of 2 confirmed')).toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Create satisfactory EICR'})).toBeDisabled();
  });

  it('with the snippets found it asks for each C1 and C2 to be confirmed, and says which date it sets', async () => {
    snippetRows.current = allSnippets;
    open();
    const create = await screen.findByRole('button', {name: 'Create satisfactory EICR'});
    expect(screen.getByText('This date becomes the new inspection date. The next inspection will be set 5 years later.')).toBeInTheDocument();
    expect(create).toBeDisabled();
    fireEvent.click(screen.getByRole('checkbox', {name: 'Confirm C2 observation was rectified'}));
    expect(create).toBeDisabled();
    fireEvent.click(screen.getByRole('checkbox', {name: 'Confirm C1 observation was rectified'}));
    expect(create).toBeEnabled();
  });
});
