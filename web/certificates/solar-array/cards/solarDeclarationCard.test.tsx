import '../../../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {describe, expect, it} from 'vitest';
import {applyReportPatch} from '../../../domain/reportPatch.ts';
import {foreignSignerPaths} from '../../../data/signerIds.ts';
import type {SolarArrayTestReport} from '../solarArrayTestFormContext.ts';
import {SolarDeclarationCard} from './SolarDeclarationCard.tsx';

// The declaration card over a local record: the picker signs one block in
// capitals with the position and records the signer only when the user signs
// as themself; Bulk never reaches "Report authorised by" from the inspector's
// picker, nor the inspector's block from the authoriser's.

const users = [
  {id: 'u1', name: 'Alan Brook', role: 'employee', position: 'Electrician'},
  {id: 'u2', name: 'Rita Qs', role: 'qs', position: 'Qualified Supervisor'},
];

function setup(declaration: Record<string, unknown> = {}) {
  const state = {report: {id: 'r1', creatorId: 'u1', clientId: 'c1', companyId: 'co1', declaration} as SolarArrayTestReport};
  function Host() {
    const [report, setReport] = useState(state.report);
    state.report = report;
    return (
      <SolarDeclarationCard
        report={report}
        updateReport={async (changes) => {
          setReport((r) => applyReportPatch(r, changes) as SolarArrayTestReport);
          return {locallySaved: true};
        }}
        disabled={false}
        allUsers={users}
        currentUser={{id: 'u1', name: 'Alan Brook'}}
      />
    );
  }
  render(<Host />);
  return state;
}

async function signAs(block: HTMLElement, who: RegExp) {
  await userEvent.click(within(block).getByRole('button', {name: 'Sign As...'}));
  await userEvent.click(screen.getByRole('option', {name: who}));
  expect(screen.getByRole('button', {name: 'Bulk'})).toHaveAttribute('aria-pressed', 'true');
  await userEvent.click(screen.getByRole('button', {name: 'Sign Document'}));
}

describe('the solar declaration card', () => {
  it('signs each block on its own, even in Bulk, and records only the user as a signer', async () => {
    const state = setup({nextInspectionDate: '2031-12-19'});
    const inspector = screen.getByRole('region', {name: 'Inspected and tested by'});
    const reviewer = screen.getByRole('region', {name: 'Report authorised by'});
    expect(within(inspector).getByText('Signature pending')).toBeInTheDocument();

    await signAs(inspector, /Alan Brook/);
    const afterInspector = state.report.declaration!;
    expect(afterInspector).toMatchObject({
      nextInspectionDate: '2031-12-19',
      inspectorName: 'ALAN BROOK',
      inspectorSignature: 'Alan Brook',
      inspectorPosition: 'Electrician',
      signerUserId: 'u1',
    });
    expect(afterInspector.inspectorDate).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(Object.keys(afterInspector).filter((k) => k.startsWith('reviewer') || k === 'supervisorSignerUserId')).toEqual([]);
    expect(within(inspector).getByText('Signature recorded')).toBeInTheDocument();
    expect(within(inspector).getByText('Signed')).toBeInTheDocument();
    expect(within(reviewer).getByText('Signature pending')).toBeInTheDocument();

    await signAs(reviewer, /Rita Qs/);
    expect(state.report.declaration).toEqual({
      ...afterInspector,
      reviewerName: 'RITA QS',
      reviewerSignature: 'Rita Qs',
      reviewerPosition: 'Qualified Supervisor',
      reviewerDate: afterInspector.inspectorDate,
      supervisorSignerUserId: '',
    });
    expect(foreignSignerPaths(state.report.declaration, {}, 'u1')).toEqual([]);
  });

  it('a typed name stops the block recording its signer; position and the next inspection are stored as typed', async () => {
    const state = setup({inspectorName: 'ALAN BROOK', inspectorSignature: 'Alan Brook', signerUserId: 'u1'});
    const inspector = screen.getByRole('region', {name: 'Inspected and tested by'});
    await userEvent.type(within(inspector).getByLabelText('Name'), 'X');
    expect(state.report.declaration).toMatchObject({inspectorName: 'ALAN BROOKX', inspectorSignature: 'Alan Brook', signerUserId: ''});
    await userEvent.type(within(inspector).getByLabelText('Position'), 'QS');
    expect(state.report.declaration).toMatchObject({inspectorPosition: 'QS'});
  });
});
