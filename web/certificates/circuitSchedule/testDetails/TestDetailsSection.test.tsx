import '../../../ui/test-setup.ts';
import {act, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {TestDetailsSection, type TestDetailsSectionProps} from './TestDetailsSection.tsx';

// The vulnerable-equipment Fill picker reads the session, the company's snippets and the write journal.
let snippetRows: Record<string, unknown>[] = [];
const journal = vi.fn(async (..._args: unknown[]) => 'acknowledged' as const);
vi.mock('../../../auth/AuthProvider.tsx', () => {
  const session = {user: {id: 'u1', companyId: 'co1', role: 'admin'}};
  return {useAuth: () => session, useOptionalAuth: () => session};
});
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

const SLOTS = [
  ['Multi-function Tester', 'multiFunctionSN', 'Multifunction Tester'],
  ['Continuity Tester', 'continuitySN', 'Continuity Tester'],
  ['Insulation Resistance', 'insulationResistanceSN', 'Insulation Resistance Tester'],
  ['Earth Fault Loop Impedance', 'earthFaultLoopImpedanceSN', 'Earth Fault Loop Impedance Tester'],
  ['Earth Electrode Resistance', 'earthElectrodeResistanceSN', 'Earth Electrode Resistance Tester'],
  ['RCD Tester', 'rcdSN', 'RCD Tester'],
] as const;

// Calibrated a year before 01 Mar 2026: in date on a test in February, lapsed by one in June.
const register = [
  {id: 'i1', companyId: 'co1', instrumentType: 'Multifunction Tester', make: 'Megger', model: 'MFT1741', serialNumber: 'MFT-1', calibrationDate: '2025-03-01'},
  {id: 'i2', companyId: 'co1', instrumentType: 'Continuity Tester', make: 'Fluke', model: '1664', serialNumber: 'CT-7', calibrationDate: '2026-01-05'},
  {id: 'i3', companyId: 'co1', instrumentType: 'RCD Tester', make: 'Kewtech', model: 'KT65', serialNumber: 'RCD-1', calibrationDate: '2026-01-05'},
];
const users = [
  {id: 'u2', name: 'Beth Other'},
  {id: 'u1', name: 'Alan Brook'},
];

function renderSection(extra: Partial<TestDetailsSectionProps> = {}) {
  const props: TestDetailsSectionProps = {
    report: {part11b_test_summary: {testedBy: {name: 'A. Tester'}, testInstruments: {rcdSN: 'RCD-1'}}},
    isLocked: false,
    allUsers: users,
    currentUser: users[1],
    userEquipmentList: register,
    setActiveField: vi.fn(),
    handleFieldChange: vi.fn(),
    signAllEmptyFields: vi.fn(),
    signSingleBlock: vi.fn(),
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
    expect(screen.getByText('✓ Signed')).toBeInTheDocument();
    await user.type(screen.getByLabelText('Tester Name'), 'x');
    expect(props.handleFieldChange).toHaveBeenLastCalledWith('part11b_test_summary.testedBy.name', 'A. Testerx');
    expect(props.setActiveField).toHaveBeenCalledWith('part11b_test_summary.testedBy.name');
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
    expect(inputs.length).toBeGreaterThanOrEqual(5);
    for (const input of inputs) expect(input).toBeDisabled();
    const slots = within(card).getAllByRole('combobox');
    expect(slots).toHaveLength(6);
    for (const slot of slots) expect(slot).toBeDisabled();
    expect(within(card).getByRole('button', {name: 'Sign As...'})).toBeDisabled();
  });

  it('lists the six instrument slots in order, each over its kind of instrument, and stores the chosen serial', async () => {
    const user = userEvent.setup();
    const props = renderSection({report: {}});
    const slots = within(document.getElementById('eicr-part-11b')!).getAllByRole('combobox');
    expect(slots.map((slot) => slot.id)).toEqual(SLOTS.map(([, key]) => `part11b_test_summary-testInstruments-${key}`));
    SLOTS.forEach(([label, , category], i) => {
      expect(screen.getByLabelText(label)).toBe(slots[i]);
      expect(slots[i]).toHaveTextContent(`Select ${category}...`);
    });
    await user.click(screen.getByLabelText('Continuity Tester'));
    expect(screen.queryByText(/MFT1741/)).toBeNull();
    await user.click(screen.getByRole('option', {name: /Fluke 1664 S\/N: CT-7/}));
    expect(props.handleFieldChange).toHaveBeenLastCalledWith('part11b_test_summary.testInstruments.continuitySN', 'CT-7');
    await user.click(screen.getByLabelText('Earth Electrode Resistance'));
    await user.type(screen.getByPlaceholderText('Search Earth Electrode Resistance Tester...'), 'EE-9');
    await user.click(screen.getByRole('option', {name: 'Use “EE-9” as serial number'}));
    expect(props.handleFieldChange).toHaveBeenLastCalledWith('part11b_test_summary.testInstruments.earthElectrodeResistanceSN', 'EE-9');
  });

  it.each([
    ['lapsed by the test date', '2026-06-01', undefined, /^Calibration overdue by 92 days for Megger MFT1741$/],
    ['in date on the test date', '2026-02-01', undefined, /^Calibration due in 28 days for Megger MFT1741$/],
    [
      'judged from the snapshot kept for the serial',
      '2026-06-01',
      {serialNumber: 'MFT-1', make: 'Megger', model: 'MFT1741', calibrationDate: '2026-01-10'},
      /^Calibration up to date/,
    ],
  ])('shows a register instrument %s', (_case, date, snapshot, label) => {
    renderSection({
      report: {
        part11b_test_summary: {
          testedBy: {date},
          testInstruments: {multiFunctionSN: 'MFT-1', ...(snapshot ? {equipmentSources: {multiFunctionSN: snapshot}} : {})},
        },
      },
    });
    expect(screen.getByLabelText('Multi-function Tester')).toHaveTextContent('Megger MFT1741 · S/N: MFT-1');
    expect(screen.getByRole('button', {name: label})).toBeInTheDocument();
  });

  it('still shows a serial typed before the register, with no calibration to judge', () => {
    renderSection({report: {part11b_test_summary: {testedBy: {date: '2026-06-01'}, testInstruments: {insulationResistanceSN: 'OLD 123'}}}});
    expect(screen.getByLabelText('Insulation Resistance')).toHaveTextContent('S/N: OLD 123');
    expect(screen.queryByRole('button', {name: /Calibration/})).toBeNull();
  });

  it.each([
    ['EICR' as const, 'Signs all fields; asks before replacing existing signatures'],
    ['EIC' as const, 'Signs all empty fields automatically'],
  ])('in an %s signs every empty field through the sign-as picker, or the tester block alone', async (reportType, bulk) => {
    const user = userEvent.setup();
    const props = renderSection({reportType, report: {}});
    expect(screen.getByText('Pending')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Sign As...'}));
    const signers = screen.getAllByRole('option').map((o) => o.textContent);
    expect(signers).toEqual(['Alan BrookYou', 'Beth Other']);
    await user.click(screen.getByRole('option', {name: /Beth Other/}));
    expect(screen.getByText(bulk)).toBeInTheDocument();
    await user.clear(screen.getByLabelText('Date'));
    await user.type(screen.getByLabelText('Date'), '2026-06-01');
    await user.click(screen.getByRole('button', {name: 'Sign Document'}));
    expect(props.signAllEmptyFields).toHaveBeenCalledWith(users[0], '2026-06-01');
    expect(props.signSingleBlock).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', {name: 'Sign As...'}));
    await user.click(screen.getByRole('option', {name: /Alan Brook/}));
    await user.click(screen.getByRole('button', {name: 'Single'}));
    await user.click(screen.getByRole('button', {name: 'Sign Document'}));
    expect(props.signSingleBlock).toHaveBeenCalledWith('part11b_test_summary.testedBy', users[1], expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/));
    expect(props.signAllEmptyFields).toHaveBeenCalledTimes(1);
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
