import '../../../ui/test-setup.ts';
import {fireEvent, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useCallback, useRef, useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../../base/merge.ts';

vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ann Inspector', companyId: 'co1', role: 'admin'}})}));
let snippetRows: unknown[] = [];
vi.mock('../../../sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {},
  DETAIL_QUERY_OPTIONS: {},
  useSyncQuery: (_q: unknown, options: {enabled?: boolean}) => [options?.enabled ? snippetRows : undefined, {type: 'complete'}],
}));
vi.mock('../../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn(), info: vi.fn()}}));

const {EICFormContextProvider, EICContextAdapter} = await import('../EICFormProvider.tsx');
type Form = import('../EICFormProvider.tsx').EICFormContextValue;
const {ReadOnlyProvider} = await import('../../../ui/read-only.tsx');
const {applyReportPatch} = await import('../../../domain/reportPatch.ts');
const {EIC_INSPECTION_ITEMS} = await import('../eicInspectionItems.ts');
const {Step3_EIC_Technical} = await import('./Step3_EIC_Technical.tsx');

/** Every patch that changed something, as the form received it. */
let writes: PlainObject[] = [];
let latest: PlainObject = {};
const signSingleBlock = vi.fn();
const signAllEmptyFields = vi.fn();

function Harness({initial, isLocked = false, readOnly = false}: {initial: PlainObject; isLocked?: boolean; readOnly?: boolean}) {
  const [report, setReport] = useState(initial);
  const ref = useRef(report);
  latest = report;
  // The form applies every write it is given: refusing locked writes is the provider's job, and the step must not even ask.
  const updateReport = useCallback(async (changes: unknown) => {
    const patch = (typeof changes === 'function' ? changes(ref.current) : changes) as PlainObject;
    if (Object.keys(patch).length > 0) {
      writes.push(patch);
      ref.current = applyReportPatch(ref.current, patch);
      setReport(ref.current);
    }
    return {locallySaved: true};
  }, []);
  const value = {
    report,
    reportId: String(report.id),
    certificateType: 'EIC',
    updateReport,
    isPristine: false,
    isLocked,
    allUsers: [
      {id: 'u1', name: 'Ann Inspector', position: 'QS'},
      {id: 'u2', name: 'Bob Tester'},
    ],
    setActiveField: () => {},
    signSingleBlock,
    signAllEmptyFields,
  } as unknown as Form;
  return (
    <EICFormContextProvider value={value}>
      <ReadOnlyProvider readOnly={readOnly}>
        <EICContextAdapter>
          <Step3_EIC_Technical />
        </EICContextAdapter>
      </ReadOnlyProvider>
    </EICFormContextProvider>
  );
}

const record = (extra: PlainObject = {}): PlainObject => ({
  id: 'r1',
  clientId: 'c1',
  certificateRevision: 'AM4',
  lockReferenceNumber: null,
  part5_supply: {systemTypeAndEarthing: {}, supplyProtectiveDevice: {}, liveConductors: {}, supplyParameters: {}},
  part6_particulars: {earthingConductor: {}, protectiveBondingConductors: {}, bondingConnections: {}, mainSwitch: {}, rcdAsMainSwitch: {}},
  part7_inspection: {items: {}, inspectedBy: {}},
  ...extra,
});
const at = (path: string) => path.split('.').reduce<unknown>((node, key) => (node as PlainObject | undefined)?.[key], latest);
const tile = (label: string) => screen.getByText(label, {selector: 'label'}).closest('[role="button"]') as HTMLElement;
const row = (key: string) => document.querySelector(`[data-item-key="${key}"]`) as HTMLElement;

beforeEach(() => {
  writes = [];
  snippetRows = [];
  signSingleBlock.mockReset();
  signAllEmptyFields.mockReset();
});

describe('opening the technical step', () => {
  it('fills Uo 230, 50 Hz and all 14 items once; a cleared value is not filled again', async () => {
    render(<Harness initial={record()} />);
    expect(at('part5_supply.supplyParameters')).toEqual({nominalVoltageToEarthV: '230', nominalFrequencyHz: '50'});
    expect(Object.values(at('part7_inspection.items') as PlainObject)).toEqual(EIC_INSPECTION_ITEMS.map(() => '✓'));
    expect(writes).toHaveLength(2);

    await userEvent.clear(screen.getByLabelText('Nominal voltage Uo (V)'));
    await userEvent.click(row('basicProtection'));
    expect(at('part5_supply.supplyParameters.nominalVoltageToEarthV')).toBe('');
    expect(writes).toHaveLength(4);
  });

  it('never replaces a typed voltage or frequency, nor an item already marked', () => {
    render(
      <Harness
        initial={record({
          part5_supply: {supplyParameters: {nominalVoltageToEarthV: '240', nominalFrequencyHz: '60', earthFaultLoopImpedanceZeOhms: '0.2'}},
          part7_inspection: {items: {basicProtection: 'N/A', additionalProtection: '', isolationAndSwitching: '✓'}, inspectedBy: {name: 'A'}},
        })}
      />,
    );
    expect(writes).toHaveLength(1);
    expect(at('part5_supply.supplyParameters')).toEqual({nominalVoltageToEarthV: '240', nominalFrequencyHz: '60', earthFaultLoopImpedanceZeOhms: '0.2'});
    const items = at('part7_inspection.items') as PlainObject;
    expect(items.basicProtection).toBe('N/A');
    expect(items.additionalProtection).toBe('✓');
    expect(Object.keys(items)).toHaveLength(14);
    expect(at('part7_inspection.inspectedBy')).toEqual({name: 'A'});
  });

  it.each([
    ['locked', {isLocked: true}],
    ['read-only', {readOnly: true}],
  ])('writes nothing on a %s report, dims the cards and hides the pickers', async (_name, props) => {
    render(<Harness initial={record()} {...props} />);
    expect(writes).toEqual([]);
    expect(document.querySelectorAll('section[data-disabled]')).toHaveLength(3);
    expect(screen.queryByRole('button', {name: 'Fill'})).toBeNull();
    fireEvent.click(tile('TN-S'));
    fireEvent.click(row('basicProtection'));
    expect(writes).toEqual([]);
  });
});

describe('Part 5 and Part 6 tick boxes and options', () => {
  it('AM4 offers the PME/PNB split, breaking capacities, the demand unit and the measurement basis; AM3 none, keeping AM4 values', () => {
    const {unmount} = render(<Harness initial={record()} />);
    expect(screen.getByText('TN-C-S (PME)')).toBeInTheDocument();
    expect(screen.getByText('TN-C-S (PNB)')).toBeInTheDocument();
    expect(screen.queryByText('TN-C-S', {selector: 'label'})).toBeNull();
    expect(screen.getAllByLabelText('Breaking capacity (kA)')).toHaveLength(3);
    expect(screen.getByRole('tablist', {name: 'Maximum demand unit'})).toBeInTheDocument();
    expect(screen.getByLabelText('Earth electrode measurement basis')).toHaveTextContent('RA');
    expect(screen.getByText('Lightning protection system, where present')).toBeInTheDocument();
    unmount();

    render(
      <Harness
        initial={record({certificateRevision: null, part5_supply: {systemTypeAndEarthing: {tncsPme: '✓'}, supplyProtectiveDevice: {breakingCapacityKa: '16'}}})}
      />,
    );
    expect(screen.getByText('TN-C-S', {selector: 'label'})).toBeInTheDocument();
    expect(screen.queryByText('TN-C-S (PME)')).toBeNull();
    expect(screen.queryByLabelText('Breaking capacity (kA)')).toBeNull();
    expect(screen.queryByRole('tablist', {name: 'Maximum demand unit'})).toBeNull();
    expect(screen.queryByText('Measurement recorded as')).toBeNull();
    expect(screen.getByText('Lightning protection')).toBeInTheDocument();
    expect(screen.getByPlaceholderText('Enter page number or reference')).toBeInTheDocument();
    fireEvent.click(tile('TT'));
    expect(at('part5_supply.systemTypeAndEarthing')).toEqual({tncsPme: '✓', tt: '✓'});
    expect(at('part5_supply.supplyProtectiveDevice.breakingCapacityKa')).toBe('16');
  });

  it('ticks are independent, stored as "✓", cleared as null; the tile, its box and Enter all toggle', async () => {
    render(<Harness initial={record({part6_particulars: {meansOfEarthing: {distributorFacility: true}}})} />);
    fireEvent.click(tile('TN-S'));
    await userEvent.click(within(tile('TT')).getByRole('checkbox'));
    expect(at('part5_supply.systemTypeAndEarthing')).toEqual({tns: '✓', tt: '✓'});
    fireEvent.keyDown(tile('TN-S'), {key: 'Enter'});
    expect(at('part5_supply.systemTypeAndEarthing')).toEqual({tns: null, tt: '✓'});

    // An older true reads as ticked and is cleared to null.
    expect(within(tile("Distributor's facility")).getByRole('checkbox')).toBeChecked();
    fireEvent.click(tile("Distributor's facility"));
    expect(at('part6_particulars.meansOfEarthing.distributorFacility')).toBeNull();
    fireEvent.click(tile('Confirmation of supply polarity'));
    expect(at('part5_supply.supplyPolarityConfirmed')).toBe('✓');
  });

  it.each([
    [{tncsPme: '✓'}, true],
    [{tns: '✓'}, false],
  ])('a Ze of 0.5 Ω under %o is marked too high: %s', (systemTypeAndEarthing, marked) => {
    render(<Harness initial={record({part5_supply: {systemTypeAndEarthing, supplyParameters: {earthFaultLoopImpedanceZeOhms: '0.5'}}})} />);
    const ze = screen.getByLabelText('External earth fault loop impedance, Ze (Ω)');
    expect(ze.getAttribute('aria-invalid') === 'true').toBe(marked);
    expect(!!screen.queryByRole('button', {name: /validation warning/})).toBe(marked);
  });

  it('the demand unit and measurement basis write their part; a typed Ze is stored as typed', async () => {
    render(<Harness initial={record()} />);
    await userEvent.click(screen.getByRole('tab', {name: 'Kilovolt-amperes'}));
    expect(at('part6_particulars.maximumDemandUnit')).toBe('kVA');
    await userEvent.type(screen.getByLabelText('External earth fault loop impedance, Ze (Ω)'), '0.35');
    expect(at('part5_supply.supplyParameters.earthFaultLoopImpedanceZeOhms')).toBe('0.35');
  });
});

describe('Part 7 items and the inspected-by signature', () => {
  it('an unexpected stored value shows N/A and becomes ✓ on the first click, then N/A again; Space toggles too', () => {
    const items = {...Object.fromEntries(EIC_INSPECTION_ITEMS.map((i) => [i.key, '✓'])), basicProtection: 'LIM', additionalProtection: 'N/A'};
    render(<Harness initial={record({part7_inspection: {items, inspectedBy: {}}})} />);
    // Every item has a value, so opening the step leaves Part 7 alone.
    expect(writes.filter((w) => 'part7_inspection' in w)).toEqual([]);
    expect(screen.getByTestId('outcome-basicProtection')).toHaveTextContent('N/A');
    expect(screen.getByTestId('outcome-additionalProtection')).toHaveTextContent('N/A');
    fireEvent.click(row('basicProtection'));
    expect(at('part7_inspection.items.basicProtection')).toBe('✓');
    expect(screen.getByTestId('outcome-basicProtection')).toHaveTextContent('✓');
    fireEvent.click(row('basicProtection'));
    expect(at('part7_inspection.items.basicProtection')).toBe('N/A');
    fireEvent.keyDown(row('additionalProtection'), {key: ' '});
    expect(at('part7_inspection.items.additionalProtection')).toBe('✓');
    expect(at('part7_inspection.items.distributionEquipment')).toBe('✓');
  });

  it('the name is kept in capitals; signing bulk signs every block, Single only this one', async () => {
    render(<Harness initial={record()} />);
    await userEvent.type(screen.getByLabelText('Name (capitals)'), 'jo');
    expect(at('part7_inspection.inspectedBy.name')).toBe('JO');

    await userEvent.click(screen.getByRole('button', {name: 'Sign As...'}));
    await userEvent.click(await screen.findByRole('option', {name: /Ann Inspector/}));
    await userEvent.click(screen.getByRole('button', {name: 'Sign Document'}));
    expect(signAllEmptyFields).toHaveBeenCalledWith(
      {name: 'Ann Inspector', position: 'QS', id: 'u1', role: 'admin'},
      expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/),
    );

    await userEvent.click(screen.getByRole('button', {name: 'Sign As...'}));
    await userEvent.click(await screen.findByRole('option', {name: /Bob Tester/}));
    await userEvent.click(screen.getByRole('button', {name: 'Single'}));
    await userEvent.click(screen.getByRole('button', {name: 'Sign Document'}));
    expect(signSingleBlock).toHaveBeenCalledWith(
      'part7_inspection.inspectedBy',
      {name: 'Bob Tester', position: null, id: 'u2', role: null},
      expect.any(String),
    );
    expect(signAllEmptyFields).toHaveBeenCalledTimes(1);
  });
});

