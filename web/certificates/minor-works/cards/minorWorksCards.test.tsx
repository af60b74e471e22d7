import '../../../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {describe, expect, it} from 'vitest';
import {applyReportPatch} from '../../../domain/reportPatch.ts';
import {MinorWorksFormContextProvider, useMinorWorksForm, type MinorWorksFormContextValue, type MinorWorksReport} from '../minorWorksFormContext.ts';
import {MinorWorksCircuitDetailsCard} from './MinorWorksCircuitDetailsCard.tsx';
import {MinorWorksDeclarationCard} from './MinorWorksDeclarationCard.tsx';
import {MinorWorksTestResultsCard} from './MinorWorksTestResultsCard.tsx';
import {MinorWorksWorkDetailsCard} from './MinorWorksWorkDetailsCard.tsx';
import {useMinorWorksCircuits} from './useMinorWorksCircuits.tsx';

const users = [
  {id: 'u1', name: 'Alan Brook', role: 'employee'},
  {id: 'u2', name: 'Rita Qs', role: 'qs', position: 'Qualified Supervisor'},
];

/** The four cards as the page renders them. */
function Cards({locked}: {locked: boolean}) {
  const {report, updateReport, allUsers} = useMinorWorksForm();
  const {deleteDialog, sharedDbReference, sharedDbLocation, sharedTestInstruments, ...circuits} = useMinorWorksCircuits();
  const isAm4 = report?.certificateRevision === 'AM4';
  const common = {...circuits, isContentLocked: locked, isAm4};
  return (
    <>
      <MinorWorksWorkDetailsCard report={report} updateReport={updateReport} isContentLocked={locked} isAm4={isAm4} />
      <MinorWorksCircuitDetailsCard {...common} sharedDbReference={sharedDbReference} sharedDbLocation={sharedDbLocation} />
      <MinorWorksTestResultsCard {...common} userEquipment={[]} sharedTestInstruments={sharedTestInstruments} />
      <MinorWorksDeclarationCard
        report={report}
        updateReport={updateReport}
        isContentLocked={locked}
        allUsers={allUsers}
        currentUser={{id: 'u1', name: 'Alan Brook'}}
        isAm4={isAm4}
      />
      {deleteDialog}
    </>
  );
}

function setup(initial: Partial<MinorWorksReport>, locked = false) {
  const state: {report: MinorWorksReport; writes: Record<string, unknown>[]} = {
    report: {id: 'mw1', creatorId: 'u1', clientId: 'c1', companyId: 'co', ...initial},
    writes: [],
  };
  function Harness() {
    const [report, setReport] = useState(state.report);
    state.report = report;
    const value: MinorWorksFormContextValue = {
      report,
      updateReport: (changes) => {
        state.writes.push({...changes});
        setReport((current) => applyReportPatch(current, changes));
        return Promise.resolve({locallySaved: true});
      },
      applyAuthoritativeReportFieldChanges: () => undefined,
      isPristine: false,
      prepareForLock: async () => undefined,
      syncStatus: 'idle',
      allUsers: users,
      allClients: [],
      kanbanColumns: [],
    };
    return (
      <MinorWorksFormContextProvider value={value}>
        <Cards locked={locked} />
      </MinorWorksFormContextProvider>
    );
  }
  render(<Harness />);
  return state;
}

const card = (title: string) => screen.getByRole('generic', {name: title}) as HTMLElement;
const part = (n: number) => card({2: 'Part 2: Details of Minor Work', 3: 'Part 3: Circuit Details', 4: 'Part 4: Test Results', 5: 'Part 5: Declaration'}[n]!);
const tabs = (n: number) =>
  within(part(n))
    .getAllByRole('button', {name: /^Circuit \d$/})
    .map((b) => `${b.textContent}${b.getAttribute('aria-pressed') === 'true' ? '*' : ''}`);
