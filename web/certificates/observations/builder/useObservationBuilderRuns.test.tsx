import '../../../ui/test-setup.ts';
import {act, renderHook} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../../base/merge.ts';

// The offline conversion against a report held here: each updater is applied
// as the form would, and the first save can be made to report that it did
// not reach the device although the form already took the change.
const form = vi.hoisted(() => ({
  report: {} as PlainObject,
  unsavedOnce: false,
  calls: [] as PlainObject[],
}));
vi.mock('../../eicr/ApplicationFormProvider.tsx', () => ({
  useApplicationForm: () => ({
    report: form.report,
    isLocked: false,
    experienceMode: 'live',
    updateReport: async (changes: PlainObject | ((r: PlainObject) => PlainObject), metadata?: PlainObject) => {
      const patch = typeof changes === 'function' ? changes(form.report) : changes;
      form.report = {...form.report, ...patch};
      form.calls.push({patch, ...(metadata ? {metadata} : {})});
      if (form.unsavedOnce) {
        form.unsavedOnce = false;
        return {locallySaved: false};
      }
      return {locallySaved: true};
    },
  }),
}));
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Sam Spark'}})}));
vi.mock('../../../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => vi.fn()}));
vi.mock('../../../onboarding/trainingSession.tsx', () => ({useTrainingSession: () => null}));
vi.mock('../../../ui/toast.tsx', () => ({toast: {success: vi.fn(), error: vi.fn(), message: vi.fn(), loading: vi.fn()}}));

const {useObservationBuilderRuns} = await import('./useObservationBuilderRuns.tsx');
const {createBuilderNote, serializeBuilderDraft} = await import('../../../ai/builderDraft.ts');

const hooks = {markNew: vi.fn(), requestScrollTo: vi.fn(), clearFilters: vi.fn(), closeBuilder: vi.fn()};

beforeEach(() => {
  form.unsavedOnce = false;
  form.calls = [];
  vi.clearAllMocks();
});

describe('offline conversion', () => {
  it('after a save that did not reach the device, puts the notes back, and the retry writes the same ids once', async () => {
    const notes = [{...createBuilderNote('Bathroom fan isolator missing'), outcome: 'C3' as const}, createBuilderNote('Check loft junction box')];
    const draft = serializeBuilderDraft(notes, true);
    form.report = {id: 'r1', observations: [], ai_observation_draft: draft, ai_input_history: []};
    const {result} = renderHook(() => useObservationBuilderRuns(hooks));

    form.unsavedOnce = true;
    await act(async () => {
      await expect(result.current.convertNotesOffline('ignored', notes)).rejects.toThrow(
        'The observations could not be saved. Your notes are kept; please retry.',
      );
    });
    const first = (form.report.observations as {id: string}[]).map((o) => o.id);
    expect(first).toEqual(notes.map((n) => n.id));
    expect(form.report.ai_observation_draft).toBe(draft);
    expect(hooks.closeBuilder).not.toHaveBeenCalled();
    const historyId = (form.report.ai_input_history as {id: string}[])[0]!.id;

    await act(async () => {
      await result.current.convertNotesOffline('ignored', notes);
    });
    const observations = form.report.observations as {id: string; code: string; itemNo: string}[];
    expect(observations.map((o) => [o.id, o.code, o.itemNo])).toEqual([
      [notes[0]!.id, 'C3', '1'],
      [notes[1]!.id, 'N/A', '2'],
    ]);
    expect((form.report.ai_input_history as {id: string}[]).map((h) => h.id)).toEqual([historyId]);
    expect(form.report.ai_observation_draft).toBeNull();
    expect(hooks.closeBuilder).toHaveBeenCalledTimes(1);
  });

  it('refuses notes that another window changed, and changes nothing', async () => {
    const notes = [createBuilderNote('Check loft junction box')];
    form.report = {id: 'r1', observations: [], ai_observation_draft: 'Check loft junction box\nGarage socket no RCD', ai_input_history: []};
    const {result} = renderHook(() => useObservationBuilderRuns(hooks));
    await act(async () => {
      await expect(result.current.convertNotesOffline('ignored', notes)).rejects.toThrow('The Builder draft changed. Review the latest notes.');
    });
    expect(form.report).toMatchObject({observations: [], ai_observation_draft: 'Check loft junction box\nGarage socket no RCD', ai_input_history: []});
  });
});
