import '../../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import {useState} from 'react';
import {describe, expect, it, vi} from 'vitest';
import {applyReportPatch} from '../../domain/reportPatch.ts';
import {CompleteBeforeLockingDialog, OFFLINE_LOCK_NOTE} from './CompleteBeforeLockingDialog.tsx';

vi.mock('../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn()}}));

// Everything but the next inspection date and the test instruments is in place.
const report = {
  id: 'r1',
  certificateRevision: 'AM4',
  part2_details: {inspectionDates: '2026-12-01'},
  part3_details: {overallAssessment: 'Satisfactory'},
  part4_details: {
    declaration: {inspectorName: 'ANN', inspectorSignature: 'Ann', date: '2026-12-01'},
    review: {reviewerName: 'B', reviewerSignature: 'B', date: '2026-12-01'},
  },
  part7_supply_earthing: {systemTypeAndEarthing: {tns: true}, liveConductors: {ac_1ph_2w: true}},
  part8_earthing_arrangements: {meansOfEarthing: {distributorFacility: true}, protectiveBondingConnections: {waterPipes: 'C2'}},
  part9_inspection_schedule: {scheduleOfItemsInspected: {scheduleSignatory: {name: 'A', signature: 'A', date: '2026-12-01'}}},
  part11b_test_summary: {testedBy: {name: 'A', signature: 'A', date: '2026-12-01'}},
};
const equipment = {ready: false, defaults: [], equipment: [], companyId: 'co1', equipmentReady: false, defaultsReady: false};

function Host({onLock, online = true, printAfterLock = false}: {onLock: (ids: string[]) => void; online?: boolean; printAfterLock?: boolean}) {
  const [current, setCurrent] = useState<Record<string, unknown>>(report);
  return (
    <CompleteBeforeLockingDialog
      report={current}
      onChange={(changes) => setCurrent((r) => applyReportPatch(r, changes))}
      onClose={() => {}}
      onLock={onLock}
      onOpenPart={() => {}}
      users={[]}
      instruments={[]}
      equipmentDefaults={equipment}
      busy={false}
      online={online}
      canEdit
      printAfterLock={printAfterLock}
    />
  );
}

describe('CompleteBeforeLockingDialog', () => {
  it('lists the missing details, keeps a completed one listed, and counts it', () => {
    render(<Host onLock={() => {}} />);
    expect(screen.getByRole('status')).toHaveTextContent('2 items need attention');
    expect(screen.getByText('0 of 2 completed')).toBeInTheDocument();
    expect(screen.getByText('Part 4 · Needs attention')).toBeInTheDocument();
    // The first failing detail is open; a coded bonding entry counts and is not listed.
    expect(screen.queryByText('Bonding connection status')).toBeNull();
    fireEvent.change(screen.getByLabelText('Next inspection date'), {target: {value: '01/12/2031'}});
    fireEvent.blur(screen.getByLabelText('Next inspection date'));
    expect(screen.getByText('1 of 2 completed')).toBeInTheDocument();
    expect(screen.getByText('Part 4 · Completed')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('1 item needs attention');
    expect(screen.getByRole('button', {name: 'Lock certificate'})).toBeDisabled();
  });

  it('skipping every failing detail enables the lock and hands over exactly the skipped ids', () => {
    const onLock = vi.fn();
    render(<Host onLock={onLock} printAfterLock />);
    fireEvent.click(screen.getByRole('button', {name: 'Skip'}));
    // The next failing detail opens by itself.
    fireEvent.click(screen.getByRole('button', {name: 'Skip'}));
    expect(screen.getByRole('status')).toHaveTextContent('Review finished with skipped items');
    expect(screen.getByText(/Skipped details will be checked the next time you run validation\./)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: 'Lock & Print'}));
    expect(onLock).toHaveBeenCalledWith(['nextDate', 'instruments']);
  });

  it('offline, says so and keeps the lock off', () => {
    render(<Host onLock={() => {}} online={false} />);
    for (const _ of [0, 1]) fireEvent.click(screen.getAllByRole('button', {name: 'Skip'})[0]!);
    expect(screen.getByRole('alert')).toHaveTextContent(OFFLINE_LOCK_NOTE);
    expect(screen.getByRole('button', {name: 'Lock certificate'})).toBeDisabled();
  });

  it('a coded group option shows what is recorded and stays as it is; ticking stores true, unticking N/A', () => {
    const changes: unknown[] = [];
    function Coded() {
      const [current, setCurrent] = useState<Record<string, unknown>>({
        ...report,
        part4_details: {...report.part4_details, recommendation: {nextInspectionDate: '2031-12-01'}},
        nextInspectionDate: '2031-12-01',
        part11b_test_summary: {...report.part11b_test_summary, testInstruments: {rcdSN: 'R1'}},
        part8_earthing_arrangements: {...report.part8_earthing_arrangements, meansOfEarthing: {distributorFacility: 'LIM'}},
      });
      return (
        <CompleteBeforeLockingDialog
          report={current}
          onChange={(c) => {
            changes.push(c);
            setCurrent((r) => applyReportPatch(r, c));
          }}
          onClose={() => {}}
          onLock={() => {}}
          onOpenPart={() => {}}
          users={[]}
          instruments={[]}
          equipmentDefaults={equipment}
          busy={false}
          online
          canEdit
        />
      );
    }
    render(<Coded />);
    expect(screen.getByText('Recorded: LIM')).toBeInTheDocument();
    expect(screen.getByLabelText('Distributor facility')).toBeDisabled();
    fireEvent.click(screen.getByLabelText('Installation earth electrode'));
    fireEvent.click(screen.getByLabelText('Installation earth electrode'));
    expect(changes).toEqual([
      {'part8_earthing_arrangements.meansOfEarthing.installationEarthElectrode': true},
      {'part8_earthing_arrangements.meansOfEarthing.installationEarthElectrode': 'N/A'},
    ]);
    expect(screen.getByText('Part 8 · Needs attention')).toBeInTheDocument();
  });
});
