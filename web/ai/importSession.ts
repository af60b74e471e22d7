// One running import (a board photo, test-sheet crops or a PAT file) as a
// small observable store, and the clock that moves its progress panel through
// four stages. The stages follow fixed timings, not the server: the panel
// jumps to the last stage as soon as a row arrives and to the end on completion.

export type ImportUploadType = 'consumer_unit' | 'test_sheets' | 'pat_assets';

export interface ImportSessionOptions {
  boardId: string;
  boardName: string;
  uploadType: ImportUploadType;
  isThreePhase?: boolean;
  isTraining?: boolean;
  cropCount: number;
  sourceName?: string;
}

export interface ImportSnapshot {
  status: 'working' | 'complete' | 'error';
  count: number;
  hasReceivedRows?: boolean;
  message?: string;
  elapsedSeconds?: number;
  retryable?: boolean;
}

export interface ImportSession extends ImportSessionOptions {
  previewUrl: string;
  startedAt: number;
  getSnapshot(): ImportSnapshot;
  subscribe(listener: () => void): () => void;
  addRows(n: number): void;
  complete(count: number, message?: string): void;
  fail(message: string, retryable: boolean): void;
}

export function createImportSession(options: ImportSessionOptions, previewUrl = '', now: () => number = Date.now): ImportSession {
  const startedAt = now();
  let snapshot: ImportSnapshot = {status: 'working', count: 0};
  const listeners = new Set<() => void>();
  const set = (next: ImportSnapshot) => {
    snapshot = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    ...options,
    previewUrl,
    startedAt,
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    addRows(n) {
      if (snapshot.status !== 'working' || n === 0) return;
      set({...snapshot, count: snapshot.count + n, hasReceivedRows: true});
    },
    complete(count, message) {
      if (snapshot.status !== 'working') return;
      const elapsedSeconds = Math.max(1, Math.round((now() - startedAt) / 1000));
      set({status: 'complete', count, ...(message !== undefined ? {message} : {}), elapsedSeconds});
    },
    fail(message, retryable) {
      if (snapshot.status !== 'working') return;
      set({
        status: 'error',
        count: 0,
        message,
        retryable,
        ...(snapshot.hasReceivedRows !== undefined ? {hasReceivedRows: snapshot.hasReceivedRows} : {}),
      });
    },
  };
}

export interface ImportProgressProfile {
  phaseTimes: readonly [number, number, number];
  takingLongerAt: number;
  estimate: string;
  activityScale: number;
}

export const IMPORT_PROGRESS_PROFILES = {
  default: {phaseTimes: [2000, 8000, 16000], takingLongerAt: 50000, estimate: '25–40', activityScale: 1},
  threePhase: {phaseTimes: [4000, 14000, 30000], takingLongerAt: 60000, estimate: '35–50', activityScale: 1.5},
  training: {phaseTimes: [2000, 6500, 11000], takingLongerAt: 20000, estimate: '15', activityScale: 1},
} as const satisfies Record<string, ImportProgressProfile>;

export function importProgressProfile(options: Pick<ImportSessionOptions, 'uploadType' | 'isThreePhase' | 'isTraining'>): ImportProgressProfile {
  if (options.isTraining) return IMPORT_PROGRESS_PROFILES.training;
  if (options.uploadType === 'consumer_unit' && options.isThreePhase) return IMPORT_PROGRESS_PROFILES.threePhase;
  return IMPORT_PROGRESS_PROFILES.default;
}

export interface ImportActivity {
  active: string;
  complete: string;
  icon: string;
  chip: string;
  /** ms after the start of its stage; Infinity for one never reached by time. */
  at: number;
}

const activity = (active: string, complete: string, chip: string, at: number, icon = chip.toLowerCase()): ImportActivity => ({
  active,
  complete,
  icon,
  chip,
  at,
});

export const PHOTO_PREP_ACTIVITIES: readonly ImportActivity[] = [activity('Getting the photo ready', 'Photo ready to read', 'Photo', 0)];

export const SCAN_PHASE_ACTIVITIES: readonly (readonly ImportActivity[])[] = [
  [activity('Preparing the selected crop', 'Selected crop prepared', 'Crop', 0), activity('Getting the photo ready', 'Photo ready to read', 'Photo', 950)],
  [
    activity('Finding circuit labels', 'Circuit labels located', 'Labels', 0),
    activity('Reading protective devices', 'Protective devices located', 'Devices', 2000),
    activity('Reading the board layout', 'Board layout read', 'Layout', 4000),
  ],
  [
    activity('Matching circuit descriptions', 'Circuit descriptions matched', 'Labels', 0),
    activity('Reading device ratings', 'Device ratings read', 'Ratings', 2600),
    activity('Matching device markings', 'Device markings matched', 'Markings', 5200),
  ],
  [
    activity('Mapping details to table columns', 'Table columns mapped', 'Columns', 0),
    activity('Preparing rows for your schedule', 'Schedule rows prepared', 'Rows', 2400),
    activity('Adding details to your table', 'Details added to the table', 'Table', Number.POSITIVE_INFINITY),
  ],
];

