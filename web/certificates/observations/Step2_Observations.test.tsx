import 'fake-indexeddb/auto';
import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../base/merge.ts';
import {setOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {bulkDeleteObservations} from '../eicr/bulkDeleteObservations.ts';
import {createDefaultInspectionSchedule} from '../eicr/defaultSchedule.ts';
import {
  collectScheduleObservations,
  withObservationAdded,
  withObservationNotApplicable,
  withObservationsDeleted,
  withObservationUpdated,
  type EicrEditableReport,
} from '../../data/observationEdits.ts';
import {cloneJson} from '../../base/merge.ts';

// The step over a plain in-memory form state that applies the real observation
// edits, so the list, filters, dialog and deletes are exercised end to end.

let formValue: PlainObject = {};
const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn()}));
const detach = vi.fn();
vi.mock('../eicr/ApplicationFormProvider.tsx', () => ({useApplicationForm: () => formValue}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({}), useOptionalSyncClient: () => ({})}));
// As in the app, a query's answer and the router's navigate keep their identity between renders.
const stable = vi.hoisted(() => ({rows: [[], {type: 'complete'}] as const, navigate: () => undefined}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => stable.rows, DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../platform/router.tsx', () => ({useNavigate: () => stable.navigate}));
vi.mock('../../offline/journal.ts', async (original) => ({
  ...(await original<typeof import('../../offline/journal.ts')>()),
  runJournaledMutation: vi.fn(async () => 'acknowledged'),
}));
vi.mock('../../photos/PhotoSyncProvider.tsx', async (original) => ({...(await original<object>()), usePhotoSync: () => ({pendingUploads: []})}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1', role: 'admin'}, apiToken: 'token'})}));
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetch}));
vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));
// The real card, with each of its renders counted.
const cardRenders = vi.hoisted(() => new Map<string, number>());
vi.mock('./ObservationCard.tsx', async (original) => {
  const actual = await original<typeof import('./ObservationCard.tsx')>();
  const {createElement, memo} = await import('react');
  const Counted = memo(function CountedCard(props: Parameters<typeof actual.ObservationCard>[0]) {
    const id = String(props.observation.id);
    cardRenders.set(id, (cardRenders.get(id) ?? 0) + 1);
    return createElement(actual.ObservationCard, props);
  });
  return {...actual, ObservationCard: Counted};
});

const {Step2_Observations} = await import('./Step2_Observations.tsx');

type Obs = {id: string; code: string; locationReference?: string; observationText?: string; linkedItemRef?: string};

function FormHarness({initial}: {initial: EicrEditableReport}) {
  const [report, setReport] = useState(initial);
  const apply = async (change: (r: EicrEditableReport) => object) => {
    let saved = true;
    setReport((r) => {
      try {
        return {...r, ...change(r)};
      } catch {
        saved = false;
        return r;
      }
    });
    return {locallySaved: saved};
  };
  const current = () => report;
  formValue = {
    report,
    isLocked: false,
    experienceMode: 'live',
    hydration: {observationsReady: true},
    saveObservation: async (o: PlainObject) => ({...(await apply((r) => withObservationAdded(r, o))), observationId: o.id}),
    updateObservation: (id: string, changes: PlainObject) => apply((r) => withObservationUpdated(r, id, changes)),
    deleteObservation: (id: string) => apply((r) => withObservationsDeleted(r, [id])),
    detachObservation: async (id: string, changes: PlainObject) => {
      detach(id, changes);
      return {...(await apply((r) => withObservationNotApplicable(r, id, changes))), observationId: id};
    },
    bulkDeleteObservations: (ids: string[]) => bulkDeleteObservations(ids, {currentReport: current, updateReport: (c) => apply(c as never), notify: toasts}),
  };
  return <Step2_Observations />;
}

function reportOf(observations: Obs[], extra: Partial<EicrEditableReport> = {}): EicrEditableReport {
  return {
    id: 'r1',
    part5_summary: {},
    observations: observations.map((o, i) => ({
      linkedItemRef: 'manual',
      observationText: `Observation ${o.id}`,
      ...o,
      itemNo: String(i + 1),
      order: String(i + 1),
    })),
    ...extra,
  };
}

const many = (n: number, at: (i: number) => Partial<Obs> = () => ({})): Obs[] => Array.from({length: n}, (_, i) => ({id: `o${i}`, code: 'C3', ...at(i)}));

const cards = () => [...document.querySelectorAll('[data-observation-id]')].map((e) => e.getAttribute('data-observation-id'));
const filterPanel = () => screen.queryByRole('region', {name: 'Filter observations'});