const circuitsOf = (state: {report: MinorWorksReport}) => (state.report.part2_details?.circuits ?? []) as Record<string, Record<string, unknown>>[];
const badgeIn = (row: HTMLElement) => row.querySelector('[data-slot="status-badge"]')?.textContent ?? null;

describe('Minor Works cards', () => {
  it('opens a remedial draft in the older single-circuit form as one circuit; the first edit stores the list and keeps the older fields', async () => {
    const part2 = {
      descriptionOfWork: '[C2] No RCD',
      circuitDetails: {dbReference: 'DB-A', dbLocation: 'Garage', circuitDescription: 'Kitchen sockets', csaLiveMm2: '2.5'},
      testResults: {polaritySatisfactory: 'true', functionality: {rcdTestButton: 'false'}, testInstruments: {multifunction: 'MFT-9'}},
    };
    const state = setup({certificateRevision: 'AM4', part2_details: part2});
    expect(tabs(3)).toEqual(['Circuit 1*']);
    expect(within(part(3)).getByLabelText('DB / Consumer Unit Ref No')).toHaveValue('DB-A');
    expect(within(part(3)).getByLabelText('Description and Ref No')).toHaveValue('Kitchen sockets');
    // The EICR's string flags read as Yes and No; the older multifunction serial shows in the AM4 field.
    expect(badgeIn(within(part(4)).getByText('Polarity Satisfactory').parentElement!)).toBe('✓');
    expect(badgeIn(within(part(4)).getByText('RCD Test Button').parentElement!)).toBe('No');
    expect(within(part(4)).getByLabelText('Multifunction Tester Serial No.')).toHaveTextContent('MFT-9');

    await userEvent.type(within(part(4)).getByLabelText('Maximum Measured Zs'), '7');
    expect(state.report.part2_details).toMatchObject({circuitDetails: part2.circuitDetails, testResults: part2.testResults, descriptionOfWork: '[C2] No RCD'});
    expect(circuitsOf(state)).toEqual([{circuitDetails: part2.circuitDetails, testResults: {...part2.testResults, maxZsMeasured: '7'}}]);
  });

  it('adds up to three circuits on both cards, never removes circuit 1, and falls back to the last circuit after a removal', async () => {
    const state = setup({certificateRevision: 'AM4', part2_details: {}});
    expect(within(part(3)).queryByRole('button', {name: 'Remove Circuit 1'})).toBeNull();
    await userEvent.click(within(part(3)).getByRole('button', {name: 'Add Circuit'}));
    await userEvent.click(within(part(4)).getByRole('button', {name: 'Add Circuit'}));
    expect(tabs(3)).toEqual(['Circuit 1', 'Circuit 2', 'Circuit 3*']);
    expect(tabs(4)).toEqual(['Circuit 1', 'Circuit 2', 'Circuit 3*']);
    expect(screen.queryByRole('button', {name: 'Add Circuit'})).toBeNull();

    // The board is stored once whichever circuit is active.
    await userEvent.click(within(part(4)).getByRole('button', {name: 'Circuit 2'}));
    expect(tabs(3)).toEqual(['Circuit 1', 'Circuit 2*', 'Circuit 3']);
    await userEvent.type(within(part(3)).getByLabelText('DB / Consumer Unit Ref No'), 'D1');
    await userEvent.type(within(part(3)).getByLabelText('Description and Ref No'), 'Lights');
    expect(state.report.part2_details).toMatchObject({dbReference: 'D1'});
    expect(circuitsOf(state).map((c) => c.circuitDetails?.circuitDescription)).toEqual([undefined, 'Lights', undefined]);

    await userEvent.click(within(part(3)).getByRole('button', {name: 'Remove Circuit 2'}));
    expect(screen.getByRole('alertdialog')).toHaveTextContent(
      'Are you sure you want to delete Circuit 2? This will remove its circuit details and test results. This action cannot be undone.',
    );
    await userEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    expect(circuitsOf(state)).toHaveLength(3);

    await userEvent.click(within(part(3)).getByRole('button', {name: 'Circuit 3'}));
    await userEvent.click(within(part(3)).getByRole('button', {name: 'Remove Circuit 3'}));
    await userEvent.click(screen.getByRole('button', {name: 'Delete Circuit'}));
    expect(circuitsOf(state).map((c) => c.circuitDetails?.circuitDescription)).toEqual([undefined, 'Lights']);
    expect(tabs(4)).toEqual(['Circuit 1', 'Circuit 2*']);
    expect(within(part(3)).getByRole('button', {name: 'Add Circuit'})).toBeInTheDocument();
  });

  it('shows "None", "2022" and "N/A" on an AM3 record without storing them, with the AM3 labels, boxes and statement', async () => {
    const state = setup({part2_details: {systemTypeAndEarthing: {tns: 'true', tt: false}}});
    const p2 = part(2);
    expect(within(p2).getByLabelText(/Details of any departures/)).toHaveValue('None');
    expect(within(p2).getByLabelText('BS 7671: 2018, as amended to:')).toHaveValue('2022');
    expect(within(p2).getByLabelText('Details of permitted exceptions (Reg 411.3.3)')).toHaveValue('N/A');
    expect(within(p2).getByText(/Details of any departures/)).toHaveTextContent('(Regulations 120.3, 133.1.3 & 133.5)');
    expect(within(p2).queryByText('Page No.')).toBeNull();
    expect(badgeIn(within(p2).getByText('TNS').parentElement!)).toBe('✓');
    expect(badgeIn(within(p2).getByText('TT').parentElement!)).toBe('N/A');
    expect(within(part(3)).getByLabelText('No. Conductors')).toBeInTheDocument();
    const statement = part(5).querySelector('[data-slot="mw-statement"]')!;
    expect(statement).toHaveTextContent('(date) and that to the best');
    expect(statement).toHaveTextContent('Building (Scotland) Regulations 2004');

    // An AM3 box offers only "Selected" and "N/A"; choosing writes the whole part 2.
    await userEvent.click(within(within(p2).getByText('IT').parentElement!).getByRole('button', {name: 'Set status'}));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Selected', 'N/A']);
    await userEvent.click(screen.getByRole('menuitem', {name: 'Selected'}));
    await userEvent.type(within(p2).getByLabelText(/Z.*at Distribution Board/), '0.3');
    expect(state.report.part2_details).toEqual({systemTypeAndEarthing: {tns: 'true', tt: false, it: true}, zsAtDb: '0.3'});

    // A bonding row that was never set shows N/A and stores nothing until chosen.
    const water = within(p2).getByText('Bonding to Water').parentElement!;
    expect(badgeIn(water)).toBe('N/A');
    await userEvent.click(within(water).getByRole('button', {name: 'Set status'}));
    await userEvent.click(screen.getByRole('menuitem', {name: 'No'}));
    expect(badgeIn(water)).toBe('No');
    expect(state.report.part2_details?.protectiveConductors).toEqual({bondingWater: false});
  });

  it('uses the AM4 labels and statement and leaves the amendment blank', () => {
    setup({certificateRevision: 'AM4', part2_details: {}});
    const p2 = part(2);
    expect(within(p2).getByText(/Details of any departures/)).toHaveTextContent('(Regulations 120.3, 133.1.2, 133.1.3 & 133.5)');
    expect(within(p2).getByLabelText('BS 7671: 2018, as amended to:')).toHaveValue('');
    expect(within(p2).getByLabelText('Page No.')).toBeInTheDocument();
    expect(within(p2).getByRole('combobox', {name: 'System Type / Earthing'})).toBeInTheDocument();
    expect(within(p2).queryByText('TNC')).toBeNull();
    expect(within(part(3)).queryByLabelText('No. Conductors')).toBeNull();
    expect(within(part(3)).getByLabelText('Breaking Capacity (kA)')).toBeInTheDocument();
    const statement = part(5).querySelector('[data-slot="mw-statement"]')!;
    expect(statement).toHaveTextContent('complied with BS 7671: 2018 (as amended) except as detailed in PART 2');
    expect(statement).not.toHaveTextContent('(date)');
    expect(statement).not.toHaveTextContent('Scotland');
  });

  it('signs in capitals through the picker, which opens in Bulk yet never signs the review from the inspector nor the inspector from the review', async () => {
    const state = setup({certificateRevision: 'AM4', part3_declaration: {bs7671AmendmentDate: '2022'}});
    const inspector = screen.getByRole('region', {name: 'Contractor / Inspector Declaration'});
    const reviewer = screen.getByRole('region', {name: 'Reviewed by Qualified Supervisor'});
    await userEvent.click(within(inspector).getByRole('button', {name: 'Sign As...'}));
    await userEvent.click(screen.getByRole('option', {name: /Alan Brook/}));
    expect(screen.getByRole('button', {name: 'Bulk'})).toHaveAttribute('aria-pressed', 'true');
    await userEvent.click(screen.getByRole('button', {name: 'Sign Document'}));
    const afterInspector = state.report.part3_declaration!;
    expect(afterInspector).toMatchObject({
      bs7671AmendmentDate: '2022',
      inspectorName: 'ALAN BROOK',
      inspectorSignature: 'Alan Brook',
      inspectorPosition: '',
      signerUserId: 'u1',
    });
    expect(afterInspector.inspectorDate).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(Object.keys(afterInspector).filter((k) => k.startsWith('reviewer'))).toEqual([]);
    expect(within(inspector).getByText('Signed')).toBeInTheDocument();
    expect(within(reviewer).getByText('Pending')).toBeInTheDocument();

    await userEvent.click(within(reviewer).getByRole('button', {name: 'Sign As...'}));
    await userEvent.click(screen.getByRole('option', {name: /Rita Qs/}));
    await userEvent.click(screen.getByRole('button', {name: 'Sign Document'}));
    expect(state.report.part3_declaration).toEqual({
      ...afterInspector,
      reviewerName: 'RITA QS',
      reviewerSignature: 'Rita Qs',
      reviewerDate: afterInspector.inspectorDate,
      // Signed for someone else: the block prints the name, never their stored image.
      supervisorSignerUserId: '',
    });

    // Typing a name stores it as typed; clearing it turns the chip back while the signature stays.
    const name = within(inspector).getByLabelText('Name (Capitals)');
    await userEvent.clear(name);
    await userEvent.type(name, 'al');
    expect(state.report.part3_declaration).toMatchObject({inspectorName: 'al', inspectorSignature: 'Alan Brook', signerUserId: ''});
    await userEvent.clear(name);
    expect(within(inspector).getByText('Pending')).toBeInTheDocument();
    expect(within(inspector).getByLabelText('Signature')).toHaveValue('Alan Brook');
  });

  it('disables every control and dims every card while content is locked', () => {
    setup({certificateRevision: 'AM4', part2_details: {circuits: [{}, {}]}}, true);
    for (const n of [2, 3, 4, 5]) {
      const root = part(n);
      expect(root).toHaveAttribute('data-disabled', 'true');
      const controls = [...root.querySelectorAll('input, textarea, button[aria-label="Set status"], button[role="combobox"]')];
      expect(controls.length).toBeGreaterThan(0);
      for (const control of controls) expect(control).toBeDisabled();
    }
    expect(within(part(3)).getByRole('button', {name: 'Add Circuit'})).toBeDisabled();
    expect(within(part(3)).getByRole('button', {name: 'Remove Circuit 2'})).toBeDisabled();
    expect(
      within(part(5))
        .getAllByRole('button', {name: 'Sign As...'})
        .every((b) => (b as HTMLButtonElement).disabled),
    ).toBe(true);
  });
});
