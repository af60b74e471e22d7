import '../../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';

const session = {user: {id: 'u1', companyId: 'co1', role: 'qs'} as {id: string; companyId: string | null; role: string} | null};
let rows: Record<string, unknown>[] = [];
const queries: Array<{args: unknown; enabled?: boolean}> = [];
const journal = vi.fn(async (..._args: unknown[]): Promise<'queued' | 'acknowledged'> => 'acknowledged');
const toasts = {success: vi.fn(), error: vi.fn()};

vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => session}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../../sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {},
  useSyncQuery: (query: {args?: unknown}, options: {enabled?: boolean}) => {
    queries.push({args: query, enabled: options.enabled});
    return [options.enabled ? rows : undefined, {type: 'complete'}];
  },
}));
vi.mock('../../data/queries.ts', () => ({namedQueries: {snippets_d837e229: (args: unknown) => args}}));
vi.mock('../../offline/journal.ts', () => ({runJournaledMutation: (...args: unknown[]) => journal(...args)}));
vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));
vi.mock('../../data/mutators.ts', () => ({mutators: {snippets: {insert: (args: unknown) => ({name: 'snippets.insert', args})}}}));

const {ConductorTemplatePicker, EICDescriptionTemplatePicker, EIC_DESCRIPTION_FIELD_PATH, MainSwitchTemplatePicker, SupplyDeviceTemplatePicker} =
  await import('./templatePickers.tsx');

const listed = () =>
  within(screen.getByRole('list'))
    .queryAllByRole('button')
    .map((b) => b.querySelector('span')?.textContent);
const lines = () =>
  within(screen.getByRole('list'))
    .queryAllByRole('button')
    .map((b) => b.querySelectorAll('span')[1]?.textContent);
const writtenRow = () => (journal.mock.calls.at(-1)![1] as {args: Record<string, unknown>}).args;
const lastQuery = () => queries.at(-1)!;
const openPicker = () => userEvent.click(screen.getByRole('button', {name: 'Fill'}));
async function saveAs(name: string) {
  await userEvent.click(screen.getByTitle(/^Save current (text|values) as template$/));
  await userEvent.type(screen.getByPlaceholderText('Template name...'), `${name}{Enter}`);
}

beforeEach(() => {
  rows = [];
  queries.length = 0;
  journal.mockReset();
  journal.mockResolvedValue('acknowledged');
  toasts.success.mockReset();
  toasts.error.mockReset();
  session.user = {id: 'u1', companyId: 'co1', role: 'qs'};
});

