import '../../../ui/test-setup.ts';
import {act, fireEvent, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../../base/merge.ts';

// The real form state over a plain state holder that records the saves.
vi.mock('../../persistence/useReportPersistence.tsx', () => import('../testing/formFakes.tsx'));
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role: 'admin'}})}));
vi.mock('../../../platform/networkState.ts', () => ({useIsSyncSafe: () => true}));
let snippetRows: unknown[] | undefined;
vi.mock('../../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [snippetRows, {type: 'unknown'}], DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../../sync/requestReportSave.ts', () => ({requestReportSave: vi.fn()}));
vi.mock('../../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
const toastSuccess = vi.fn();
vi.mock('../../../ui/toast.tsx', () => ({
  toast: {success: (...a: unknown[]) => toastSuccess(...a), error: vi.fn(), info: vi.fn(), dismiss: vi.fn(), loading: vi.fn()},
}));
vi.mock('../../../instruments/useTestingEquipment.tsx', async (original) => ({
  ...(await original<object>()),
  useTestingEquipment: () => ({ready: false, equipment: [], defaults: []}),
}));

const {ApplicationFormProvider, EICRContextAdapter} = await import('../ApplicationFormProvider.tsx');
const {ObservationDialogProvider} = await import('../observationDialogSlot.tsx');
const {Step3_Summary} = await import('./SummaryStep.tsx');
const {StubDialog, lastSaved, opened, resetFakes, saves} = await import('../testing/formFakes.tsx');

function renderStep(report: PlainObject) {
  render(
    <ApplicationFormProvider reportId="r1" initialReport={report as never}>
      <EICRContextAdapter>
        <ObservationDialogProvider dialog={StubDialog}>
          <Step3_Summary />
        </ObservationDialogProvider>
      </EICRContextAdapter>
    </ApplicationFormProvider>,
  );
}
const base = (extra: PlainObject = {}) => ({
  id: 'r1',
  clientId: 'c1',
  siteAddress: '1 High St',
  certificateRevision: 'AM4',
  lockReferenceNumber: null,
  observations: [],
  boards: [],
  part5_summary: {},
  part7_supply_earthing: {systemTypeAndEarthing: {tns: true}, supplyParameters: {nominalFrequencyHz: 50}},
  part8_earthing_arrangements: {mainSwitch: {location: 'Hall'}},
  ...extra,
});
const bondingRow = (label: string) => screen.getByText(label).closest('[data-status-key]') as HTMLElement;

async function chooseFromMenu(row: HTMLElement, item: string) {
  await userEvent.click(within(row).getByRole('button', {name: 'Add status or observation'}));
  await userEvent.click(await screen.findByRole('menuitem', {name: item}));
}

beforeEach(() => {
  snippetRows = undefined;
  resetFakes();
  toastSuccess.mockClear();
});

describe('summary step: Part 8 bonding statuses and their observations', () => {
  it('C2 on Gas Pipes is written before the dialog opens, and closing the dialog keeps it', async () => {
    renderStep(base());
    await chooseFromMenu(bondingRow('Gas Pipes'), 'C2 - Potentially Dangerous');
    expect(lastSaved().part8_earthing_arrangements).toEqual({mainSwitch: {location: 'Hall'}, protectiveBondingConnections: {gasPipes: 'C2'}});
    expect(await screen.findByTestId('dialog-text')).toHaveTextContent('P8 - Bonding: Gas Pipes Bonding Connection: Gas Pipes');
    await userEvent.click(screen.getByRole('button', {name: 'Close dialog'}));
    expect(screen.queryByRole('dialog', {name: 'Observation'})).toBeNull();
    expect((lastSaved().part8_earthing_arrangements as PlainObject).protectiveBondingConnections).toEqual({gasPipes: 'C2'});
    expect(lastSaved().observations).toEqual([]);
  });

  it('stores the code chosen in the dialog in both places, and the badge reopens the observation', async () => {
    renderStep(base());
    await chooseFromMenu(bondingRow('Gas Pipes'), 'C2 - Potentially Dangerous');
    await userEvent.click(await screen.findByRole('button', {name: 'Save as C1'}));
    await vi.waitFor(() => expect(lastSaved().observations as PlainObject[]).toHaveLength(1));
    const [observation] = lastSaved().observations as PlainObject[];
    expect(observation).toMatchObject({code: 'C1', linkedItemRef: 'P8 - Bonding: Gas Pipes', itemNo: '1', reportId: 'r1'});
    expect((lastSaved().part8_earthing_arrangements as PlainObject).protectiveBondingConnections).toEqual({gasPipes: 'C1'});
    expect(lastSaved().part5_summary).toMatchObject({immediateRemedialActionItems: '1', remedialActionRequired: true});

    await userEvent.click(within(bondingRow('Gas Pipes')).getByRole('button', {name: 'Edit observation C1'}));
    expect(screen.getByTestId('dialog-mode')).toHaveTextContent('edit');
    expect(opened.at(-1)!.observation).toMatchObject({id: observation!.id});
  });

  const DELETES = 'Changing this status will delete this observation. This action cannot be undone.';
  const ASKS = 'Are you sure you want to change the status of this observation?';
  const gasC2 = {part8_earthing_arrangements: {protectiveBondingConnections: {gasPipes: 'C2'}}};
  const observed = (linkedItemRef: string) => [{id: 'o1', code: 'C2', linkedItemRef, observationText: 'x', itemNo: '1', order: '1', photos: ['p1']}];
  it.each([
    {
      name: 'Part 8 C2 to SAT',
      row: 'Gas Pipes',
      choose: 'Set as satisfactory',
      extra: {...gasC2, observations: observed('P8 - Bonding: Gas Pipes')},
      text: DELETES,
      stored: true,
    },
    {
      name: 'Part 8 C2 to C1',
      row: 'Gas Pipes',
      choose: 'C1 - Danger Present',
      extra: {...gasC2, observations: observed('P8 - Bonding: Gas Pipes')},
      text: DELETES,
      stored: 'C1',
    },
    {
      name: 'Part 7 C2 to N/A',
      row: '1ph 2w',
      choose: 'Set as not applicable',
      extra: {
        part7_supply_earthing: {systemTypeAndEarthing: {tns: true}, liveConductors: {ac_1ph_2w: 'C2'}},
        observations: observed('P7 - Live Conductors: 1ph 2w'),
      },
      text: DELETES,
      stored: 'N/A',
    },
    // The code was written but its observation dialog closed unsaved: nothing to delete, so it only asks.
    {name: 'a code with no observation', row: 'Gas Pipes', choose: 'Set as not applicable', extra: gasC2, text: ASKS, stored: 'N/A'},
  ])('$name: the confirmation says what the change does, then the change is made', async ({row, choose, extra, text, stored}) => {
    renderStep(base(extra));
    if (choose.startsWith('Set as')) await userEvent.click(within(bondingRow(row)).getByRole('button', {name: choose}));
    else await chooseFromMenu(bondingRow(row), choose);
    const confirmation = await screen.findByRole('alertdialog');
    expect(within(confirmation).getByText(text)).toBeVisible();
    expect(within(confirmation).queryByText(text === DELETES ? ASKS : DELETES)).toBeNull();
    await userEvent.click(within(confirmation).getByRole('button', {name: 'Confirm Change'}));
    await vi.waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0]!.metadata).toEqual(text === DELETES ? {deletedObservationIds: ['o1']} : {});
    expect(lastSaved().observations).toEqual([]);
    const part =
      row === 'Gas Pipes'
        ? (lastSaved().part8_earthing_arrangements as PlainObject).protectiveBondingConnections
        : (lastSaved().part7_supply_earthing as PlainObject).liveConductors;
    expect(Object.values(part as PlainObject)).toEqual([stored]);
  });

  it('an edited code asks first; cancelling answers not saved and keeps the observation', async () => {
    const observation = {id: 'o1', code: 'C2', linkedItemRef: 'P8 - Bonding: Gas Pipes', observationText: 'x', itemNo: '1', order: '1', photos: []};
    renderStep(base({observations: [observation], part8_earthing_arrangements: {protectiveBondingConnections: {gasPipes: 'C2'}}}));
    await userEvent.click(within(bondingRow('Gas Pipes')).getByRole('button', {name: 'Edit observation C2'}));
    const submit = opened.at(-1)!.onSubmit({...observation, code: 'C1'});
    await userEvent.click(await screen.findByRole('button', {name: 'Cancel'}));
    await expect(submit).resolves.toEqual({locallySaved: false});
    expect(saves).toHaveLength(0);
    const again = opened.at(-1)!.onSubmit({...observation, code: 'C1'});
    await userEvent.click(await screen.findByRole('button', {name: 'Confirm Change'}));
    await expect(again).resolves.toEqual({locallySaved: true});
    expect((lastSaved().part8_earthing_arrangements as PlainObject).protectiveBondingConnections).toEqual({gasPipes: 'C1'});
  });
});

