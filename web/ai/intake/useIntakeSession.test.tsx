import {act, renderHook, waitFor} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {IntakeJob} from './schemas.ts';
import type {IntakeJobs} from './useIntakeJobs.ts';
import {useIntakeSession, VOICE_DROPPED} from './useIntakeSession.ts';

const recorder = vi.hoisted(() => ({onRecorded: (_file: File) => {}}));
vi.mock('../useIntakeMicrophone.tsx', () => ({
  useIntakeMicrophone: (onRecorded: (file: File) => void) => {
    recorder.onRecorded = onRecorded;
    return {recording: false, requestingMic: false, stream: null, start: vi.fn(), stop: vi.fn(), cancel: vi.fn()};
  },
}));

const record = (id: string, state: IntakeJob['state'], patch: Partial<IntakeJob> = {}): IntakeJob => ({
  id,
  reportId: 'r1',
  state,
  inputName: id,
  progress: {stage: 'extracting', message: ''},
  result: null,
  feedback: null,
  error: null,
  createdAt: '2026-01-01T10:00:00.000Z',
  updatedAt: '2026-01-01T10:00:00.000Z',
  ...patch,
});

function fakeJobs(): IntakeJobs & {sent: FormData[]} {
  const sent: FormData[] = [];
  return {
    sent,
    job: null,
    submitting: false,
    stopping: false,
    error: '',
    progressEvents: [],
    start: vi.fn(async (form: FormData) => {
      sent.push(form);
      return record(`j${sent.length}`, 'running');
    }),
    waitForCompletion: vi.fn(async (job: IntakeJob) => record(job.id, 'completed')),
    cancel: vi.fn(),
  };
}

const context = {activeBoardId: null, boards: []};
const pdf = (name: string, size = 4) => new File([new Uint8Array(size)], name, {type: 'application/pdf'});

let jobs: ReturnType<typeof fakeJobs>;
beforeEach(() => {
  jobs = fakeJobs();
});

describe('useIntakeSession', () => {
  it('sends a batch in order, waiting for every file but the last, which runs on in the background', async () => {
    const {result} = renderHook(() => useIntakeSession(vi.fn(), context, jobs));
    await act(() => result.current.run([pdf('a.pdf'), pdf('b.pdf'), pdf('c.pdf')]));
    expect(jobs.sent.map((form) => (form.get('file') as File).name)).toEqual(['a.pdf', 'b.pdf', 'c.pdf']);
    expect(vi.mocked(jobs.waitForCompletion).mock.calls.map(([job]) => job.id)).toEqual(['j1', 'j2']);
    expect(result.current.uploadBatch).toEqual({index: 3, total: 3, pending: false});
  });

  it('stops a batch at a file that did not complete and says what was and was not sent', async () => {
    vi.mocked(jobs.waitForCompletion).mockResolvedValueOnce(record('j1', 'failed', {error: 'Unreadable'}));
    const {result} = renderHook(() => useIntakeSession(vi.fn(), context, jobs));
    await act(() => result.current.run([pdf('a.pdf'), pdf('b.pdf')]));
    expect(jobs.sent).toHaveLength(1);
    expect(result.current.error).toBe(
      'a.pdf could not be completed. Remaining files were not uploaded. Earlier files may already have been added to this report.',
    );
  });

  it('refuses a file of 20 MiB and one byte before anything is sent', async () => {
    const {result} = renderHook(() => useIntakeSession(vi.fn(), context, jobs));
    await act(() => result.current.run([pdf('ok.pdf'), pdf('big.pdf', 20 * 1024 * 1024 + 1)]));
    expect(jobs.start).not.toHaveBeenCalled();
    expect(result.current.error).toBe('Choose a file smaller than 20 MB.');
  });

  it('sends voice clips recorded while a job runs one after the other, and drops the rest when one fails', async () => {
    jobs.job = record('j0', 'running');
    vi.mocked(jobs.waitForCompletion).mockResolvedValueOnce(record('j1', 'failed', {error: 'The clip had no speech.'}));
    const {result, rerender} = renderHook(({value}) => useIntakeSession(vi.fn(), context, value), {initialProps: {value: jobs}});
    act(() => {
      recorder.onRecorded(new File(['1'], 'command.webm', {type: 'audio/webm'}));
      recorder.onRecorded(new File(['2'], 'command.webm', {type: 'audio/webm'}));
    });
    expect(result.current.queuedVoiceCount).toBe(2);
    expect(jobs.start).not.toHaveBeenCalled();
    rerender({value: {...jobs, job: record('j0', 'completed')}});
    await waitFor(() => expect(result.current.error).toBe(`The clip had no speech. ${VOICE_DROPPED}`));
    expect(jobs.sent).toHaveLength(1);
    expect(result.current.queuedVoiceCount).toBe(0);
  });
});
