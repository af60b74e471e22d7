import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {SIGNATURE_SAVE_FAILED, useCertificateSigning} from './useCertificateSigning.tsx';
import type {SigningEquipment} from '../../instruments/useTestingEquipment.tsx';

const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));

const notReady: SigningEquipment = {ready: false, defaults: [], equipment: [], companyId: 'co1', equipmentReady: false, defaultsReady: false};
const ready: SigningEquipment = {
  ready: true,
  equipmentReady: true,
  defaultsReady: true,
  companyId: 'co1',
  equipment: [{id: 'i1', companyId: 'co1', instrumentType: 'RCD Tester', make: 'Megger', model: 'X1', serialNumber: 'RCD-9'}],
  defaults: [{id: 'd1', companyId: 'co1', userId: 'u1', instrumentId: 'i1', instrumentType: 'RCD Tester'}],
};
let sign: ReturnType<typeof useCertificateSigning>['sign'];

function Host({
  report,
  save,
  equipment = notReady,
  readOnly = false,
}: {
  report: Record<string, unknown>;
  save: (c: Record<string, unknown>) => unknown;
  equipment?: SigningEquipment;
  readOnly?: boolean;
}) {
  const signing = useCertificateSigning(report, readOnly, save, equipment);
  sign = signing.sign;
  return <>{signing.dialog}</>;
}

const ann = {id: 'u1', name: 'ANN'};
beforeEach(() => Object.values(toast).forEach((fn) => fn.mockClear()));

describe('useCertificateSigning', () => {
  it('signs an empty block at once', async () => {
    const save = vi.fn(async () => ({locallySaved: true}));
    render(<Host report={{}} save={save} />);
    await act(async () => sign(ann, '2026-12-01', 'part4_details.review'));
    expect(save).toHaveBeenCalledWith({
      'part4_details.review.reviewerName': 'ANN',
      'part4_details.review.reviewerSignature': 'ANN',
      'part4_details.review.date': '2026-12-01',
      'part4_details.review.signerUserId': '',
    });
    expect(toast.success).toHaveBeenCalledWith('Signature updated.');
  });

  it('asks before replacing, and keeps asking with the error when the save fails', async () => {
    const save = vi.fn(async () => ({locallySaved: false}));
    render(<Host report={{part4_details: {review: {reviewerName: 'BOB'}}}} save={save} />);
    await act(async () => sign({...ann, role: 'qs'}, '2026-12-01'));
    expect(save).not.toHaveBeenCalled();
    expect(screen.getByText('Replace certificate signatures?')).toBeInTheDocument();
    expect(screen.getByText(/and sign all four blocks with ANN dated 01\/12\/2026/)).toBeInTheDocument();
    expect(screen.getByText('Report review')).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole('button', {name: 'Replace signatures'})));
    expect(save).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('alert')).toHaveTextContent(SIGNATURE_SAVE_FAILED);
  });

  it("brings the tester's default instruments into empty slots", async () => {
    const save = vi.fn(async () => ({locallySaved: true}));
    render(<Host report={{}} save={save} equipment={ready} />);
    await act(async () => sign(ann, '2026-12-01', 'part11b_test_summary.testedBy'));
    expect((save.mock.calls[0] as unknown[])[0]).toMatchObject({
      'part11b_test_summary.testInstruments.rcdSN': 'RCD-9',
      'part11b_test_summary.testedBy.userId': 'u1',
    });
    expect(toast.success).toHaveBeenCalledWith('Signed. 1 instrument added from tester defaults.');
  });

  it('does nothing while read-only', async () => {
    const save = vi.fn();
    render(<Host report={{}} save={save} readOnly />);
    await act(async () => sign(ann, '2026-12-01'));
    expect(save).not.toHaveBeenCalled();
  });
});