describe('summary step: Part 7', () => {
  it('a Ze of "0,81" on TN-S warns, and "Log" adds the External Ze observation', async () => {
    renderStep(base({part7_supply_earthing: {systemTypeAndEarthing: {tns: true}, supplyParameters: {externalEarthFaultLoopImpedanceZeOhms: '0,81'}}}));
    await userEvent.click(screen.getByRole('button', {name: 'View External earth fault loop impedance, Ze (Ω) validation warning'}));
    await userEvent.click(await screen.findByRole('button', {name: 'Log as Observation (C2)'}));
    await vi.waitFor(() => expect(toastSuccess).toHaveBeenCalledWith('Observation logged', {description: 'Recorded C2 defect for Part 7 external Ze'}));
    expect(lastSaved().observations).toEqual([
      expect.objectContaining({
        code: 'C2',
        linkedItemRef: 'P7 - External Ze',
        locationReference: 'Part 7 - External earth fault loop impedance (Ze)',
        observationText: expect.stringContaining('(Ze) of 0,81Ω exceeds'),
      }),
    ]);
  });

  it('the system-type toggles press the stored state: SAT on the ticked system, N/A on the others, and follow a change', async () => {
    renderStep(base({part7_supply_earthing: {systemTypeAndEarthing: {tncsPme: true, tt: 'N/A'}}}));
    const part7 = document.getElementById('eicr-part-7')!;
    const pressed = () =>
      [...part7.querySelectorAll('[data-status-key]')].slice(0, 6).map((row) => {
        const on = within(row as HTMLElement)
          .getAllByRole('button', {pressed: true})
          .map((b) => b.textContent);
        return [row.textContent!.match(/^(TN-C-S|TN-C|TN-S|TT|IT)(PME|PNB)?/)![0], on.join()];
      });
    expect(pressed()).toEqual([
      ['TN-C', 'N/A'],
      ['TN-S', 'N/A'],
      ['TN-C-SPME', 'SAT'],
      ['TN-C-SPNB', 'N/A'],
      ['TT', 'N/A'],
      ['IT', 'N/A'],
    ]);
    await userEvent.click(within(bondingRow('TT')).getByRole('button', {name: 'Set as satisfactory'}));
    await vi.waitFor(() => expect(within(bondingRow('TT')).getByRole('button', {name: 'Set as satisfactory'})).toHaveAttribute('aria-pressed', 'true'));
    expect(within(bondingRow('TT')).getByRole('button', {name: 'Set as not applicable'})).toHaveAttribute('aria-pressed', 'false');
    expect(lastSaved().part7_supply_earthing).toMatchObject({systemTypeAndEarthing: {tncsPme: true, tt: true}});
  });

  it('typing Ze writes the whole of Part 7 from the latest report', () => {
    renderStep(base());
    fireEvent.change(screen.getByLabelText('External earth fault loop impedance, Ze (Ω)'), {target: {value: '0.2'}});
    expect(lastSaved().part7_supply_earthing).toEqual({
      systemTypeAndEarthing: {tns: true},
      supplyParameters: {nominalFrequencyHz: 50, externalEarthFaultLoopImpedanceZeOhms: '0.2'},
    });
  });

  it.each([
    ['AM4', ['TN-C', 'TN-S', 'TN-C-S', 'TN-C-S', 'TT', 'IT'], 3],
    ['AM3', ['TN-C', 'TN-S', 'TN-C-S', 'TT', 'IT'], 0],
  ])('%s shows its system-type rows and breaking-capacity inputs', (revision, rows, capacities) => {
    renderStep(base({certificateRevision: revision}));
    const part7 = document.getElementById('eicr-part-7')!;
    const labels = [...part7.querySelectorAll('[data-status-key]')].slice(0, rows.length).map((r) => r.textContent!.match(/^(TN-C-S|TN-C|TN-S|TT|IT)/)?.[0]);
    expect(labels).toEqual(rows);
    expect(screen.queryAllByLabelText('Breaking capacity (kA)')).toHaveLength(capacities);
    expect(screen.queryByRole('tablist', {name: 'Maximum demand unit'}) !== null || screen.queryByLabelText('Maximum demand unit') !== null).toBe(
      revision === 'AM4',
    );
  });
});

