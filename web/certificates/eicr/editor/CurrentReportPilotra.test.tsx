import '../../../ui/test-setup.ts';
import {act, render} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {createValueStore, useStoreSelector} from '../../kit/reportStore.ts';

// The form as a plain store, Pilotra as what it is handed: renders are counted, and the
// proposal source is kept to read the report a proposal would check.
type Form = {report: Record<string, unknown>; reportId: string; syncStatus: string; isLocked: boolean; activeBoardId: string | null};
const form = vi.hoisted(() => ({store: null as unknown as ReturnType<typeof createValueStore<Form>>}));
vi.mock('../ApplicationFormProvider.tsx', () => ({
  useApplicationReportStore: () => ({get: () => form.store.get().report, subscribe: form.store.subscribe}),
  useApplicationFormSelector: (select: (f: Form) => unknown) => useStoreSelector(form.store, select),
  useApplicationFormActions: () => ({updateReport: vi.fn(), bulkDeleteObservations: vi.fn(), detachObservation: vi.fn()}),
}));
const seen = vi.hoisted(() => ({renders: [] as Record<string, unknown>[], source: null as null | {report: unknown}}));
vi.mock('../../../ai/intake/CertificatePilotra.tsx', () => ({
  CertificatePilotra: (props: Record<string, unknown>) => {
    seen.renders.push(props);
    return null;
  },
}));
vi.mock('../../frame/useIntakeProposals.ts', () => ({
  useIntakeProposals: (source: {report: unknown}) => {
    seen.source = source;
    return {apply: vi.fn(), kinds: []};
  },
}));
const {default: CurrentReportPilotra} = await import('./CurrentReportPilotra.tsx');

const edit = (change: (report: Record<string, unknown>) => Record<string, unknown>) =>
  act(() => {
    const current = form.store.get();
    form.store.set({...current, report: change(current.report)});
    form.store.notify();
  });

describe('CurrentReportPilotra', () => {
  it('re-renders for what Pilotra shows, not for typing elsewhere, and proposals read the whole report as it stands', () => {
    const boards = [{id: 'b1', designation: 'DB-1', circuits: []}];
    form.store = createValueStore<Form>({
      report: {id: 'r1', clientId: 'c1', siteAddress: '1 Road', certificateRevision: 'AM4', boards, part3_details: {generalCondition: 'Fair'}},
      reportId: 'r1',
      syncStatus: 'saved',
      isLocked: false,
      activeBoardId: null,
    });
    render(<CurrentReportPilotra />);
    expect(seen.renders).toHaveLength(1);
    expect(seen.renders[0]!.report).toMatchObject({id: 'r1', boards});

    edit((report) => ({...report, part3_details: {generalCondition: 'Fairx'}}));
    expect(seen.renders).toHaveLength(1);
    // A proposal that runs now checks the report with that edit, not the part Pilotra shows.
    expect(seen.source!.report).toMatchObject({part3_details: {generalCondition: 'Fairx'}, boards});

    const more = [...boards, {id: 'b2', designation: 'DB-2', circuits: []}];
    edit((report) => ({...report, boards: more}));
    expect(seen.renders).toHaveLength(2);
    expect(seen.renders[1]!.report).toMatchObject({boards: more});

    act(() => {
      form.store.set({...form.store.get(), syncStatus: 'writing'});
      form.store.notify();
    });
    expect(seen.renders.at(-1)!.syncStatus).toBe('writing');
  });
});
