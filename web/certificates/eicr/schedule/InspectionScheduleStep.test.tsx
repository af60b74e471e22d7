import '../../../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../../base/merge.ts';

vi.mock('../../persistence/useReportPersistence.tsx', () => import('../testing/formFakes.tsx'));
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role: 'admin', name: 'Ada'}})}));
vi.mock('../../../platform/networkState.ts', () => ({useIsSyncSafe: () => true}));
vi.mock('../../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [[], {type: 'complete'}], DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../../sync/requestReportSave.ts', () => ({requestReportSave: vi.fn()}));
vi.mock('../../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
const toasts = {success: vi.fn(), error: vi.fn(), info: vi.fn(), dismiss: vi.fn(), loading: vi.fn(() => 'loading-1')};
vi.mock('../../../ui/toast.tsx', () => ({toast: toasts}));
vi.mock('../../../instruments/useTestingEquipment.tsx', async (original) => ({
  ...(await original<object>()),
  useTestingEquipment: () => ({ready: false, equipment: [], defaults: []}),
}));

const {ApplicationFormProvider, EICRContextAdapter} = await import('../ApplicationFormProvider.tsx');
const {ObservationDialogProvider} = await import('../observationDialogSlot.tsx');
const {Step4_Schedule} = await import('./InspectionScheduleStep.tsx');
const {StubDialog, lastSaved, opened, resetFakes, saves} = await import('../testing/formFakes.tsx');
const {createDefaultInspectionSchedule} = await import('../defaultSchedule.ts');
const {copyPart9, getEntriesAt} = await import('../scheduleEdits.ts');

const ITEM_4_13 = 'distributionEquipment_4_0.rcdsForFaultProtection_4_13';
const ITEM_1_2 = 'intakeEquipment_1_0.consumerIsolatorPresent_1_2';

function reportWith(entries413?: unknown[], extra: PlainObject = {}) {
  const part9 = copyPart9({part9_inspection_schedule: createDefaultInspectionSchedule()});
  if (entries413) (part9.scheduleOfItemsInspected.distributionEquipment_4_0 as PlainObject).rcdsForFaultProtection_4_13 = entries413;
  return {
    id: 'r1',
    clientId: 'c1',
    siteAddress: '1 High St',
    certificateRevision: 'AM4',
    lockReferenceNumber: null,
    boards: [],
    part5_summary: {},
    observations: [],
    part9_inspection_schedule: part9,
    ...extra,
  };
}

function renderStep(report: PlainObject) {
  render(
    <ApplicationFormProvider reportId="r1" initialReport={report as never}>
      <EICRContextAdapter>
        <ObservationDialogProvider dialog={StubDialog}>
          <Step4_Schedule />
        </ObservationDialogProvider>
      </EICRContextAdapter>
    </ApplicationFormProvider>,
  );
}

const savedEntries = (path: string) => getEntriesAt((lastSaved().part9_inspection_schedule as PlainObject).scheduleOfItemsInspected, path) as PlainObject[];
const row413 = () => document.querySelector('[data-schedule-item="4.13"]') as HTMLElement;
const innerHeight = window.innerHeight;

beforeEach(() => {
  resetFakes();
  Object.values(toasts).forEach((f) => f.mockClear());
  // Tall enough for sections 1 to 4 to be rendered (sections 1 to 3 in view, 4 as the overscan).
  Object.defineProperty(window, 'innerHeight', {configurable: true, value: 1_200});
});
afterEach(() => Object.defineProperty(window, 'innerHeight', {configurable: true, value: innerHeight}));

// Rows are many and userEvent is slow on a loaded machine.
describe('schedule of inspections step', {timeout: 30_000}, () => {
  it('a C2 from the "+" menu becomes an entry and an observation with the id the dialog saves', async () => {
    renderStep(reportWith());
    await userEvent.click(within(row413()).getByRole('button', {name: 'Add status or observation'}));
    await userEvent.click(await screen.findByRole('menuitem', {name: 'C2 - Potentially Dangerous'}));
    expect(opened.at(-1)!.observation).toMatchObject({code: 'C2', linkedItemRef: '4.13', observationText: ''});
    const submitted = opened.at(-1)!.onSubmit({id: 'dialog-id', observationText: ' No RCD ', code: 'C2', locationReference: '', photos: ['local:p1']});
    await expect(submitted).resolves.toEqual({locallySaved: true, observationId: 'dialog-id'});
    expect(savedEntries(ITEM_4_13)).toEqual([{id: 'dialog-id', outcome: 'C2', comment: 'No RCD', photos: ['local:p1']}]);
    expect(lastSaved().observations).toEqual([
      expect.objectContaining({id: 'dialog-id', linkedItemRef: '4.13', code: 'C2', photos: ['local:p1'], itemNo: '1'}),
    ]);
    expect(saves.at(-1)!.metadata).toMatchObject({saveObservationDraft: true});
  });

  it('the only SAT badge explains the "+" button and changes nothing; an N/A badge goes back to one OK entry', async () => {
    renderStep(reportWith([{id: 'na', outcome: 'NA'}]));
    await userEvent.click(within(document.querySelector('[data-schedule-item="1.2"]') as HTMLElement).getByRole('button', {name: 'Modify status OK'}));
    expect(toasts.info).toHaveBeenCalledWith('Use the + button to set a different status');
    expect(saves).toHaveLength(0);
    expect(within(row413()).getByRole('button', {name: 'Set as Satisfactory'})).toBeVisible();
    await userEvent.click(within(row413()).getByRole('button', {name: 'Modify status NA'}));
    await vi.waitFor(() => expect(saves).toHaveLength(1));
    expect(savedEntries(ITEM_4_13)).toEqual([{id: expect.any(String), outcome: 'OK'}]);
  });

  it('N/A on an item holding [LIM, C2] asks to delete 1 observation and, confirmed, leaves [NA]', async () => {
    const observation = {id: 'c2', code: 'C2', linkedItemRef: '4.13', observationText: 'x', photos: [], itemNo: '1', order: '1'};
    renderStep(
      reportWith(
        [
          {id: 'lim', outcome: 'LIM'},
          {id: 'c2', outcome: 'C2', comment: 'x'},
        ],
        {observations: [observation]},
      ),
    );
    await userEvent.click(within(row413()).getByRole('button', {name: 'Set as Not Applicable'}));
    expect(await screen.findByText('Changing this status will delete this observation. This action cannot be undone.')).toBeVisible();
    await userEvent.click(screen.getByRole('button', {name: 'Confirm Change'}));
    await vi.waitFor(() => expect(saves).toHaveLength(1));
    expect(savedEntries(ITEM_4_13)).toEqual([{id: expect.any(String), outcome: 'NA'}]);
    expect(lastSaved().observations).toEqual([]);
    expect(saves[0]!.metadata).toMatchObject({deletedObservationIds: ['c2']});
  });

  it('"Mark all N/A" keeps an item holding [LIM, C2] and reports the section', async () => {
    renderStep(
      reportWith(
        [
          {id: 'lim', outcome: 'LIM'},
          {id: 'c2', outcome: 'C2'},
        ],
        {observations: [{id: 'c2', code: 'C2', linkedItemRef: '4.13'}]},
      ),
    );
    const section = screen.getByRole('region', {name: /4\.0 Distribution equipment/});
    await userEvent.click(within(section).getByRole('button', {name: /Bulk Fill Section/}));
    await userEvent.click(await screen.findByRole('menuitem', {name: 'Mark all N/A'}));
    await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Section 4.0 set to N/A', {id: 'loading-1'}));
    expect(savedEntries(ITEM_4_13)).toEqual([
      {id: 'lim', outcome: 'LIM'},
      {id: 'c2', outcome: 'C2'},
    ]);
    expect(savedEntries('distributionEquipment_4_0.securityOfFixing_4_2')).toEqual([{id: expect.any(String), outcome: 'NA'}]);
    expect(savedEntries(ITEM_1_2)).toEqual(getEntriesAt(createDefaultInspectionSchedule().scheduleOfItemsInspected, ITEM_1_2));
  });

  it.each([
    ['TT', 'OK', {tt: true}],
    ['TN-C-S', 'NA', {tncsPme: true}],
  ])('"Domestic" on a %s report sets 4.13 to %s', async (_name, outcome, systemTypeAndEarthing) => {
    renderStep(reportWith(undefined, {part7_supply_earthing: {systemTypeAndEarthing}}));
    await userEvent.click(screen.getByRole('button', {name: 'Domestic'}));
    await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Domestic preset applied'));
    expect(savedEntries(ITEM_4_13)).toEqual([{id: expect.any(String), outcome}]);
  });

  it('an edited entry given another code asks first; cancelling answers not saved and keeps the C2', async () => {
    renderStep(
      reportWith([{id: 'c2', outcome: 'C2', comment: 'x'}], {observations: [{id: 'c2', code: 'C2', linkedItemRef: '4.13', photos: ['https://h/p.jpg']}]}),
    );
    await userEvent.click(within(row413()).getByRole('button', {name: 'Modify status C2'}));
    expect(opened.at(-1)).toMatchObject({isEditing: true, observation: {id: 'c2', code: 'C2', photos: ['https://h/p.jpg'], observationText: 'x'}});
    const submitted = opened.at(-1)!.onSubmit({id: 'c2', observationText: 'x', code: 'C1'});
    await userEvent.click(await screen.findByRole('button', {name: 'Cancel'}));
    await expect(submitted).resolves.toEqual({locallySaved: false});
    expect(saves).toHaveLength(0);
  });

  it('renders only the sections near the view', () => {
    Object.defineProperty(window, 'innerHeight', {configurable: true, value: 700});
    renderStep(reportWith());
    const rendered = [...document.querySelectorAll('[data-virtual-section]')].map((e) => e.getAttribute('data-virtual-section'));
    expect(rendered).toEqual(['intakeEquipment', 'parallelSwitchedSources']);
    expect(document.querySelector('[data-virtual-schedule]')).toHaveStyle({position: 'relative'});
  });

  it('a locked report disables badges, quick buttons, menus and presets', () => {
    renderStep(reportWith(undefined, {lockReferenceNumber: 'L-1'}));
    expect(within(row413()).getByRole('button', {name: 'Modify status OK'})).toBeDisabled();
    expect(within(row413()).getByRole('button', {name: 'Set as Limitation'})).toBeDisabled();
    expect(within(row413()).getByRole('button', {name: 'Add status or observation'})).toBeDisabled();
    expect(screen.getByRole('button', {name: 'Domestic'})).toBeDisabled();
  });
});