describe('templates applied to the technical parts', () => {
  it('a conductor template with verified false clears an earlier tick and keeps the other fields', async () => {
    snippetRows = [
      {
        id: 's1',
        title: 'Copper 16/10',
        content: JSON.stringify({
          earthingConductor: {material: 'Copper', csaMm2: '16', connectionContinuityVerified: false},
          protectiveBondingConductors: {material: 'Copper', csaMm2: '10', connectionContinuityVerified: true},
        }),
      },
    ];
    render(
      <Harness
        initial={record({
          part6_particulars: {
            earthingConductor: {material: 'Al', connectionContinuityVerified: '✓', note: 'kept'},
            protectiveBondingConductors: {},
            maximumDemandLoad: '60',
          },
        })}
      />,
    );
    const fills = screen.getAllByRole('button', {name: 'Fill'});
    expect(fills).toHaveLength(3);
    await userEvent.click(fills[1]!);
    await userEvent.click(await screen.findByRole('button', {name: /Copper 16\/10/}));
    expect(at('part6_particulars')).toMatchObject({
      maximumDemandLoad: '60',
      earthingConductor: {material: 'Copper', csaMm2: '16', connectionContinuityVerified: null, note: 'kept'},
      protectiveBondingConductors: {material: 'Copper', csaMm2: '10', connectionContinuityVerified: '✓'},
    });
  });

  it('a supply device template that is not JSON empties its three fields and keeps the breaking capacity', async () => {
    snippetRows = [{id: 's1', title: 'Broken', content: 'BS 1361 100A'}];
    render(<Harness initial={record({part5_supply: {supplyProtectiveDevice: {bsEn: '88-3', type: 'gG', ratedCurrentA: '80', breakingCapacityKa: '16'}}})} />);
    await userEvent.click(screen.getAllByRole('button', {name: 'Fill'})[0]!);
    await userEvent.click(await screen.findByRole('button', {name: /Broken/}));
    expect(at('part5_supply.supplyProtectiveDevice')).toEqual({bsEn: '', type: '', ratedCurrentA: '', breakingCapacityKa: '16'});
  });
});