describe('summary step: Part 8 boxes and numbers', () => {
  it('an unset three-state box shows N/A and stores true on the first click, then N/A, then false', async () => {
    renderStep(base());
    const box = screen.getByRole('checkbox', {name: "Distributor's facility"});
    expect(screen.getByTestId('part8_earthing_arrangements-meansOfEarthing-distributorFacility-badge')).toHaveTextContent('N/A');
    const stored = () => ((lastSaved().part8_earthing_arrangements as PlainObject).meansOfEarthing as PlainObject).distributorFacility;
    await userEvent.click(box);
    expect(stored()).toBe(true);
    await userEvent.click(box);
    expect(stored()).toBe('N/A');
    await userEvent.click(box);
    expect(stored()).toBe(false);
  });

  it('"-5" poles stores 0 and clearing removes the value', () => {
    renderStep(base());
    const poles = screen.getByLabelText('No. of Poles');
    fireEvent.change(poles, {target: {value: '-5'}});
    expect(((lastSaved().part8_earthing_arrangements as PlainObject).mainSwitch as PlainObject).poles).toBe(0);
    fireEvent.change(poles, {target: {value: ''}});
    expect((lastSaved().part8_earthing_arrangements as PlainObject).mainSwitch).not.toHaveProperty('poles');
  });

  it('a locked report dims the cards and ignores status choices', async () => {
    renderStep(base({lockReferenceNumber: 'L-1'}));
    expect(document.getElementById('eicr-part-8')).toHaveAttribute('data-frozen', 'true');
    expect(within(bondingRow('Gas Pipes')).getByRole('button', {name: 'Set as satisfactory'})).toBeDisabled();
    await act(async () => {});
    expect(saves).toHaveLength(0);
  });
});