describe('EICDescriptionTemplatePicker', () => {
  const snippets = [
    {id: 'a', title: 'Addition text', content: 'Kitchen circuits', premiseType: 'addition'},
    {id: 'b', title: 'Any work', content: 'Whole house', premiseType: null},
    {id: 'c', title: 'New build', content: 'New installation', premiseType: 'new'},
  ];

  it.each([
    ['addition', ['Addition text', 'Any work'], 'Addition'],
    [null, ['Addition text', 'Any work', 'New build'], 'New'],
    ['new', ['Any work', 'New build'], 'New'],
    ['replacementDistributionBoard', ['Any work'], 'Replacement DB'],
  ] as const)('for the work type %s lists %o under the label %s', async (workType, expected, label) => {
    rows = snippets;
    render(<EICDescriptionTemplatePicker currentValue="" installationType={workType} onApply={vi.fn()} />);
    expect(queries.every((q) => q.enabled === false)).toBe(true);
    await openPicker();
    expect(lastQuery()).toEqual({args: {p0: 'co1', p1: 'EIC', p2: EIC_DESCRIPTION_FIELD_PATH}, enabled: true});
    expect(listed()).toEqual(expected);
    expect(screen.getByText(label, {selector: '[data-chip]'})).toBeInTheDocument();
    expect(screen.getByText('Description Templates')).toBeInTheDocument();
  });

  it('applies the content without a toast; saves the trimmed text with the work type; closing clears the name field', async () => {
    rows = [snippets[1]!];
    const onApply = vi.fn();
    const {rerender} = render(
      <EICDescriptionTemplatePicker
        currentValue="  Rewire of flat  "
        installationType="alteration"
        onApply={onApply}
        fieldPath="part3_existing_comments.commentsOnExistingInstallation"
      />,
    );
    await openPicker();
    await userEvent.click(screen.getByRole('button', {name: /Any work/}));
    expect(onApply).toHaveBeenCalledWith('Whole house');
    expect(toasts.success).not.toHaveBeenCalled();
    expect(screen.queryByRole('list')).toBeNull();

    await openPicker();
    await saveAs('Flat');
    expect(writtenRow()).toMatchObject({
      companyId: 'co1',
      createdBy: 'u1',
      title: 'Flat',
      content: 'Rewire of flat',
      reportType: 'EIC',
      fieldPath: 'part3_existing_comments.commentsOnExistingInstallation',
      premiseType: 'alteration',
    });
    expect(toasts.success).toHaveBeenCalledWith('Template saved!');

    rerender(<EICDescriptionTemplatePicker currentValue="Rewire" installationType={null} onApply={onApply} />);
    await saveAs('No type');
    expect(writtenRow()).not.toHaveProperty('premiseType');
    await userEvent.click(screen.getByTitle('Save current text as template'));
    await userEvent.type(screen.getByPlaceholderText('Template name...'), 'half');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByPlaceholderText('Template name...')).toBeNull();
    await userEvent.click(screen.getByTitle('Save current text as template'));
    await userEvent.type(screen.getByPlaceholderText('Template name...'), 'half');
    await userEvent.click(document.body);
    await openPicker();
    expect(screen.queryByPlaceholderText('Template name...')).toBeNull();
  });

  it('offers no Save for blank text, and a blank name is refused', async () => {
    const {rerender} = render(<EICDescriptionTemplatePicker currentValue="   " installationType={null} onApply={vi.fn()} />);
    await openPicker();
    expect(screen.queryByTitle('Save current text as template')).toBeNull();
    expect(screen.getByText('Fill in the description first, then save as template')).toBeInTheDocument();
    rerender(<EICDescriptionTemplatePicker currentValue="Text" installationType={null} onApply={vi.fn()} />);
    expect(screen.getByText('Click Save to create one from current text')).toBeInTheDocument();
    await saveAs('  ');
    expect(toasts.error).toHaveBeenCalledWith('Please enter a template name');
    expect(journal).not.toHaveBeenCalled();
  });
});

