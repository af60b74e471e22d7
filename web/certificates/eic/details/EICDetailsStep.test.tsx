import '../../../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {EICTestForm} from './eicFormTestHarness.tsx';

// Step 1 of the EIC and COC over a hand-made form: which cards each type
// shows, the amendment's extra fields, how the cards write, the client
// choice and refill, and the keyboard movement.
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ann Inspector', companyId: 'co1', role: 'admin'}})}));
vi.mock('../../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({context: {}}), useOptionalSyncClient: () => null}));
vi.mock('../../../data/queries.ts', () => ({namedQueries: new Proxy({}, {get: (_t, name: string) => () => ({name})})}));
vi.mock('../../../sync/useSyncQuery.ts', () => ({
  useSyncQuery: (q: {name: string}) => [q.name.startsWith('company') ? {registrationNumber: 'REG-NOW'} : [], {type: 'complete'}],
  LIST_QUERY_OPTIONS: {},
  DETAIL_QUERY_OPTIONS: {},
}));
const {EICDetailsStep} = await import('./EICDetailsStep.tsx');

const CLIENT = {id: 'c1', name: 'Acme Lettings', address: '1 Dock St', postcode: 'LS1 1AA', phone: '0113', contractorRefNo: 'CRN-7'};
const CLIENT_BLOCK = {name: 'Acme Lettings', address: '1 Dock St', postcode: 'LS1 1AA', telNo: '0113', contractorRefNo: 'CRN-7'};
const updates: Record<string, unknown>[] = [];

function Step({
  initial,
  certificateType = 'EIC' as 'EIC' | 'COC',
  readOnly = false,
  probe,
}: {
  initial: Record<string, unknown>;
  certificateType?: 'EIC' | 'COC';
  readOnly?: boolean;
  probe?: (r: Record<string, unknown>) => void;
}) {
  return (
    <EICTestForm initial={initial} certificateType={certificateType} readOnly={readOnly} allClients={[CLIENT]} onUpdate={(c) => updates.push(c)} probe={probe}>
      <EICDetailsStep certificateType={certificateType} />
    </EICTestForm>
  );
}

const existing = (extra: Record<string, unknown> = {}) => ({
  id: 'r1',
  clientId: 'c1',
  certificateRevision: 'AM4',
  part1_details: {clientDetails: CLIENT_BLOCK},
  ...extra,
});

beforeEach(() => {
  updates.length = 0;
});

describe('EIC details step', {timeout: 30_000}, () => {
  it.each([
    [
      'EIC',
      ['Part 3: Comments on the Existing Installation', 'Part 4A: Declaration for the Electrical Installation Work'],
      ['Scottish construction details', 'Part 3: Construction Certification'],
      'Installation Certificate',
    ],
    [
      'COC',
      ['Scottish construction details', 'Part 3: Construction Certification'],
      ['Part 3: Comments on the Existing Installation', 'Part 4A: Declaration for the Electrical Installation Work'],
      'Certificate of Construction',
    ],
  ] as const)("a %s shows its own cards after Part 2 and not the other type's", (type, shown, hidden, titleEnd) => {
    render(<Step initial={existing()} certificateType={type} />);
    expect(screen.getByText(`Part 2: Details of the Electrical Work Covered by this ${titleEnd}`)).toBeInTheDocument();
    for (const text of shown) expect(screen.getByText(text)).toBeInTheDocument();
    for (const text of hidden) expect(screen.queryByText(text)).toBeNull();
  });

  it.each([
    ['EIC', 'AM3', 0, false],
    ['EIC', undefined, 0, false],
    ['EIC', 'AM4', 2, false],
    ['COC', 'AM3', 0, false],
    ['COC', 'AM4', 1, true],
  ] as const)('a %s of %s has %i continuation fields, schedule count %s', (type, revision, continuations, scheduleCount) => {
    render(<Step initial={existing({certificateRevision: revision})} certificateType={type} />);
    expect(screen.queryAllByLabelText('Continuation page number(s)')).toHaveLength(continuations);
    expect(screen.queryByLabelText('Attached circuit/test schedules') !== null).toBe(scheduleCount);
  });

  it('takes the Part 2 and Part 3 text before a client is chosen, writing the whole part, while the framework fields wait', async () => {
    let report: Record<string, unknown> = {};
    render(
      <Step
        initial={{id: '', clientId: '', part2_work_details: {installationType: {new: true}}, part3_existing_comments: {}}}
        probe={(r) => {
          report = r;
        }}
      />,
    );
    expect(screen.getByRole('checkbox', {name: 'New'})).toBeDisabled();
    fireEvent.change(screen.getByLabelText(/Description and extent/), {target: {value: 'Full rewire'}});
    expect(updates.at(-1)).toEqual({part2_work_details: {installationType: {new: true}, descriptionExtent: 'Full rewire'}});
    fireEvent.change(screen.getByLabelText(/Comments on existing installation/), {target: {value: 'NONE'}});
    expect(updates.at(-1)).toEqual({part3_existing_comments: {commentsOnExistingInstallation: 'NONE'}});
    expect(report).toMatchObject({part2_work_details: {descriptionExtent: 'Full rewire'}});
  });

  it('writes a plot field as its whole object on a COC', () => {
    render(<Step certificateType="COC" initial={existing({part2_work_details: {multiplot: {isMultiplot: true, plotCount: '4'}}})} />);
    fireEvent.change(screen.getByLabelText('Plot number'), {target: {value: '2'}});
    expect(updates.at(-1)).toEqual({'part2_work_details.multiplot': {isMultiplot: true, plotCount: '4', plotNumber: '2'}});
  });

  it('guides a new certificate to its client, and choosing one writes the client and its printed details', async () => {
    render(<Step initial={{id: '', clientId: ''}} />);
    expect(screen.getByText('Step 1: Select a Client')).toBeInTheDocument();
    const user = userEvent.setup();
    await user.click(screen.getByRole('combobox', {name: /Select Client/}));
    await user.click(await screen.findByRole('option', {name: /Acme Lettings/}));
    expect(updates).toContainEqual({clientId: 'c1', 'part1_details.clientDetails': CLIENT_BLOCK});
    expect(screen.getByText(/Step 2: Enter Installation Address/)).toBeInTheDocument();
  });

  it('fills empty client details from the chosen client once, and never overwrites filled ones', () => {
    const {unmount} = render(<Step initial={existing({part1_details: {clientDetails: {name: ''}}})} />);
    expect(updates).toEqual([{'part1_details.clientDetails': CLIENT_BLOCK}]);
    expect(screen.getByLabelText('Client Name')).toHaveValue('Acme Lettings');
    unmount();
    updates.length = 0;
    render(<Step initial={existing({part1_details: {clientDetails: {name: 'Typed by hand'}}})} />);
    expect(updates).toEqual([]);
  });

  it('dims the cards and disables their fields on a locked certificate', () => {
    render(<Step initial={existing({lockReferenceNumber: 'L-1'})} />);
    expect(screen.getByLabelText(/Description and extent/)).toBeDisabled();
    expect(document.getElementById('eic-part-2')).toHaveClass('pointer-events-none');
    expect(screen.queryByText('Step 1: Select a Client')).toBeNull();
  });

  it.each([
    ['an open certificate shown read-only', {}, true, 'REG-NOW'],
    ['a locked certificate', {lockReferenceNumber: 'L-1'}, false, 'REG-THEN'],
  ])('%s shows the contractor from the live profile while open, from its snapshot once locked', (_name, extra, readOnly, shown) => {
    render(
      <Step
        readOnly={readOnly}
        initial={existing({...extra, part1_details: {clientDetails: CLIENT_BLOCK, contractorDetails: {registrationNo: 'REG-THEN'}}})}
      />,
    );
    expect(screen.getByLabelText('Registration Number')).toHaveValue(shown);
    expect(screen.getByLabelText(/Description and extent/)).toBeDisabled();
  });

  it('moves with Shift and the arrows between the fields and stays on the last one', () => {
    render(<Step initial={existing()} />);
    const fields = [...document.querySelectorAll<HTMLElement>('[data-slot="eic-details-step"] .navigable-form-input')];
    expect(fields.length).toBeGreaterThan(10);
    const description = screen.getByLabelText(/Description and extent/);
    description.focus();
    expect(fireEvent.keyDown(description, {key: 'ArrowDown', shiftKey: true})).toBe(false);
    expect(document.activeElement).toBe(fields[fields.indexOf(description) + 1]);
    const last = fields.at(-1)!;
    last.focus();
    fireEvent.keyDown(last, {key: 'ArrowDown', shiftKey: true});
    expect(document.activeElement).toBe(last);
  });
});