describe('summary step: section templates', () => {
  it('a supply device template writes every template key, "" included, in one update of Part 7 that keeps the rest', async () => {
    snippetRows = [
      {
        id: 's1',
        title: 'Cut-out 100A',
        premiseType: 'dwelling',
        content: JSON.stringify({bsEn: '1361', type: '', ratedCurrentA: '100', breakingCapacityKa: '16'}),
      },
    ];
    renderStep(base({part7_supply_earthing: {systemTypeAndEarthing: {tns: true}, supplyProtectiveDevice: {type: 'II', breakingCapacityKa: '33'}}}));
    await userEvent.click(screen.getByTitle('Fill supply protective device fields'));
    const before = saves.length;
    await userEvent.click(await screen.findByRole('button', {name: /Cut-out 100A/}));
    expect(saves.length).toBe(before + 1);
    expect(lastSaved().part7_supply_earthing).toEqual({
      systemTypeAndEarthing: {tns: true},
      supplyProtectiveDevice: {bsEn: '1361', type: '', ratedCurrentA: '100', breakingCapacityKa: '33'},
    });
  });

  it('a Part 6 template fills only its non-empty values; a conductors template writes both conductors and keeps Part 8', async () => {
    snippetRows = [{id: 's2', title: 'Rental', content: JSON.stringify({inspectionStandardDate: '2022', agreedWith: '', extentOfSampling: '10%'})}];
    renderStep(base({part6_details: {agreedWith: 'Landlord'}}));
    await userEvent.click(screen.getByTitle('Fill all Part 6 fields with a template'));
    await userEvent.click(await screen.findByRole('button', {name: /Rental/}));
    expect(lastSaved().part6_details).toEqual({agreedWith: 'Landlord', inspectionStandardDate: '2022', extentOfSampling: '10%'});

    snippetRows = [
      {
        id: 's3',
        title: 'Copper',
        content: JSON.stringify({
          earthingConductor: {material: 'Cu', csaMm2: '16', connectionVerified: true},
          protectiveBondingConductors: {material: 'Cu', csaMm2: '10', connectionVerified: false},
        }),
      },
    ];
    await userEvent.click(screen.getByTitle('Fill earthing and bonding conductor fields'));
    await userEvent.click(await screen.findByRole('button', {name: /Copper/}));
    expect(lastSaved().part8_earthing_arrangements).toEqual({
      mainSwitch: {location: 'Hall'},
      earthingConductor: {material: 'Cu', csaMm2: '16', connectionVerified: true},
      protectiveBondingConductors: {material: 'Cu', csaMm2: '10', connectionVerified: false},
    });
  });
});
