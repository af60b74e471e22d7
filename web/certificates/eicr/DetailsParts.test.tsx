import '../../ui/test-setup.ts';
import {fireEvent, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {KitHarness} from '../kit/kitTestHarness.tsx';
import type {SignerUser} from '../signing/SignAsPicker.tsx';
import {onShiftArrowNavigate, Part2PurposeSection, Part3ConditionSection, Part4DeclarationSection} from './DetailsParts.tsx';

// The Fill pickers read the session, the company's snippets and the write journal.
const session = {user: {id: 'u1', companyId: 'co1', role: 'admin'}};
let snippetRows: Record<string, unknown>[] = [];
const journal = vi.fn(async (..._args: unknown[]) => 'acknowledged' as const);
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => session}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../../sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {},
  useSyncQuery: (_query: unknown, options: {enabled?: boolean}) => [options.enabled ? snippetRows : undefined, {type: 'complete'}],
}));
vi.mock('../../offline/journal.ts', () => ({runJournaledMutation: (...args: unknown[]) => journal(...args)}));
vi.mock('../../data/mutators.ts', () => ({mutators: {snippets: {insert: (args: unknown) => ({name: 'snippets.insert', args})}}}));
vi.mock('../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn()}}));

beforeEach(() => {
  snippetRows = [];
  journal.mockClear();
});

const users = [
  {id: 'u2', name: 'Zoe Quinn'},
  {id: 'u1', name: 'Alan Brook'},
  {id: 'u3', name: 'beth Carr'},
];

type SignAll = (user: SignerUser, date: string) => void;
type SignOne = (blockPath: string, user: SignerUser, date: string) => void;

function Details({
  initial = {},
  signAll = vi.fn<SignAll>(),
  signOne = vi.fn<SignOne>(),
  allUsers = users,
  probe,
  isLocked = false,
  readOnly = false,
}: {
  initial?: Record<string, unknown>;
  signAll?: SignAll;
  signOne?: SignOne;
  allUsers?: {id: string; name: string}[];
  probe?: (r: Record<string, unknown>) => void;
  isLocked?: boolean;
  readOnly?: boolean;
}) {
  return (
    <KitHarness initial={initial} probe={probe} isLocked={isLocked} readOnly={readOnly}>
      <Part2PurposeSection />
      <Part3ConditionSection />
      <Part4DeclarationSection
        allUsers={allUsers}
        currentUser={{id: 'u3', name: 'beth Carr'}}
        isLocked={isLocked}
        signAllEmptyFields={signAll}
        signSingleBlock={signOne}
      />
    </KitHarness>
  );
}

// userEvent is slow on a loaded machine.
describe('EICR Parts 2 to 4', {timeout: 30_000}, () => {
  it('writes the inspection date to the report date too, and quick-sets the next inspection into field and column', async () => {
    let report: Record<string, unknown> = {};
    render(
      <Details
        probe={(r) => {
          report = r;
        }}
      />,
    );
    const quick = screen.getByRole('button', {name: 'Set inspection date first'});
    expect(quick).toBeDisabled();
    await userEvent.type(screen.getByLabelText('Date(s) of inspection'), '01032024');
    expect(report).toMatchObject({part2_details: {inspectionDates: '2024-03-01'}, dateOfReport: '2024-03-01'});
    const enabled = screen.getByRole('button', {name: 'Quick set next inspection'});
    expect(enabled).toBeEnabled();
    await userEvent.click(enabled);
    expect(screen.getByText('Add years from inspection')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('menuitem', {name: /5 Years/}));
    expect(report).toMatchObject({part4_details: {recommendation: {nextInspectionDate: '2029-03-01'}}, nextInspectionDate: '2029-03-01'});
    expect(screen.queryByText('Add years from inspection')).not.toBeInTheDocument();
  });

  it('takes 29 February forward to 1 March when the later year has no 29th', async () => {
    let report: Record<string, unknown> = {};
    render(
      <Details
        initial={{part2_details: {inspectionDates: '2024-02-29'}}}
        probe={(r) => {
          report = r;
        }}
      />,
    );
    await userEvent.click(screen.getByRole('button', {name: 'Quick set next inspection'}));
    await userEvent.click(screen.getByRole('menuitem', {name: /3 Years/}));
    expect(report).toMatchObject({nextInspectionDate: '2027-03-01'});
  });

  it('replaces a typed age with the quick-add text and shows the alterations age only while ticked', async () => {
    let report: Record<string, unknown> = {};
    render(
      <Details
        initial={{part3_details: {estimatedAgeYears: '7 or so'}}}
        probe={(r) => {
          report = r;
        }}
      />,
    );
    await userEvent.click(screen.getByRole('button', {name: 'Quick add estimated installation age'}));
    await userEvent.click(screen.getByRole('menuitem', {name: '+10 years'}));
    expect(report).toMatchObject({part3_details: {estimatedAgeYears: '10+'}});
    expect(screen.queryByRole('button', {name: 'Quick add alterations age'})).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('checkbox', {name: 'Evidence of alterations or additions?'}));
    expect(screen.getByRole('button', {name: 'Quick add alterations age'})).toBeInTheDocument();
  });

  it('hides the previous report date when unticked but keeps its value, and shows the reason only for "Other"', async () => {
    let report: Record<string, unknown> = {};
    render(
      <Details
        initial={{part2_details: {previousReportAvailable: true, previousReportDate: '2020-05-01', purpose: 'Other (specify)'}}}
        probe={(r) => {
          report = r;
        }}
      />,
    );
    expect(screen.getByLabelText('Previous report date (if available)')).toBeInTheDocument();
    expect(screen.getByLabelText("Reason for Report (if 'Other' selected)")).toBeInTheDocument();
    await userEvent.click(screen.getByRole('checkbox', {name: 'Previous report'}));
    expect(screen.queryByLabelText('Previous report date (if available)')).not.toBeInTheDocument();
    expect(report).toMatchObject({part2_details: {previousReportAvailable: false, previousReportDate: '2020-05-01'}});
  });

  it('badges an empty overall assessment "Critical"', () => {
    const {unmount} = render(<Details />);
    expect(screen.getByText('Critical')).toBeInTheDocument();
    unmount();
    render(<Details initial={{part3_details: {overallAssessment: 'Satisfactory'}}} />);
    expect(screen.queryByText('Critical')).not.toBeInTheDocument();
  });

  it('dims the three Parts and disables their controls on a locked report', () => {
    render(<Details isLocked initial={{part2_details: {inspectionDates: '2024-03-01'}}} />);
    for (const id of ['eicr-part-2', 'eicr-part-3', 'eicr-part-4']) expect(document.getElementById(id)).toHaveAttribute('data-frozen', 'true');
    expect(screen.getByRole('button', {name: 'Quick set next inspection'})).toBeDisabled();
    expect(screen.getAllByRole('button', {name: 'Sign As...'})[0]).toBeDisabled();
    expect(document.getElementById('part4_details-declaration-inspectorName')).toBeDisabled();
  });

  it('signs all empty blocks in bulk by default, one block on "Single", and turns the switch off after signing', async () => {
    const signAll = vi.fn<SignAll>();
    const signOne = vi.fn<SignOne>();
    render(<Details initial={{part2_details: {inspectionDates: '2024-03-01'}}} signAll={signAll} signOne={signOne} />);
    const [inspector, reviewer] = screen.getAllByRole('button', {name: 'Sign As...'});
    await userEvent.click(inspector!);
    const list = screen.getByRole('listbox', {name: 'Sign as'});
    const names = within(list)
      .getAllByRole('option')
      .map((o) => o.textContent);
    expect(names).toEqual(['beth CarrYou', 'Alan Brook', 'Zoe Quinn']);
    await userEvent.click(within(list).getByRole('option', {name: /Alan Brook/}));
    expect(screen.getByRole('button', {name: 'Bulk'})).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByText('Signs all fields; asks before replacing existing signatures')).toBeInTheDocument();
    expect(screen.getByLabelText('Date')).toHaveValue('01/03/2024');
    await userEvent.click(screen.getByRole('button', {name: 'Sign Document'}));
    expect(signAll).toHaveBeenCalledWith({id: 'u1', name: 'Alan Brook'}, '2024-03-01');
    expect(signOne).not.toHaveBeenCalled();

    await userEvent.click(reviewer!);
    await userEvent.click(screen.getByRole('option', {name: /Zoe Quinn/}));
    await userEvent.click(screen.getByRole('button', {name: 'Single'}));
    expect(screen.getByText('Signs only this specific field')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Sign Document'}));
    expect(signOne).toHaveBeenCalledWith('part4_details.review', {id: 'u2', name: 'Zoe Quinn'}, '2024-03-01');
    expect(signAll).toHaveBeenCalledTimes(1);

    // Opening again starts in Bulk whatever the last signing used.
    await userEvent.click(reviewer!);
    await userEvent.click(screen.getByRole('option', {name: /Zoe Quinn/}));
    expect(screen.getByRole('button', {name: 'Bulk'})).toHaveAttribute('aria-pressed', 'true');
  });

  it('goes straight to the confirmation for a company of one, where "Back" closes', async () => {
    render(<Details allUsers={[{id: 'u9', name: 'Solo Sparks'}]} />);
    await userEvent.click(screen.getAllByRole('button', {name: 'Sign As...'})[0]!);
    expect(screen.getByText('Solo Sparks')).toBeInTheDocument();
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Back'}));
    expect(screen.queryByRole('button', {name: 'Sign Document'})).not.toBeInTheDocument();
  });

  it('offers "No user found." without users and dates an unsuggested signing with the local day', async () => {
    // Half past midnight in a UK summer: the UTC date is still 30 June.
    const zone = process.env.TZ;
    process.env.TZ = 'Europe/London';
    vi.useFakeTimers({toFake: ['Date'], now: Date.UTC(2024, 5, 30, 23, 30)});
    try {
      const {unmount} = render(<Details allUsers={[]} />);
      await userEvent.click(screen.getAllByRole('button', {name: 'Sign As...'})[0]!);
      expect(screen.getByText('No user found.')).toBeInTheDocument();
      unmount();
      render(<Details allUsers={[{id: 'u9', name: 'Solo Sparks'}]} />);
      await userEvent.click(screen.getAllByRole('button', {name: 'Sign As...'})[0]!);
      expect(screen.getByLabelText('Date')).toHaveValue('01/07/2024');
    } finally {
      vi.useRealTimers();
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });

  it('holds back a repeated Enter and one during text composition, not a plain one', async () => {
    render(<Details allUsers={[{id: 'u9', name: 'Solo Sparks'}]} initial={{part2_details: {inspectionDates: '2024-03-01'}}} />);
    await userEvent.click(screen.getAllByRole('button', {name: 'Sign As...'})[0]!);
    const sign = screen.getByRole('button', {name: 'Sign Document'});
    // fireEvent answers false when a handler prevented the default (the submit).
    expect(fireEvent.keyDown(sign, {key: 'Enter', repeat: true})).toBe(false);
    expect(fireEvent.keyDown(sign, {key: 'Enter', isComposing: true})).toBe(false);
    expect(fireEvent.keyDown(sign, {key: 'Enter'})).toBe(true);
  });

  it('counts a block signed by its name and binds the ids the editor looks for', async () => {
    render(<Details initial={{part4_details: {declaration: {inspectorName: 'ALAN BROOK'}}}} />);
    expect(document.getElementById('part4_details-declaration-inspectorName')).toHaveValue('ALAN BROOK');
    expect(screen.getByText('✓ Signed')).toBeInTheDocument();
    expect(screen.getAllByText('Pending')).toHaveLength(1);
    await userEvent.type(document.getElementById('part4_details-review-reviewerName')!, 'J');
    expect(screen.getByText('✓ Reviewed')).toBeInTheDocument();
  });

  it('moves between fields with Shift and the arrows, without wrapping, and from elsewhere to the first field', () => {
    render(
      <div onKeyDown={onShiftArrowNavigate}>
        <button type="button">Not a field</button>
        <KitHarness initial={{}}>
          <Part4DeclarationSection allUsers={[]} isLocked={false} signAllEmptyFields={vi.fn()} signSingleBlock={vi.fn()} />
        </KitHarness>
      </div>,
    );
    const fields = [...document.querySelectorAll<HTMLElement>('.navigable-form-input')];
    expect(fields.length).toBeGreaterThan(3);
    screen.getByRole('button', {name: 'Not a field'}).focus();
    fireEvent.keyDown(document.activeElement!, {key: 'ArrowUp', shiftKey: true});
    expect(document.activeElement).toBe(fields[0]);
    expect(fireEvent.keyDown(fields[0]!, {key: 'ArrowDown', shiftKey: true})).toBe(false);
    expect(document.activeElement).toBe(fields[1]);
    fireEvent.keyDown(fields[1]!, {key: 'ArrowLeft', shiftKey: true});
    expect(document.activeElement).toBe(fields[0]);
    fireEvent.keyDown(fields[0]!, {key: 'ArrowUp', shiftKey: true});
    expect(document.activeElement).toBe(fields[0]);
    const last = fields.at(-1)!;
    last.focus();
    fireEvent.keyDown(last, {key: 'ArrowDown', shiftKey: true});
    expect(document.activeElement).toBe(last);
    // A plain arrow is the field's own.
    expect(fireEvent.keyDown(last, {key: 'ArrowUp'})).toBe(true);
    expect(document.activeElement).toBe(last);
  });
});

const popover = () => within(screen.getByRole('dialog', {name: 'Templates'}));
const fillButton = (fieldPath: string) => document.querySelector<HTMLButtonElement>(`button[data-snippet-field="${fieldPath}"]`);

describe('the Fill pickers of Parts 2 to 4', {timeout: 30_000}, () => {
  const part3 = {premisesDescription: {commercial: true, other: 'School'}, overallAssessment: 'Unsatisfactory'};
  it.each([
    ['part2_details.reasonForReport', 'part2_details.reasonForReport', {part2_details: {purpose: 'Other (specify)', reasonForReport: 'Old reason'}}],
    ['part3_details.generalCondition', 'part3_details.generalCondition', {part3_details: {...part3, generalCondition: 'Old reason'}}],
    ['part4_details.reasonForRecommendation', 'part4_details.recommendation.reason', {part4_details: {recommendation: {reason: 'Old reason'}}}],
  ])(
    '%s offers the snippets of the Part 3 context, replaces %s with the chosen one and saves the value with that context',
    async (fieldPath, target, initial) => {
      snippetRows = [
        {id: 'a', title: 'Any', content: 'Any premises'},
        {id: 'b', title: 'Shop', content: 'Commercial wording', premiseType: 'commercial', outcomeType: 'unsatisfactory'},
        {id: 'c', title: 'Home', content: 'Dwelling wording', premiseType: 'dwelling'},
        {id: 'd', title: 'Fine shop', content: 'Satisfactory wording', premiseType: 'commercial', outcomeType: 'satisfactory'},
      ];
      let report: Record<string, unknown> = {};
      const start = {...initial, part3_details: {...part3, ...(initial as {part3_details?: object}).part3_details}};
      render(
        <Details
          initial={start}
          probe={(r) => {
            report = r;
          }}
        />,
      );
      await userEvent.click(fillButton(fieldPath)!);
      expect(
        popover()
          .getAllByRole('button')
          .filter((b) => b.querySelector('span'))
          .map((b) => b.querySelector('span')?.textContent),
      ).toEqual(['Any', 'Shop']);
      expect(popover().getByText('Commercial')).toBeInTheDocument();

      await userEvent.click(screen.getByTitle('Save current value as template'));
      await userEvent.type(screen.getByPlaceholderText('Template name...'), 'Mine{Enter}');
      expect((journal.mock.calls.at(-1)![1] as {args: Record<string, unknown>}).args).toMatchObject({
        reportType: 'EICR',
        fieldPath,
        content: 'Old reason',
        premiseType: 'commercial',
        outcomeType: 'unsatisfactory',
      });

      await userEvent.click(popover().getByRole('button', {name: /Shop/}));
      const value = target.split('.').reduce<unknown>((node, key) => (node as Record<string, unknown> | undefined)?.[key], report);
      expect(value).toBe('Commercial wording');
      expect(screen.queryByRole('dialog', {name: 'Templates'})).toBeNull();
    },
  );

  it('passes no context for an unticked Part 3, applies nothing to a locked report and is disabled on a read-only page', async () => {
    snippetRows = [{id: 'a', title: 'Shop', content: 'Commercial wording', premiseType: 'commercial', outcomeType: 'unsatisfactory'}];
    let report: Record<string, unknown> = {};
    const {unmount} = render(
      <Details
        isLocked
        probe={(r) => {
          report = r;
        }}
      />,
    );
    await userEvent.click(fillButton('part3_details.generalCondition')!);
    await userEvent.click(popover().getByRole('button', {name: /Shop/}));
    expect((report.part3_details as {generalCondition?: unknown} | undefined)?.generalCondition).toBeUndefined();
    unmount();
    render(<Details readOnly />);
    expect(fillButton('part3_details.generalCondition')).toBeDisabled();
    expect(fillButton('part4_details.reasonForRecommendation')).toBeDisabled();
  });
});
