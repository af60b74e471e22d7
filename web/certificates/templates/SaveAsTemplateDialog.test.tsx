import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';

const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role: 'office_staff'}})}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
const saveReportTemplate = vi.fn();
vi.mock('../core/templateWrites.ts', () => ({saveReportTemplate: (...a: unknown[]) => saveReportTemplate(...a)}));

const {SaveAsTemplateDialog} = await import('./SaveAsTemplateDialog.tsx');
const report = {id: 'r1', siteAddress: '12 Mill Lane', part3_details: {overallAssessment: 'Unsatisfactory', premisesDescription: {}}};

beforeEach(() => {
  saveReportTemplate.mockReset();
  Object.values(toast).forEach((fn) => fn.mockClear());
});

describe('SaveAsTemplateDialog', () => {
  it('saves under the trimmed name with the inferred tags, leaving out "none", then starts empty', async () => {
    saveReportTemplate.mockResolvedValue({});
    const onOpenChange = vi.fn();
    const {rerender} = render(<SaveAsTemplateDialog isOpen onOpenChange={onOpenChange} reportData={report} reportType="EICR" defaultName="12 Mill Lane" />);
    expect(screen.getByText(/Save this EICR report as a reusable template/)).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Template Name *'), {target: {value: '  Terrace EICR  '}});
    await act(async () => fireEvent.click(screen.getByRole('button', {name: 'Save Template'})));
    expect(saveReportTemplate).toHaveBeenCalledWith(
      {},
      report,
      'EICR',
      {name: 'Terrace EICR', reportType: 'EICR', buildingType: null, outcomeType: 'unsatisfactory', workType: null},
      {id: 'u1', companyId: 'co1'},
    );
    expect(toast.success).toHaveBeenCalledWith('Template saved successfully');
    expect(onOpenChange).toHaveBeenCalledWith(false);
    rerender(<SaveAsTemplateDialog isOpen onOpenChange={onOpenChange} reportData={report} reportType="EICR" defaultName="12 Mill Lane" />);
    expect(screen.getByLabelText('Template Name *')).toHaveValue('');
  });

  it('keeps the dialog and its input when the journal refuses, and refuses a blank name', async () => {
    saveReportTemplate.mockRejectedValue(new Error('quota'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onOpenChange = vi.fn();
    render(<SaveAsTemplateDialog isOpen onOpenChange={onOpenChange} reportData={report} reportType="EICR" defaultName="12 Mill Lane" />);
    await act(async () => fireEvent.click(screen.getByRole('button', {name: 'Save Template'})));
    expect(toast.error).toHaveBeenCalledWith('Failed to save template');
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Template Name *')).toHaveValue('12 Mill Lane');
    fireEvent.change(screen.getByLabelText('Template Name *'), {target: {value: '   '}});
    expect(screen.getByRole('button', {name: 'Save Template'})).toBeDisabled();
  });
});
