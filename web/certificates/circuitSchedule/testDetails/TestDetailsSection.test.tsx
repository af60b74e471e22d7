import '../../../ui/test-setup.ts';
import {act, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {TestDetailsSection, type TestDetailsSectionProps} from './TestDetailsSection.tsx';

// The vulnerable-equipment Fill picker reads the session, the company's snippets and the write journal.
let snippetRows: Record<string, unknown>[] = [];
const journal = vi.fn(async (..._args: unknown[]) => 'acknowledged' as const);
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role: 'admin'}})}));
vi.mock('../../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../../../sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {},
  useSyncQuery: (_query: unknown, options: {enabled?: boolean}) => [options.enabled ? snippetRows : undefined, {type: 'complete'}],
}));
vi.mock('../../../offline/journal.ts', () => ({runJournaledMutation: (...args: unknown[]) => journal(...args)}));
vi.mock('../../../data/mutators.ts', () => ({mutators: {snippets: {insert: (args: unknown) => ({name: 'snippets.insert', args})}}}));
vi.mock('../../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn()}}));
beforeEach(() => {
  snippetRows = [];
  journal.mockClear();
});

function setWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', {configurable: true, value: width});
  window.dispatchEvent(new Event('resize'));
}

function renderSection(extra: Partial<TestDetailsSectionProps> = {}) {
  const props: TestDetailsSectionProps = {
    report: {part11b_test_summary: {testedBy: {name: 'A. Tester'}, testInstruments: {rcdSN: 'RCD-1'}}},
    isLocked: false,
    setActiveField: vi.fn(),
    handleFieldChange: vi.fn(),
    ...extra,
  };
  render(<TestDetailsSection {...props} />);
  return props;
}

const originalWidth = window.innerWidth;
afterEach(() => setWidth(originalWidth));

// Radix sheets are slow on a loaded machine; the limit guards against hangs only.
describe('TestDetailsSection', {timeout: 20_000}, () => {
  it('writes each field at its dotted path of the test summary and reports focus', async () => {
    const user = userEvent.setup();
    const props = renderSection();
    expect(screen.getByText('Part 11B: Additional Test Details & Signatory')).toBeInTheDocument();
    expect(screen.getByText('Signed')).toBeInTheDocument();
    expect(screen.getByLabelText('RCD Tester')).toHaveValue('RCD-1');
    await user.type(screen.getByLabelText('Tester Name'), 'x');
    expect(props.handleFieldChange).toHaveBeenLastCalledWith('part11b_test_summary.testedBy.name', 'A. Testerx');
    expect(props.setActiveField).toHaveBeenCalledWith('part11b_test_summary.testedBy.name');
    await user.type(screen.getByLabelText('Multi-function Tester'), '9');
    expect(props.handleFieldChange).toHaveBeenLastCalledWith('part11b_test_summary.testInstruments.multiFunctionSN', '9');
    await user.type(screen.getByLabelText(/Circuits and\/or equipment vulnerable/), 'P');
    expect(props.handleFieldChange).toHaveBeenLastCalledWith('part11b_test_summary.circuitsEquipmentVulnerable', 'P');
    await user.type(screen.getByLabelText(/Other Wiring Types/), 'F');
    expect(props.handleFieldChange).toHaveBeenLastCalledWith('part11b_test_summary.wiringCodes.other', 'F');
    await user.tab();
    expect(props.setActiveField).toHaveBeenLastCalledWith(null);
  });

  it('takes the EIC part number and disables every input while locked', () => {
    renderSection({partPrefix: '9', reportType: 'EIC', isLocked: true});
    expect(screen.getByText('Part 9B: Additional Test Details & Signatory')).toBeInTheDocument();
    const card = document.getElementById('eicr-part-11b')!;
    const inputs = within(card).getAllByRole('textbox');
    expect(inputs.length).toBeGreaterThanOrEqual(11);
    for (const input of inputs) expect(input).toBeDisabled();
  });

  it('offers bottom sheets up to 1080 px and hover cards from 1081 px, following a resize', async () => {
    const user = userEvent.setup();
    setWidth(1080);
    renderSection();
    expect(screen.getByRole('button', {name: 'Ref Methods'})).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Ref Methods'}));
    const sheet = await screen.findByRole('dialog', {name: 'Installation Reference Methods'});
    expect(within(sheet).getByText('Twin & Earth Special')).toBeInTheDocument();
    expect(within(sheet).getByText('Stud Wall (Not Touching)')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    act(() => setWidth(1081));
    expect(screen.queryByRole('button', {name: 'Ref Methods'})).toBeNull();
    expect(screen.getByRole('button', {name: 'Reference Methods'})).toBeInTheDocument();
    await user.hover(screen.getByRole('button', {name: 'Wiring Codes'}));
    expect(await screen.findByText('Wiring Type Codes')).toBeInTheDocument();
    expect(screen.getByText('Mineral Insulated (Pyro)')).toBeInTheDocument();
  });
});

describe('the vulnerable-equipment Fill picker', {timeout: 20_000}, () => {
  it.each([
    ['EICR' as const, 'Dwelling', 'dwelling'],
    ['EIC' as const, 'New', null],
  ])(
    'in an %s lists untyped and domestic snippets with the chip %s, replaces the text, and saves it trimmed with premise %s',
    async (reportType, chip, premiseType) => {
      const user = userEvent.setup();
      snippetRows = [
        {id: 'a', title: 'Any', content: 'PIR sensors'},
        {id: 'b', title: 'Office', content: 'Servers', premiseType: 'commercial'},
        {id: 'c', title: 'Home', content: 'Smart hub on circuit 4', premiseType: 'dwelling'},
      ];
      const props = renderSection({reportType, report: {part11b_test_summary: {circuitsEquipmentVulnerable: '  LED drivers  '}}});
      await user.click(screen.getByTitle('Fill vulnerable equipment field'));
      const popover = within(screen.getByRole('dialog', {name: 'Vulnerable Equipment'}));
      expect(popover.getByText(chip)).toBeInTheDocument();
      expect(popover.queryByRole('button', {name: /Office/})).toBeNull();
      await user.click(popover.getByTitle('Save current text as template'));
      await user.type(popover.getByPlaceholderText('Template name...'), 'Drivers{Enter}');
      expect((journal.mock.calls.at(-1)![1] as {args: Record<string, unknown>}).args).toMatchObject({
        reportType,
        fieldPath: 'part11b_test_summary.circuitsEquipmentVulnerable',
        content: 'LED drivers',
        premiseType,
      });
      await user.click(popover.getByRole('button', {name: /Home/}));
      expect(props.handleFieldChange).toHaveBeenLastCalledWith('part11b_test_summary.circuitsEquipmentVulnerable', 'Smart hub on circuit 4');
    },
  );

  it('still opens on a locked report, where the form refuses what it applies', async () => {
    const user = userEvent.setup();
    snippetRows = [{id: 'a', title: 'Any', content: 'PIR sensors'}];
    renderSection({isLocked: true});
    const fill = screen.getByTitle('Fill vulnerable equipment field');
    expect(fill).toBeEnabled();
    await user.click(fill);
    expect(screen.getByRole('dialog', {name: 'Vulnerable Equipment'})).toBeInTheDocument();
  });
});