export const TEST_SHEET_READ_ACTIVITIES: readonly ImportActivity[] = [
  activity('Finding circuit descriptions', 'Circuit descriptions located', 'Circuits', 0),
  activity('Reading recorded measurements', 'Recorded measurements read', 'Readings', 2000),
  activity('Reading the sheet layout', 'Sheet layout read', 'Layout', 4000),
];

export const TEST_SHEET_MATCH_ACTIVITIES: readonly ImportActivity[] = [
  activity('Matching circuit references', 'Circuit references matched', 'Circuits', 0),
  activity('Organising recorded values', 'Recorded values organised', 'Values', 2600),
  activity('Matching results to their columns', 'Result columns matched', 'Results', 5200),
];

const assetWorded = (list: readonly ImportActivity[], word: string): ImportActivity[] =>
  list.map((item) => ({
    ...item,
    active: item.active.replace(/circuit/g, word),
    complete: item.complete.replace(/Circuit/g, word[0]!.toUpperCase() + word.slice(1)),
    chip: item.chip === 'Circuits' ? 'Assets' : item.chip,
  }));

export const PAT_IMPORT_PHASE_ACTIVITIES: readonly (readonly ImportActivity[])[] = [
  [activity('Getting the file ready', 'File ready to read', 'File', 0)],
  assetWorded(TEST_SHEET_READ_ACTIVITIES, 'appliance'),
  assetWorded(TEST_SHEET_MATCH_ACTIVITIES, 'asset'),
  SCAN_PHASE_ACTIVITIES[3]!,
];

export function stageActivities(uploadType: ImportUploadType, stage: number): readonly ImportActivity[] {
  if (uploadType === 'pat_assets') return PAT_IMPORT_PHASE_ACTIVITIES[stage] ?? [];
  if (uploadType === 'consumer_unit' && stage === 0) return PHOTO_PREP_ACTIVITIES;
  if (uploadType === 'test_sheets' && stage === 1) return TEST_SHEET_READ_ACTIVITIES;
  if (uploadType === 'test_sheets' && stage === 2) return TEST_SHEET_MATCH_ACTIVITIES;
  return SCAN_PHASE_ACTIVITIES[stage] ?? [];
}

export function importUnitWord(uploadType: ImportUploadType, count: number): string {
  const word = uploadType === 'pat_assets' ? 'asset' : uploadType === 'consumer_unit' ? 'circuit' : 'row';
  return count === 1 ? word : `${word}s`;
}

export interface ImportClock {
  /** 0 to 3 while working, 4 when complete. */
  stage: number;
  takingLonger: boolean;
  /** Index of the current activity in the shown stage's list. */
  activityIndex: number;
  /** ms after the start until the clock next changes; null when nothing more will. */
  nextChangeIn: number | null;
}

/** Where the panel stands `elapsed` ms after the start. */
export function importClockAt(
  profile: ImportProgressProfile,
  uploadType: ImportUploadType,
  snapshot: Pick<ImportSnapshot, 'status' | 'hasReceivedRows'>,
  elapsed: number,
): ImportClock {
  const clockStage = profile.phaseTimes.filter((time) => elapsed >= time).length;
  const takingLonger = elapsed >= profile.takingLongerAt;
  const stage = snapshot.status === 'complete' ? 4 : snapshot.hasReceivedRows ? 3 : clockStage;
  const moments: number[] = [...profile.phaseTimes, profile.takingLongerAt];
  let activityIndex = 0;
  if (stage < 4) {
    const list = stageActivities(uploadType, stage);
    const stageStart = stage === 0 ? 0 : profile.phaseTimes[stage - 1]!;
    if (stage === 3 && snapshot.hasReceivedRows) activityIndex = Math.max(0, list.length - 1);
    else {
      list.forEach((item, index) => {
        const at = stageStart + item.at * profile.activityScale;
        if (Number.isFinite(at)) {
          if (elapsed >= at) activityIndex = index;
          moments.push(at);
        }
      });
    }
  }
  const future = snapshot.status === 'working' ? moments.filter((moment) => moment > elapsed) : [];
  return {stage, takingLonger, activityIndex, nextChangeIn: future.length ? Math.min(...future) - elapsed : null};
}
