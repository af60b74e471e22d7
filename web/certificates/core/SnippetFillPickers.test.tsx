import '../../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';

const session = {user: {id: 'u1', companyId: 'co1', role: 'admin'} as {id: string; companyId: string | null; role: string}};
let rows: Record<string, unknown>[] = [];
const queries: unknown[] = [];
const journal = vi.fn(async (..._args: unknown[]): Promise<'queued' | 'acknowledged'> => 'acknowledged');
const toasts = {success: vi.fn(), error: vi.fn()};

vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => session}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../../sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {},
  useSyncQuery: (query: unknown, options: {enabled?: boolean}) => {
    queries.push({query, enabled: options.enabled});
    return [options.enabled ? rows : undefined, {type: 'complete'}];
  },
}));
vi.mock('../../offline/journal.ts', () => ({runJournaledMutation: (...args: unknown[]) => journal(...args)}));
vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));
vi.mock('../../data/mutators.ts', () => ({mutators: {snippets: {insert: (args: unknown) => ({name: 'snippets.insert', args})}}}));

const {SnippetFillButton, SupplyDeviceSnippetPicker, MainSwitchSnippetPicker, EarthingConductorsSnippetPicker, VulnerableEquipmentSnippetPicker} =
  await import('./SnippetFillPickers.tsx');
const {ReadOnlyProvider} = await import('../../ui/read-only.tsx');

const snippet = (id: string, extra: Record<string, unknown>) => ({id, title: `Snippet ${id}`, content: `Text ${id}`, ...extra});
const listedTitles = () =>
  within(screen.getByRole('list'))
    .queryAllByRole('button')
    .map((b) => b.querySelector('span')?.textContent);
/** The written snippet row of the last journal call. */
const writtenRow = () => (journal.mock.calls.at(-1)![1] as {args: Record<string, unknown>}).args;

beforeEach(() => {
  rows = [];
  queries.length = 0;
  journal.mockReset();
  journal.mockResolvedValue('acknowledged');
  toasts.success.mockReset();
  toasts.error.mockReset();
  session.user = {id: 'u1', companyId: 'co1', role: 'admin'};
});

