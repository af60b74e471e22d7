import {cleanup, render, screen} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {VerifyLabelPage, type LabelVerification} from './VerifyLabelPage.tsx';

vi.mock('../platform/router.tsx', () => ({useParams: () => ({labelId: 'sl_test'})}));

function answering(answer: LabelVerification) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(JSON.stringify(answer), {status: 200, headers: {'content-type': 'application/json'}})),
  );
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const base = {valid: true, downloadToken: 't', contractorName: 'Alpha Sparks', contractorLogo: null, contractorPhone: null} as const;

describe('VerifyLabelPage', () => {
  it('shows an unreleased EICR without a verdict and a label without a released report without an address', async () => {
    answering({
      ...base,
      siteAddress: null,
      reports: [{reportId: 'r1', reportType: 'EICR', isLocked: true, isClientAccessUnlocked: false, assessment: null, inspectionDate: null}],
    });
    render(<VerifyLabelPage />);
    await screen.findByText('Not Released');
    expect(screen.queryByText('Valid')).toBeNull();
    expect(screen.queryByText('Satisfactory')).toBeNull();
    expect(screen.queryByText('Installation Address')).toBeNull();
  });

  it('shows a released EICR with its assessment and the installation address', async () => {
    answering({
      ...base,
      siteAddress: '1 First St',
      reports: [{reportId: 'r1', reportType: 'EICR', isLocked: true, isClientAccessUnlocked: true, assessment: 'Satisfactory', inspectionDate: '2026-03-05'}],
    });
    render(<VerifyLabelPage />);
    await screen.findByText('Satisfactory');
    expect(screen.getByText('Installation Address')).toBeTruthy();
    expect(screen.getByText('1 First St')).toBeTruthy();
  });
});
