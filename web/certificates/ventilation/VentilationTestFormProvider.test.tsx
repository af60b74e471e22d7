import '../../ui/test-setup.ts';
import {act, render, renderHook} from '@testing-library/react';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {VentilationTestReport} from './ventilationRecord.ts';

// The provider's row clean-up on opening, over a stand-in for the shared
// persistence core: once per record key, saved only when the record has an id,
// never for office staff or a locked record, and never as a user's edit.
const triggerSave = vi.fn(async () => ({locallySaved: true}));
const updateReport = vi.fn();
let role = 'employee';
let setOuter: (r: VentilationTestReport) => void = () => undefined;

vi.mock('../shell/createCertificateForm.tsx', () => ({
  useCertificateFormCore: ({initialReport}: {initialReport: VentilationTestReport}) => {
    const [report, setReport] = useState(initialReport);
    setOuter = setReport;
    return {
      report,
      role,
      updateReport,
      prepareForLock: async () => undefined,
      readOnly: false,
      allUsers: [],
      allClients: [],
      kanbanColumns: [],
      persistence: {
        applyAuthoritativeFields: () => undefined,
        syncStatus: 'saved',
        triggerSave,
        reconcileServerState: (next: VentilationTestReport) => {
          setReport(next);
          return next;
        },
      },
    };
  },
}));

const {VentilationTestFormProvider, useVentilationTestForm} = await import('./VentilationTestFormProvider.tsx');

const record = (extra: Partial<VentilationTestReport> = {}): VentilationTestReport => ({
  id: 'r1',
  creatorId: 'u',
  clientId: 'c',
  companyId: 'co',
  part2_system_details: {intermittentFans: [{id: 'a', reference: 'K'}, {id: 'b'}, {id: 'c', model: ' '}]},
  ...extra,
});

let seen: VentilationTestReport | null = null;
function Reader() {
  seen = useVentilationTestForm().report;
  return null;
}
const open = (initial: VentilationTestReport) =>
  render(
    <VentilationTestFormProvider reportId={initial.id || null} initialReport={initial}>
      <Reader />
    </VentilationTestFormProvider>,
  );
const fans = () => (seen?.part2_system_details?.intermittentFans as Array<{id: string}>).map((r) => r.id);

beforeEach(() => {
  triggerSave.mockClear();
  updateReport.mockClear();
  role = 'employee';
  seen = null;
});

describe('row clean-up on opening', () => {
  it('trims trailing empty rows once and saves the shorter record, not as an edit', () => {
    open(record());
    expect(fans()).toEqual(['a']);
    expect(triggerSave).toHaveBeenCalledTimes(1);
    expect((triggerSave.mock.calls[0] as unknown[])[0]).toBe(seen);
    expect(updateReport).not.toHaveBeenCalled();
    // Rows emptied later while editing stay until the record is opened again.
    act(() => setOuter(record()));
    expect(fans()).toEqual(['a', 'b', 'c']);
    expect(triggerSave).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['office staff', 'office_staff', record()],
    ['a locked record', 'admin', record({lockReferenceNumber: 'L-1'})],
  ])('leaves the rows of %s untouched', (_name, who, initial) => {
    role = who;
    open(initial);
    expect(fans()).toEqual(['a', 'b', 'c']);
    expect(triggerSave).not.toHaveBeenCalled();
  });

  it('a new record is trimmed without a save, then once more under its id after its first save', () => {
    open(record({id: ''}));
    expect(fans()).toEqual(['a']);
    expect(triggerSave).not.toHaveBeenCalled();
    act(() => setOuter(record({id: 'r9'})));
    expect(fans()).toEqual(['a']);
    expect(triggerSave).toHaveBeenCalledTimes(1);
    act(() => setOuter(record({id: 'r9'})));
    expect(fans()).toEqual(['a', 'b', 'c']);
    expect(triggerSave).toHaveBeenCalledTimes(1);
  });
});

it('the hook names itself and its provider outside one', () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  expect(() => renderHook(() => useVentilationTestForm())).toThrow('useVentilationTestForm must be used within VentilationTestFormProvider');
});