describe('the generic Fill picker', () => {
  it.each([
    [{premiseType: 'dwelling', outcomeType: 'satisfactory'}, ['a', 'b', 'c', 'e']],
    [{premiseType: 'dwelling'}, ['a', 'b', 'c', 'd', 'e']],
    [{premiseType: 'commercial', outcomeType: 'satisfactory'}, ['a', 'c', 'f']],
    [{}, ['a', 'b', 'c', 'd', 'e', 'f']],
  ])('in the context %o lists %o', async (context, expected) => {
    rows = [
      snippet('a', {}),
      snippet('b', {premiseType: 'dwelling'}),
      snippet('c', {outcomeType: 'satisfactory'}),
      snippet('d', {premiseType: 'dwelling', outcomeType: 'unsatisfactory'}),
      snippet('e', {premiseType: 'dwelling', outcomeType: 'satisfactory'}),
      snippet('f', {premiseType: 'commercial', outcomeType: ''}),
    ];
    render(<SnippetFillButton reportType="EICR" fieldPath="part3_details.generalCondition" {...context} currentValue="" onApply={vi.fn()} />);
    await userEvent.click(screen.getByRole('button', {name: 'Fill'}));
    expect(listedTitles()).toEqual(expected.map((id) => `Snippet ${id}`));
  });

  it('queries only while open, applies the content as it stands and closes; shows the context as chips', async () => {
    rows = [snippet('a', {content: '  Good order  '})];
    const onApply = vi.fn();
    render(
      <SnippetFillButton
        reportType="EICR"
        fieldPath="part3_details.generalCondition"
        premiseType="dwelling"
        outcomeType="unsatisfactory"
        currentValue=""
        onApply={onApply}
      />,
    );
    expect(queries.every((q) => (q as {enabled: boolean}).enabled === false)).toBe(true);
    await userEvent.click(screen.getByRole('button', {name: 'Fill'}));
    expect(screen.getByText('Dwelling')).toBeInTheDocument();
    expect(screen.getByText('Unsatisfactory').className).toContain('text-destructive');
    await userEvent.click(screen.getByRole('button', {name: /Snippet a/}));
    expect(onApply).toHaveBeenCalledWith('  Good order  ');
    expect(screen.queryByRole('list')).toBeNull();
  });

  it('saves the current value untrimmed with the context and the company; "Template saved!" only once acknowledged', async () => {
    render(
      <SnippetFillButton
        reportType="EICR"
        fieldPath="part3_details.generalCondition"
        premiseType="dwelling"
        outcomeType="satisfactory"
        currentValue=" Wiring in good order "
        onApply={vi.fn()}
      />,
    );
    await userEvent.click(screen.getByRole('button', {name: 'Fill'}));
    expect(screen.getByText('Click Save to create one from current value')).toBeInTheDocument();
    await userEvent.click(screen.getByTitle('Save current value as template'));
    const name = screen.getByPlaceholderText('Template name...');
    expect(name).toHaveFocus();
    expect(screen.getByRole('button', {name: 'Save'})).toBeDisabled();
    await userEvent.type(name, '  Good house {Enter}');
    expect(writtenRow()).toMatchObject({
      companyId: 'co1',
      createdBy: 'u1',
      title: 'Good house',
      content: ' Wiring in good order ',
      reportType: 'EICR',
      fieldPath: 'part3_details.generalCondition',
      premiseType: 'dwelling',
      outcomeType: 'satisfactory',
    });
    expect(writtenRow().id).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(toasts.success).toHaveBeenCalledWith('Template saved!');
    expect(screen.queryByPlaceholderText('Template name...')).toBeNull();

    journal.mockResolvedValueOnce('queued');
    await userEvent.click(screen.getByTitle('Save current value as template'));
    await userEvent.type(screen.getByPlaceholderText('Template name...'), 'Offline{Enter}');
    expect(toasts.success).toHaveBeenLastCalledWith('Template saved on this device', {description: 'It will sync when the connection returns.'});
  });

  it('a failed write keeps the name for another try; a blank name writes nothing', async () => {
    journal.mockRejectedValueOnce(new Error('Storage full'));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<SnippetFillButton reportType="PAT" fieldPath="test_details.testerNotes" currentValue="Notes" onApply={vi.fn()} />);
    await userEvent.click(screen.getByRole('button', {name: 'Fill'}));
    await userEvent.click(screen.getByTitle('Save current value as template'));
    await userEvent.type(screen.getByPlaceholderText('Template name...'), 'PAT notes{Enter}');
    expect(toasts.error).toHaveBeenCalledWith('Failed to save template');
    expect(errors).toHaveBeenCalledWith('Failed to save template:', expect.any(Error));
    expect(screen.getByPlaceholderText('Template name...')).toHaveValue('PAT notes');
    expect(writtenRow()).not.toHaveProperty('premiseType');

    await userEvent.clear(screen.getByPlaceholderText('Template name...'));
    await userEvent.type(screen.getByPlaceholderText('Template name...'), '   {Enter}');
    expect(toasts.error).toHaveBeenLastCalledWith('Please enter a template name');
    expect(journal).toHaveBeenCalledTimes(1);
    errors.mockRestore();
  });

  it.each([
    ['employee', 'co1'],
    ['office_staff', 'co1'],
    ['admin', null],
  ])('offers no Save to the role %s (company %s)', async (role, companyId) => {
    session.user = {id: 'u2', companyId, role};
    render(<SnippetFillButton reportType="EICR" fieldPath="part3_details.generalCondition" currentValue="Filled" onApply={vi.fn()} />);
    await userEvent.click(screen.getByRole('button', {name: 'Fill'}));
    expect(screen.queryByTitle('Save current value as template')).toBeNull();
    expect(screen.getByText('Fill in the field first, then save as template')).toBeInTheDocument();
  });

  it('is disabled while the form is read-only', () => {
    render(
      <ReadOnlyProvider readOnly>
        <SnippetFillButton reportType="EICR" fieldPath="part3_details.generalCondition" currentValue="" onApply={vi.fn()} />
      </ReadOnlyProvider>,
    );
    expect(screen.getByRole('button', {name: 'Fill'})).toBeDisabled();
  });
});