describe('the technical pickers', () => {
  it('list every snippet of their path, show "—" for empty values and apply unreadable content as empty fields', async () => {
    rows = [
      {id: 'a', title: 'Cut-out', content: JSON.stringify({bsEn: '1361', type: 'II', ratedCurrentA: '100'})},
      {id: 'b', title: 'Broken', content: 'not json', premiseType: 'dwelling'},
    ];
    const onApply = vi.fn();
    render(<SupplyDeviceTemplatePicker currentValues={{}} onApply={onApply} />);
    await openPicker();
    expect(lastQuery().args).toEqual({p0: 'co1', p1: 'EIC', p2: 'part5_supply.supplyProtectiveDevice.*'});
    expect(lines()).toEqual(['BS(EN): 1361 · Type: II · 100A', 'BS(EN): — · Type: — · —A']);
    await userEvent.click(screen.getByRole('button', {name: /Broken/}));
    expect(onApply).toHaveBeenCalledWith({bsEn: '', type: '', ratedCurrentA: ''});
    expect(toasts.success).toHaveBeenCalledWith('Applied: Broken');
  });

  it('the conductor picker saves the verified flags as booleans and applies false and missing flags as false', async () => {
    rows = [{id: 'a', title: 'Tails', content: JSON.stringify({earthingConductor: {material: 'Cu', csaMm2: '16', connectionContinuityVerified: false}})}];
    const onApply = vi.fn();
    render(
      <ConductorTemplatePicker
        currentValues={{earthingMaterial: 'Copper', earthingCsaMm2: '16', earthingVerified: '✓', bondingVerified: null}}
        onApply={onApply}
      />,
    );
    await openPicker();
    expect(lines()).toEqual(['Earth: Cu 16mm² · Bond: — —mm²']);
    await saveAs('Copper');
    expect(JSON.parse(String(writtenRow().content))).toEqual({
      earthingConductor: {material: 'Copper', csaMm2: '16', connectionContinuityVerified: true},
      protectiveBondingConductors: {material: '', csaMm2: '', connectionContinuityVerified: false},
    });
    await userEvent.click(screen.getByRole('button', {name: /Tails/}));
    expect(onApply).toHaveBeenCalledWith({
      earthingConductor: {material: 'Cu', csaMm2: '16', connectionContinuityVerified: false},
      protectiveBondingConductors: {material: '', csaMm2: '', connectionContinuityVerified: false},
    });
  });

  it('the main switch keeps its seven fields; a user without a company reads under their own id', async () => {
    rows = [{id: 'a', title: 'Hall', content: JSON.stringify({location: 'Hall', bsEn: '60947-3', currentRatingA: '100'})}];
    const {unmount} = render(<MainSwitchTemplatePicker currentValues={{location: 'Garage', noOfPoles: '2', breakingCapacityKa: '6'}} onApply={vi.fn()} />);
    await openPicker();
    expect(lastQuery().args).toMatchObject({p0: 'co1', p2: 'part6_particulars.mainSwitch.*'});
    expect(lines()).toEqual(['Hall · BS 60947-3 Type — · 100A']);
    await saveAs('Garage switch');
    expect(writtenRow()).toMatchObject({companyId: 'co1', createdBy: 'u1', reportType: 'EIC', fieldPath: 'part6_particulars.mainSwitch.*'});
    expect(JSON.parse(String(writtenRow().content))).toEqual({
      location: 'Garage',
      bsEn: '',
      type: '',
      noOfPoles: '2',
      voltageRatingV: '',
      currentRatingA: '',
      ratingSettingOfDeviceA: '',
    });
    unmount();

    session.user = {id: 'solo', companyId: null, role: 'admin'};
    render(<MainSwitchTemplatePicker currentValues={{location: 'Garage'}} onApply={vi.fn()} />);
    await openPicker();
    expect(lastQuery().args).toMatchObject({p0: 'solo'});
    expect(lines()).toEqual(['Hall · BS 60947-3 Type — · 100A']);
  });

  // The server takes snippets only from an admin or QS of a company: nobody else is offered a save it would refuse later.
  it.each([
    ['an employee', {id: 'u2', companyId: 'co1', role: 'employee'}],
    ['a user without a company', {id: 'solo', companyId: null, role: 'admin'}],
  ])('%s is not offered Save', async (_name, user) => {
    session.user = user;
    render(<SupplyDeviceTemplatePicker currentValues={{bsEn: '1361'}} onApply={vi.fn()} />);
    await openPicker();
    expect(screen.queryByTitle('Save current values as template')).toBeNull();
  });

  it('refusals: a blank name, nothing left to save, no user; a failed write keeps the name, which also survives closing', async () => {
    const {rerender} = render(<SupplyDeviceTemplatePicker currentValues={{bsEn: '1361'}} onApply={vi.fn()} />);
    await openPicker();
    await saveAs('  ');
    expect(toasts.error).toHaveBeenLastCalledWith('Title is required.');

    await userEvent.type(screen.getByPlaceholderText('Template name...'), 'Kept');
    await userEvent.click(document.body);
    await openPicker();
    expect(screen.getByPlaceholderText('Template name...')).toHaveValue('  Kept');

    rerender(<SupplyDeviceTemplatePicker currentValues={{bsEn: ' '}} onApply={vi.fn()} />);
    await userEvent.type(screen.getByPlaceholderText('Template name...'), '{Enter}');
    expect(toasts.error).toHaveBeenLastCalledWith('Fill in at least one field before saving.');

    rerender(<SupplyDeviceTemplatePicker currentValues={{bsEn: '1361'}} onApply={vi.fn()} />);
    journal.mockRejectedValueOnce(new Error('refused'));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await userEvent.type(screen.getByPlaceholderText('Template name...'), '{Enter}');
    expect(toasts.error).toHaveBeenLastCalledWith('Failed to save template');
    expect(errors).toHaveBeenCalledWith('Failed to save template:', expect.any(Error));
    expect(screen.getByPlaceholderText('Template name...')).toHaveValue('  Kept');
    errors.mockRestore();

    session.user = null;
    rerender(<SupplyDeviceTemplatePicker currentValues={{bsEn: '1361'}} onApply={vi.fn()} />);
    await userEvent.type(screen.getByPlaceholderText('Template name...'), '{Enter}');
    expect(toasts.error).toHaveBeenLastCalledWith('You must be logged in.');
    expect(journal).toHaveBeenCalledTimes(1);
  });
});