async function openSelect(name: string): Promise<string[]> {
  fireEvent.keyDown(screen.getByRole('combobox', {name}), {key: 'Enter'});
  const listbox = await screen.findByRole('listbox');
  return within(listbox)
    .getAllByRole('option')
    .map((o) => o.textContent ?? '');
}

async function deleteThroughMenu(itemNo: string) {
  fireEvent.click(screen.getByRole('button', {name: `Actions for observation ${itemNo}`}));
  fireEvent.click(await screen.findByRole('menuitem', {name: 'Delete'}));
  const confirm = await screen.findByRole('alertdialog');
  fireEvent.click(within(confirm).getByRole('button', {name: 'Delete'}));
}

beforeEach(() => {
  setOfflineOwner({userId: 'u1', companyId: 'co1'});
  Object.values(toasts).forEach((f) => f.mockClear());
  detach.mockClear();
});

describe('observation filters', () => {
  it('appear only above 10 observations and give "Kitchen" and "kitchen " one option', async () => {
    const ten = many(10, (i) => ({locationReference: i === 0 ? 'Kitchen' : i === 1 ? 'kitchen ' : 'Hall'}));
    const {unmount} = render(<FormHarness initial={reportOf(ten)} />);
    expect(cards()).toHaveLength(10);
    expect(filterPanel()).toBeNull();
    unmount();

    render(<FormHarness initial={reportOf([...ten, {id: 'o10', code: 'C2'}])} />);
    expect(filterPanel()).not.toBeNull();
    expect(within(filterPanel()!).getByText('11 observations')).toBeInTheDocument();
    expect(await openSelect('Location')).toEqual(['All locations', 'Hall', 'Kitchen', 'No location']);
  });

  it('falls back to "All locations" when the last observation of the chosen location is deleted', async () => {
    const list = many(12, (i) => ({locationReference: i === 5 ? 'Loft' : 'Hall'}));
    render(<FormHarness initial={reportOf(list)} />);
    await openSelect('Location');
    fireEvent.click(screen.getByRole('option', {name: 'Loft'}));
    await waitFor(() => expect(cards()).toEqual(['o5']));
    expect(within(filterPanel()!).getByText('1 of 12 shown')).toBeInTheDocument();

    await deleteThroughMenu('6');
    await waitFor(() => expect(cards()).toHaveLength(11));
    expect(screen.getByRole('combobox', {name: 'Location'})).toHaveTextContent('All locations');
    expect(toasts.success).toHaveBeenCalledWith('Observation deleted');
  });

  it('groups by severity C1, C2, C3, FI, N/A, then unknown codes, and back to the list order', async () => {
    const codes = ['XX', 'FI', 'C3', 'N/A', 'C1', '', 'C2', 'C3', 'AB', 'C1', 'FI'];
    render(<FormHarness initial={reportOf(codes.map((code, i) => ({id: `s${i}`, code})))} />);
    const ungrouped = cards();
    fireEvent.click(screen.getByRole('button', {name: 'Group by severity'}));
    const grouped = cards().map((id) => codes[Number(id!.slice(1))] || 'N/A');
    expect(grouped).toEqual(['C1', 'C1', 'C2', 'C3', 'C3', 'FI', 'FI', 'N/A', 'N/A', 'AB', 'XX']);
    expect(screen.getByRole('button', {name: 'Group by severity'})).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('button', {name: 'Group by severity'}));
    expect(cards()).toEqual(ungrouped);
  });
});

describe('a long list', () => {
  it('regroups by location and by severity without rendering the unchanged cards again', async () => {
    render(<FormHarness initial={reportOf(many(40, (i) => ({code: i % 2 ? 'C2' : 'C3', locationReference: `Room ${i % 4}`})))} />);
    expect(cards()).toHaveLength(40);
    cardRenders.clear();
    fireEvent.click(screen.getByRole('button', {name: 'Group by location'}));
    fireEvent.click(screen.getByRole('button', {name: 'Group by severity'}));
    expect(cards()).toHaveLength(40);
    expect([...cardRenders.values()].reduce((a, b) => a + b, 0)).toBe(0);
  });
});