describe('the section Fill pickers', () => {
  it('the supply device picker lists domestic templates only, describes them, and applies nothing unreadable', async () => {
    rows = [
      snippet('a', {content: JSON.stringify({bsEn: '88', type: '3', ratedCurrentA: '100'})}),
      snippet('b', {premiseType: 'commercial', content: JSON.stringify({bsEn: '1361'})}),
      snippet('c', {premiseType: 'dwelling', content: '{broken'}),
    ];
    const onApply = vi.fn();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<SupplyDeviceSnippetPicker currentValues={{}} onApply={onApply} />);
    await userEvent.click(screen.getByTitle('Fill supply protective device fields'));
    expect(screen.getByText('Supply Device Templates')).toBeInTheDocument();
    expect(listedTitles()).toEqual(['Snippet a', 'Snippet c']);
    expect(screen.getByText('BS 88 Type 3 - 100A')).toBeInTheDocument();
    expect(screen.getByText('Invalid format')).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', {name: /Snippet c/}));
    expect(onApply).not.toHaveBeenCalled();
    expect(errors).toHaveBeenCalledWith('Invalid Part 7 snippet content format');
    await userEvent.click(screen.getByRole('button', {name: /Snippet a/}));
    expect(onApply).toHaveBeenCalledWith({bsEn: '88', type: '3', ratedCurrentA: '100'});
    expect(screen.queryByRole('list')).toBeNull();
    errors.mockRestore();
  });

  it('saves a group as JSON of its keys, unset ones as "" (false for the verified flags), as a domestic template', async () => {
    const {unmount} = render(<MainSwitchSnippetPicker currentValues={{location: 'Hall', currentRatingA: 100, breakingCapacityKa: '6'}} onApply={vi.fn()} />);
    await userEvent.click(screen.getByTitle('Fill main switch fields'));
    await userEvent.click(screen.getByTitle('Save current form as template'));
    await userEvent.type(screen.getByPlaceholderText('Template name...'), 'Hall switch{Enter}');
    expect(writtenRow()).toMatchObject({fieldPath: 'part8_earthing_arrangements.mainSwitch.*', premiseType: 'dwelling'});
    expect(JSON.parse(String(writtenRow().content))).toEqual({
      location: 'Hall',
      bsEn: '',
      type: '',
      poles: '',
      voltageRatingV: '',
      currentRatingA: '100',
      ratingSettingA: '',
    });
    unmount();

    render(<EarthingConductorsSnippetPicker currentValues={{earthingConductor: {material: 'Cu', csaMm2: '16'}}} onApply={vi.fn()} />);
    await userEvent.click(screen.getByTitle('Fill earthing and bonding conductor fields'));
    await userEvent.click(screen.getByTitle('Save current form as template'));
    await userEvent.type(screen.getByPlaceholderText('Template name...'), 'Copper{Enter}');
    expect(JSON.parse(String(writtenRow().content))).toEqual({
      earthingConductor: {material: 'Cu', csaMm2: '16', connectionVerified: false},
      protectiveBondingConductors: {material: '', csaMm2: '', connectionVerified: false},
    });
  });

  it('Escape in the name field of a section picker closes the name field and keeps the list open', async () => {
    render(<VulnerableEquipmentSnippetPicker reportType="EIC" currentValue=" LED drivers " onApply={vi.fn()} />);
    await userEvent.click(screen.getByTitle('Fill vulnerable equipment field'));
    expect(screen.getByText('New')).toBeInTheDocument();
    await userEvent.click(screen.getByTitle('Save current text as template'));
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByPlaceholderText('Template name...')).toBeNull();
    expect(screen.getByText('Vulnerable Equipment')).toBeInTheDocument();
    await userEvent.click(screen.getByTitle('Save current text as template'));
    await userEvent.type(screen.getByPlaceholderText('Template name...'), 'LED{Enter}');
    // An EIC template of this field carries no premise type, and the text is stored trimmed.
    expect(writtenRow()).toMatchObject({reportType: 'EIC', content: 'LED drivers', premiseType: null});
  });

  it.each([
    [{earthingConductor: {material: 'Cu'}}, 'Earth: Cu mm²'],
    [{earthingConductor: {material: 'Cu', csaMm2: '16'}, protectiveBondingConductors: {material: 'Cu', csaMm2: '10'}}, 'Earth: Cu 16mm² | Bond: Cu 10mm²'],
    [{protectiveBondingConductors: {csaMm2: '10'}}, 'Conductors template'],
  ])('describes the conductors %o as "%s"', async (content, line) => {
    rows = [snippet('a', {content: JSON.stringify(content)})];
    render(<EarthingConductorsSnippetPicker currentValues={{}} onApply={vi.fn()} />);
    await userEvent.click(screen.getByTitle('Fill earthing and bonding conductor fields'));
    expect(screen.getByText(line)).toBeInTheDocument();
  });
});