describe('adding, editing and deleting', () => {
  it('"Add Manually" starts at N/A and the saved observation joins the list with its toast', async () => {
    render(<FormHarness initial={reportOf(many(2))} />);
    fireEvent.click(screen.getByRole('button', {name: 'Add Manually'}));
    const dialog = await screen.findByTestId('observation-dialog');
    expect(within(dialog).getByRole('tab', {name: 'N/A'})).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(within(dialog).getByRole('button', {name: 'Add Observation'}));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('An observation comment is required.');
    fireEvent.change(within(dialog).getByPlaceholderText('Describe the observation...'), {target: {value: 'Cracked socket face'}});
    fireEvent.click(within(dialog).getByRole('tab', {name: 'C2'}));
    fireEvent.click(within(dialog).getByRole('button', {name: 'Add Observation'}));
    await waitFor(() => expect(screen.queryByTestId('observation-dialog')).toBeNull());
    expect(cards()).toHaveLength(3);
    expect(screen.getByText('Cracked socket face').closest('[data-observation-id]')).toHaveAttribute('data-code', 'C2');
    expect(toasts.success).toHaveBeenCalledWith('Observation added.', expect.objectContaining({action: expect.objectContaining({label: 'View observation'})}));
  });

  it('bulk delete removes the selected observations and renumbers the rest', async () => {
    render(<FormHarness initial={reportOf(many(5))} />);
    for (const n of ['1', '3', '4']) fireEvent.click(screen.getByRole('checkbox', {name: `Select observation ${n}`}));
    fireEvent.click(screen.getByRole('button', {name: 'Delete (3)'}));
    const confirm = await screen.findByRole('alertdialog');
    expect(within(confirm).getByText('Delete 3 Observations?')).toBeInTheDocument();
    fireEvent.click(within(confirm).getByRole('button', {name: 'Delete 3 Items'}));
    await waitFor(() => expect(cards()).toEqual(['o1', 'o4']));
    expect(screen.getByText('#2')).toBeInTheDocument();
    expect(toasts.success).toHaveBeenCalledWith('Deleted 3 observation(s)');
  });

  it('setting a schedule-linked observation to N/A asks first; "Keep as Manual Note" keeps its id and leaves the item "OK"', async () => {
    const schedule = cloneJson(createDefaultInspectionSchedule()) as {scheduleOfItemsInspected: Record<string, Record<string, unknown>>};
    schedule.scheduleOfItemsInspected.distributionEquipment_4_0!.rcdsForFaultProtection_4_13 = [{id: 'rcd', outcome: 'C2', comment: 'No RCD'}];
    const linked = collectScheduleObservations(schedule).map((o) => ({...o, reportId: 'r1'}));
    render(<FormHarness initial={{id: 'r1', part5_summary: {}, part9_inspection_schedule: schedule, observations: linked}} />);
    fireEvent.click(screen.getByRole('button', {name: 'Edit observation'}));
    const dialog = await screen.findByTestId('observation-dialog');
    fireEvent.click(within(dialog).getByRole('tab', {name: 'N/A'}));
    fireEvent.click(within(dialog).getByRole('button', {name: 'Update Observation'}));
    const ask = await screen.findByRole('alertdialog');
    expect(ask).toHaveTextContent('Setting this item to N/A will remove it from the Inspection Schedule (Item 4.13).');
    fireEvent.click(within(ask).getByRole('button', {name: 'Keep as Manual Note'}));
    await waitFor(() => expect(detach).toHaveBeenCalledWith('rcd', expect.objectContaining({code: 'N/A', observationText: 'No RCD'})));
    await waitFor(() => expect(screen.queryByTestId('observation-dialog')).toBeNull());
    expect(cards()).toEqual(['rcd']);
    expect(screen.getByText('Ref: manual')).toBeInTheDocument();
    const entries = (formValue.report as {part9_inspection_schedule: typeof schedule}).part9_inspection_schedule.scheduleOfItemsInspected
      .distributionEquipment_4_0!.rcdsForFaultProtection_4_13 as {outcome: string}[];
    expect(entries.map((e) => e.outcome)).toEqual(['OK']);
  });

  it('an anchored Part 8 observation set to N/A does not ask, and its status becomes N/A', async () => {
    const initial = reportOf([{id: 'gas', code: 'C2', linkedItemRef: 'P8 - Bonding: Gas Pipes', observationText: 'No gas bond'}], {
      part8_earthing_arrangements: {protectiveBondingConnections: {gasPipes: 'C2'}},
    });
    render(<FormHarness initial={initial} />);
    fireEvent.click(screen.getByRole('button', {name: 'Edit observation'}));
    const dialog = await screen.findByTestId('observation-dialog');
    fireEvent.click(within(dialog).getByRole('tab', {name: 'N/A'}));
    fireEvent.click(within(dialog).getByRole('button', {name: 'Update Observation'}));
    await waitFor(() => expect(screen.queryByTestId('observation-dialog')).toBeNull());
    expect(screen.queryByText('Remove Link to Schedule?')).toBeNull();
    const report = formValue.report as {part8_earthing_arrangements: {protectiveBondingConnections: {gasPipes: unknown}}};
    expect(report.part8_earthing_arrangements.protectiveBondingConnections.gasPipes).toBe('N/A');
    expect(toasts.success).toHaveBeenCalledWith('Observation updated.');
  });
});
