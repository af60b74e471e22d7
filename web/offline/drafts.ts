import {isStoragePaused, registerStorageRecoverySteps, reportStorageFailure, subscribeStorageHealth} from '../platform/storageHealth.ts';
import type {RowOperation} from '../data/rowOperation.ts';
import {
  applyBaselineCheckpoints,
  computeObservedOriginals,
  diffServerAgainstBaseline,
  dropObservedRows,
  foldObservedOriginals,
  mergeObservedOriginals,
  type BaselineCheckpoint,
  type ObservedOriginals,
} from './rules/baselineUpkeep.ts';
import {
  getReportOfflineQueue,
  isJournalHeldInMemory,
  readReportWriteAck,
  registerJournalDraftAccess,
  subscribeJournalHeld,
  type ReportWrite,
  type ReportWriteAck,
} from './journal.ts';
import {namedError} from './keyval.ts';
import {setPageTimeout, transactionLine} from './pageTimeout.ts';
import {cloneJson, isPlainObject, type PlainObject} from '../base/merge.ts';
import {reportText} from './reportText.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {protectedRecoveryReportIds, recordBaselineEvent, registerPendingDraftReportIds} from './recoveryState.ts';
import {applyOperationsToReport, planFieldEdits, type FieldEdit, type ReportDocument, type ReportSaveMetadata} from './rules/savePlanner.ts';
import {applySplice, isTextSplice, spliceBetween, type TextSplice} from './textSplice.ts';
import {heldFieldsOf, isHeldFieldList, mergeHeldFields, withHeldValue, type HeldField} from './rules/heldFields.ts';

// The draft recovery store: per account and report, the latest local copy of
// every report the user has edited, with its baseline (the last copy known to
// match the server) and the numbered field edits made since. A commit is in
// memory at once and on disk right after; the draft stays pending until the
// server has acknowledged exactly its content. Each page load writes its own
// branch, so two windows on one report never overwrite each other.

export const RECOVERY_DATABASE = 'kelvanor-draft-recovery';
export const RECOVERY_STORE = 'drafts';
export const RECOVERY_CHANGED = 'offline-report-index-updated';
export const RECOVERY_DRAFT_SELECTED_EVENT = 'kelvanor-recovery-draft-selected';
export const SHOW_STORAGE_RECOVERY_EVENT = 'kelvanor-show-storage-recovery';
const STEP_TIMEOUT_MS = 4_000;
const PROBE_KEY = '__kelvanor_probe__';

export const UNSUPPORTED_RECORD_MESSAGE = 'Recovery storage contains an unsupported record. Its data has been retained.';
export const MULTIPLE_DRAFTS_MESSAGE = 'Multiple saved drafts need review before editing this certificate.';

export interface PendingPhotoUpload extends PlainObject {
  localId: string;
  observationId: string;
  timestamp: number;
}

export interface RecoveryDraft {
  key: string;
  version: 1;
  owner: OfflineOwner;
  reportId: string;
  revision: string;
  editedAt: number;
  lineage: string;
  parent?: {key: string; revision: string};
  payload: ReportDocument;
  baseline: ReportDocument | null;
  observedOriginals?: PlainObject;
  metadata: ReportSaveMetadata;
  pending: boolean;
  reviewRequired: boolean;
  acknowledgedSequence?: number;
  fieldSequence?: number;
  acceptedFieldSequence?: number;
  fieldEdits?: FieldEdit[];
  recoveryUploads?: PendingPhotoUpload[];
  /** This device's values that lost to another device's, kept until the member decides. */
  heldFields?: HeldField[];
}

interface WorkingCopy {
  draft: RecoveryDraft;
  /** The revision known to be on disk, or null while the write is outstanding. */
  durableRevision: string | null;
  /** Server values the editor took over, still to be folded into the stored baseline. */
  checkpoints?: BaselineCheckpoint[];
}

export interface RecoveryExtra {
  id: string;
  value: unknown;
  revision: string;
  owner: OfflineOwner;
}

export interface RecoverySnapshot {
  ready: boolean;
  drafts: ReadonlyMap<string, RecoveryDraft>;
  unsaved: RecoveryDraft[];
  extras: RecoveryExtra[];
}

// --- in-memory state of this window ------------------------------------------------

const g = globalThis as {
  window?: unknown;
  dispatchEvent?: (event: Event) => boolean;
  addEventListener?: (type: string, listener: (event: Event) => void) => void;
  removeEventListener?: (type: string, listener: (event: Event) => void) => void;
  indexedDB?: IDBFactory;
  BroadcastChannel?: new (name: string) => {postMessage(m: unknown): void; onmessage: ((e: unknown) => void) | null; close(): void};
  __KELVANOR_CAN_RELOAD__?: (() => boolean) | undefined;
};

let originId = randomId();
const reportOrigins = new Map<string, string>();
let durable = new Map<string, RecoveryDraft>();
const working = new Map<string, WorkingCopy>();
const extras = new Map<string, {entry: RecoveryExtra; retry: () => Promise<unknown>}>();
const rememberedOrigins = new Map<string, RecoveryDraft>();
const chains = new Map<string, Promise<unknown>>();
const listeners = new Set<() => void>();
let ready = false;
let snapshot: RecoverySnapshot = {ready: false, drafts: new Map(), unsaved: [], extras: []};
let initialization: Promise<void> | null = null;
let channel: InstanceType<NonNullable<typeof g.BroadcastChannel>> | null = null;

function randomId(): string {
  return globalThis.crypto.randomUUID();
}

const ownerReportKey = (owner: OfflineOwner, reportId: string) => JSON.stringify([owner.userId, owner.companyId, reportId]);

/** This window's draft key for a report: one origin per page load, renewed for a report when a draft is chosen. */
export function windowDraftKey(owner: OfflineOwner, reportId: string): string {
  const origin = reportOrigins.get(ownerReportKey(owner, reportId)) ?? originId;
  return JSON.stringify([owner.userId, owner.companyId, reportId, origin]);
}

function publish(): void {
  const drafts = new Map(durable);
  for (const [key, copy] of working) drafts.set(key, copy.draft);
  snapshot = {
    ready,
    drafts,
    unsaved: [...working.values()].filter((c) => c.draft.revision !== c.durableRevision).map((c) => c.draft),
    extras: [...extras.values()].map((e) => e.entry),
  };
  for (const listener of [...listeners]) listener();
  if (g.window !== undefined && typeof g.dispatchEvent === 'function') g.dispatchEvent(new Event(RECOVERY_CHANGED));
}

function postChanged(): void {
  try {
    channel?.postMessage('changed');
  } catch {
    // other windows re-read on their next change
  }
}

// --- views -------------------------------------------------------------------------------

export function getRecoverySnapshot(): RecoverySnapshot {
  return snapshot;
}

export function subscribeRecovery(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function hasUnsavedRecovery(): boolean {
  return snapshot.unsaved.length > 0 || snapshot.extras.length > 0 || isJournalHeldInMemory();
}

export function ownedRecoveryDrafts(): RecoveryDraft[] {
  const owner = getOfflineOwner();
  if (!owner) return [];
  const all = [...snapshot.drafts.values()].filter((d) => isSameOwner(d.owner, owner));
  const continued = new Set(all.filter((d) => d.pending && d.parent).map((d) => `${d.parent!.key}\n${d.parent!.revision}`));
  return all.filter((d) => !continued.has(`${d.key}\n${d.revision}`));
}

export function recoveryWorkSignature(): string {
  return JSON.stringify([ownedRecoveryDrafts().map((d) => [d.key, d.revision, d.pending, d.reviewRequired]), hasUnsavedRecovery()]);
}

export function getDurableRecoveryDrafts(): RecoveryDraft[] {
  const owner = getOfflineOwner();
  return owner ? [...durable.values()].filter((d) => isSameOwner(d.owner, owner)).map((d) => cloneJson(d)) : [];
}

export function recoveryExportDrafts(): RecoveryDraft[] {
  const owner = getOfflineOwner();
  return owner ? [...snapshot.drafts.values()].filter((d) => isSameOwner(d.owner, owner)).map((d) => cloneJson(d)) : [];
}

export function recoveryBranches(reportId: string): RecoveryDraft[] {
  return ownedRecoveryDrafts().filter((d) => d.reportId === reportId && d.pending && !d.reviewRequired);
}

export function recoveryDraftsNeedingReview(): RecoveryDraft[] {
  const pending = ownedRecoveryDrafts().filter((d) => d.pending);
  const reports = new Set<string>();
  const counts = new Map<string, number>();
  for (const d of pending) {
    counts.set(d.reportId, (counts.get(d.reportId) ?? 0) + 1);
    if (d.reviewRequired) reports.add(d.reportId);
  }
  for (const [id, n] of counts) if (n > 1) reports.add(id);
  return pending.filter((d) => reports.has(d.reportId));
}

export function hasRecoveryDraft(reportId: string): boolean {
  return ownedRecoveryDrafts().some((d) => d.reportId === reportId);
}

export function readRecoveryDraft(reportId: string): RecoveryDraft | null {
  const owner = getOfflineOwner();
  if (!owner) return null;
  const branches = recoveryBranches(reportId);
  if (branches.length > 1) return null;
  if (branches.length === 1) return branches[0]!;
  const mine = snapshot.drafts.get(windowDraftKey(owner, reportId));
  if (mine && isSameOwner(mine.owner, owner)) return mine;
  return ownedRecoveryDrafts().find((d) => d.reportId === reportId) ?? null;
}

export function mergeRecoveryMetadata(a: ReportSaveMetadata = {}, b: ReportSaveMetadata = {}): ReportSaveMetadata {
  const unite = (x?: readonly string[], y?: readonly string[]) => [...new Set([...(x ?? []), ...(y ?? [])])];
  return {
    ...(a.isFirstSave || b.isFirstSave ? {isFirstSave: true} : {}),
    ...(a.saveAiObservationDraft || b.saveAiObservationDraft ? {saveAiObservationDraft: true} : {}),
    deletedObservationIds: unite(a.deletedObservationIds, b.deletedObservationIds),
    deletedBoardIds: unite(a.deletedBoardIds, b.deletedBoardIds),
    deletedCircuitIds: unite(a.deletedCircuitIds, b.deletedCircuitIds),
  };
}

export function reportWriteFor(draft: RecoveryDraft): ReportWrite {
  return {
    owner: {...draft.owner},
    reportId: draft.reportId,
    draftKey: draft.key,
    revision: draft.revision,
    lineage: draft.lineage,
    report: draft.payload,
    ...(draft.fieldEdits ? {fieldSequence: draft.fieldSequence ?? 0} : {}),
  };
}

export function belongsToDraft(draft: RecoveryDraft, write: ReportWrite | undefined): boolean {
  if (!write || write.lineage !== draft.lineage) return false;
  if (write.draftKey === draft.key) return true;
  if (draft.parent && write.draftKey === draft.parent.key && write.revision === draft.parent.revision) return true;
  return (draft.fieldEdits ?? []).some((e) => e.revision === write.revision && e.sequence === write.fieldSequence);
}

// --- IndexedDB ------------------------------------------------------------------------------

function withTimeout<T>(promise: Promise<T>, message: string, onLate?: (value: T) => void): Promise<T> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const cancelTimer = setPageTimeout(() => {
      settled = true;
      reject(namedError('TimeoutError', message));
    }, STEP_TIMEOUT_MS);
    promise.then(
      (value) => {
        if (settled) {
          onLate?.(value);
          return;
        }
        settled = true;
        cancelTimer();
        resolve(value);
      },
      (error: unknown) => {
        if (settled) return;
        settled = true;
        cancelTimer();
        reject(error);
      },
    );
  });
}

// One connection per window, kept open: opening the database costs more than
// a keystroke's whole write. It is dropped when the browser closes it or
// another window upgrades or deletes the database, and reopened on next use.
let connection: Promise<IDBDatabase> | null = null;
// The same connection once it has opened, for writes that must start in the
// task of the keystroke itself rather than after a promise has settled.
let openConnection: IDBDatabase | null = null;
// Set once this page has opened the store: a store that must be created again
// afterwards was deleted under the page, and its drafts live only in memory.
let openedBefore = false;

/**
 * The database went away under the page (the browser closed it, or it had to
 * be created again): the owner's drafts that were on disk become working
 * copies not yet written, so the guard, the status and the panel treat them as
 * held in memory until they are written back.
 */
function holdDurableDraftsInMemory(): void {
  const owner = getOfflineOwner();
  if (!owner) return;
  let held = false;
  for (const [key, draft] of durable) {
    if (working.has(key) || !isSameOwner(draft.owner, owner)) continue;
    working.set(key, {draft, durableRevision: null});
    held = true;
  }
  for (const copy of working.values()) {
    if (copy.durableRevision === null || !isSameOwner(copy.draft.owner, owner)) continue;
    copy.durableRevision = null;
    held = true;
  }
  if (held) publish();
}

let writeBack: Promise<void> | null = null;

/** Writes the drafts held in memory into the store again (re-created by the open) once it answers. */
function writeBackHeldDrafts(): Promise<void> {
  writeBack ??= (async () => {
    try {
      await refreshRecoveryRecords();
      for (const draft of [...snapshot.unsaved]) {
        if (!isSameOwner(draft.owner)) continue;
        await onChain(draft.key, () => persistDraft(draft, working.get(draft.key)?.checkpoints));
      }
    } catch (error) {
      reportStorageFailure(error, 'draft', 'write back drafts held in memory');
    } finally {
      writeBack = null;
    }
  })();
  return writeBack;
}

let stopWaitingForStorage: (() => void) | null = null;

/** Drafts committed while storage was paused are written as soon as it is healthy again. */
function writeBackWhenStorageAnswers(): void {
  if (stopWaitingForStorage) return;
  stopWaitingForStorage = subscribeStorageHealth(() => {
    if (isStoragePaused()) return;
    stopWaitingForStorage?.();
    stopWaitingForStorage = null;
    void writeBackHeldDrafts();
  });
}

function openRecoveryDatabase(): Promise<IDBDatabase> {
  if (connection) return connection;
  const opening = new Promise<IDBDatabase>((resolve, reject) => {
    if (!g.indexedDB) {
      reject(namedError('IDBNotFoundError', 'IndexedDB is not available'));
      return;
    }
    const request = g.indexedDB.open(RECOVERY_DATABASE, 1);
    let recreated = false;
    request.onupgradeneeded = (event) => {
      if (!request.result.objectStoreNames.contains(RECOVERY_STORE)) request.result.createObjectStore(RECOVERY_STORE, {keyPath: 'key'});
      if (openedBefore && event.oldVersion === 0) {
        recreated = true;
        editTips.clear();
        holdDurableDraftsInMemory();
      }
    };
    request.onblocked = () => reject(namedError('BlockedError', 'Recovery storage is blocked by another Kelvanor window.'));
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      openedBefore = true;
      if (recreated) setTimeout(() => void writeBackHeldDrafts(), 0);
      db.onclose = () => {
        // Only the browser closes a connection this way: the store was
        // deleted or broke, so what it held may now exist only here.
        forgetConnection(bounded);
        editTips.clear();
        holdDurableDraftsInMemory();
        setTimeout(() => void writeBackHeldDrafts(), 0);
      };
      db.onversionchange = () => {
        db.close();
        forgetConnection(bounded);
      };
      resolve(db);
    };
  });
  const bounded = withTimeout(opening, 'Recovery storage did not open in time.', (late) => late.close());
  connection = bounded;
  bounded.then(
    (db) => {
      if (connection === bounded) openConnection = db;
    },
    () => forgetConnection(bounded),
  );
  return bounded;
}

function forgetConnection(which?: Promise<IDBDatabase>): void {
  if (which && connection !== which) return;
  const current = connection;
  connection = null;
  openConnection = null;
  if (!which)
    void current?.then(
      (db) => db.close(),
      () => undefined,
    );
}

const requestValue = <T>(request: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });

/** The drafts store's transactions, each timed from when those before it have settled. */
const recoveryLine = transactionLine();

/** One transaction on "drafts"; the body may await its requests, and a throw aborts it. */
async function recoveryTransaction<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => Promise<T>): Promise<T> {
  let db = await openRecoveryDatabase();
  let tx: IDBTransaction;
  try {
    tx = db.transaction(RECOVERY_STORE, mode);
  } catch {
    // The kept connection was closed under us: one fresh connection, whose failure is the answer.
    forgetConnection();
    db = await openRecoveryDatabase();
    tx = db.transaction(RECOVERY_STORE, mode);
  }
  return new Promise<T>((resolve, reject) => {
    let failure: unknown = null;
    let result: T;
    const cancelTimer = recoveryLine(
      () => {
        failure ??= namedError('TimeoutError', 'Recovery transaction timed out.');
        try {
          tx.abort();
        } catch {
          reject(failure);
        }
      },
      STEP_TIMEOUT_MS,
      tx,
    );
    tx.oncomplete = () => (cancelTimer(), resolve(result));
    tx.onabort = () => (cancelTimer(), reject(failure ?? tx.error ?? namedError('AbortError', 'Recovery transaction was aborted.')));
    tx.onerror = () => void (failure ??= tx.error);
    body(tx.objectStore(RECOVERY_STORE)).then(
      (value) => void (result = value),
      (error: unknown) => {
        failure ??= error;
        try {
          tx.abort();
        } catch {
          cancelTimer();
          reject(failure);
        }
      },
    );
  });
}

// On disk a draft is three records or more: the draft's own fields under its
// key, and its two documents, the payload and the baseline, as JSON text in
// records of their own under [key, "payload"] and [key, "baseline"]. The
// baseline moves only with acknowledgements and server values taken over, so
// it is written only then. A keystroke changes a few characters of the
// payload's text, and a draft of a report with a thousand circuits is written
// on every keystroke: such a write puts one patch record under
// [key, "patch", id] (the splice of the text that the edit made), and the
// draft's record (version 4) names, in order, the patches that apply on top of
// its payload record. Reading a draft applies them, so the latest edit is on
// disk as soon as its small transaction completes. The patches are folded into
// the payload record when the page is idle, after a draft is read at load, and
// when a draft gathers PATCH_LIMIT of them; a draft without patches is a
// version 3 record. The draft's record names the stamps of the records that
// belong to it, so a write reads that small record back and knows, without
// reading the documents, whether they are still the ones this window holds.
// Version 1 records (documents as objects) and version 2 records (documents as
// text inside the draft's record) are still read, and are rewritten by their
// next write. In memory a draft is always the version 1 shape.
//
// Even that small transaction reads the draft's record first, and waits for
// the write before it: a key typed while the previous write runs would exist
// only in memory until then. So each commit also puts, at once and in a
// transaction of its own, an edit record under [key, "edit", n]: the splice
// from the text of the revision this window last put on disk to the new one,
// and the draft's own fields at the new revision. It reads nothing and
// changes no other record. Reading a draft follows its edits from the
// revision its record names, each edit naming the revision it continues, and
// stops at the first that is missing or does not fit. Every write of the
// draft's record deletes the edits it read, as the record now holds them, and
// when this window has put edits beyond the revision written, one edit that
// brings the record up to the newest of them.
const STORED_VERSION = 3;
const PATCHED_VERSION = 4;
const PATCH_LIMIT = 64;
// Patches are folded once none has been added for this long, and the page is idle.
const COMPACTION_QUIET_MS = 2_000;
// The longest a folding of patches then waits for the page to be idle.
const COMPACTION_WAIT_MS = 2_000;
type DocumentPart = 'payload' | 'baseline';
const partKey = (key: string, part: DocumentPart): [string, DocumentPart] => [key, part];
const patchKey = (key: string, id: string): [string, 'patch', string] => [key, 'patch', id];
const editKey = (key: string, n: number): [string, 'edit', number] => [key, 'edit', n];
// Arrays sort after numbers and strings, so these ranges hold [key, "edit", n] and [key, "patch", id] for any n and id.
const editRange = (key: string) => IDBKeyRange.bound([key, 'edit'], [key, 'edit', []]);
const patchRange = (key: string) => IDBKeyRange.bound([key, 'patch'], [key, 'patch', []]);

/** The stamps a stored draft record names for its documents and patches: null where it has none of its own. */
interface StoredParts {
  payload: string | null;
  baseline: string | null;
  patches: readonly string[];
  /** The keys of the edit records read with the record, which its next write deletes. */
  edits?: readonly IDBValidKey[];
}

const NO_PARTS: StoredParts = {payload: null, baseline: null, patches: []};

function storedPartsOf(value: unknown): StoredParts {
  if (!isPlainObject(value)) return NO_PARTS;
  let patches: readonly string[] = [];
  if (value.version === PATCHED_VERSION) {
    if (!Array.isArray(value.patches) || !value.patches.every((id) => typeof id === 'string')) return NO_PARTS;
    patches = value.patches as string[];
  } else if (value.version !== STORED_VERSION) {
    return NO_PARTS;
  }
  return {
    payload: typeof value.payloadStamp === 'string' ? value.payloadStamp : null,
    baseline: typeof value.baselineStamp === 'string' ? value.baselineStamp : null,
    patches,
  };
}

const samePatches = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

/** A plain JSON copy of a document: the same result as cloneJson for report data, in a fraction of the time. */
function copyDocument<T extends ReportDocument | null>(doc: T): T {
  return doc === null ? doc : (JSON.parse(JSON.stringify(doc)) as T);
}

// The JSON text of the payload each draft key last committed. A revision names
// one content, so its text is written to disk and compared without another
// JSON.stringify of a whole report; only the latest text per key is kept.
const payloadTexts = new Map<string, {revision: string; payload: ReportDocument; text: string}>();
// The text of each report a commit was made of: the editor passes the report
// before an edit as the next commit's pre-edit copy, and reports are replaced,
// never edited in place, so its text need not be made again.
const committedTexts = new WeakMap<object, string>();

const hasPayloadText = (draft: RecoveryDraft) => {
  const known = payloadTexts.get(draft.key);
  return !!known && known.revision === draft.revision && known.payload === draft.payload;
};

/** The JSON text of a draft's payload, from the commit that made it when this window made it. */
export function draftPayloadText(draft: RecoveryDraft): string {
  const known = payloadTexts.get(draft.key);
  return known && hasPayloadText(draft) ? known.text : JSON.stringify(draft.payload);
}

// Baselines are replaced, never edited in place, so one object has one text.
const baselineTexts = new WeakMap<object, string>();

function baselineText(baseline: ReportDocument): string {
  let text = baselineTexts.get(baseline);
  if (text === undefined) baselineTexts.set(baseline, (text = JSON.stringify(baseline)));
  return text;
}

// Per draft key, the baseline record this window last wrote, with its stamp
// and the document it was made from. Stamps are never reused, so a stored
// draft record naming the same stamp names this very text; documents are
// replaced, never edited in place, so the document still holds it.
const knownParts = new Map<string, {stamp: string; doc: ReportDocument}>();

function knownBaseline(key: string, stamp: string | null): ReportDocument | null {
  const known = stamp === null ? undefined : knownParts.get(key);
  return known && known.stamp === stamp ? known.doc : null;
}

// Per draft key, the payload text on disk as this window last wrote it: the
// payload record's stamp, the patches on top of it, and the text they make.
// Text cannot change under it, so a patch is always taken against what the
// disk holds when the stored record names the same stamp and patches.
const knownPayloads = new Map<string, {stamp: string; patches: readonly string[]; text: string}>();

function knownPayloadText(key: string, onDisk: StoredParts): string | null {
  const known = knownPayloads.get(key);
  return known && onDisk.payload !== null && known.stamp === onDisk.payload && samePatches(known.patches, onDisk.patches) ? known.text : null;
}

/**
 * Writes a draft over what its key holds on disk (`onDisk`, as read in the same
 * transaction): its own record always, the payload as a patch when this window
 * knows the text on disk and the edit is small, else whole, and the baseline
 * only when the stored one is not that very document.
 */
function putRecord(store: IDBObjectStore, draft: RecoveryDraft, onDisk: StoredParts): void {
  const {payload: _payload, baseline, ...fields} = draft;
  const text = draftPayloadText(draft);
  const {stamp: payloadStamp, patches} = putPayloadText(store, draft.key, text, onDisk);
  let baselineStamp = onDisk.baseline;
  if (baseline === null) {
    if (baselineStamp !== null) store.delete(partKey(draft.key, 'baseline'));
    baselineStamp = null;
  } else if (knownBaseline(draft.key, baselineStamp) !== baseline) {
    baselineStamp = randomId();
    store.put({key: partKey(draft.key, 'baseline'), draftKey: draft.key, part: 'baseline', stamp: baselineStamp, text: baselineText(baseline)});
    knownParts.set(draft.key, {stamp: baselineStamp, doc: baseline});
  }
  if (patches.length) {
    store.put({...fields, version: PATCHED_VERSION, payloadStamp, baselineStamp, patches});
    scheduleCompaction(draft.key);
  } else {
    store.put({...fields, version: STORED_VERSION, payloadStamp, baselineStamp});
  }
  settleEdits(store, draft, text, onDisk);
}

// --- edit records ---------------------------------------------------------------------------

/** The newest revision of a draft key that this window has put on disk, as its record and edits give it. */
interface EditTip {
  revision: string;
  text: string;
  draft: RecoveryDraft;
  order: number;
}

const editTips = new Map<string, EditTip>();
// The order in which this window committed its revisions: a record written
// behind the edits already on disk must be brought up to them.
const commitOrders = new Map<string, number>();
let commitCount = 0;
// Edit records of one key sort in the order they were put.
let editCount = 0;

interface EditRecord {
  key: [string, 'edit', number];
  draftKey: string;
  part: 'edit';
  stamp: number;
  /** The revision this edit continues. */
  after: string;
  /** From the text of that revision to this one's; null when the text stayed the same. */
  splice: TextSplice | null;
  /** The text the splice replaces, checked when it is applied. */
  removed: string;
  /** The draft's own fields at this revision, without the documents and what acknowledgements move. */
  fields: PlainObject & {revision: string};
  /** The field edits made since the revision continued; null when the draft records none. */
  fieldEdits: FieldEdit[] | null;
  /** The key of the draft whose revision the first edit of a draft continues, before the draft's own record is written. */
  from?: string;
  /** The baseline's text, in the first edit of a draft that continues none: it holds the whole draft until its record is written. */
  baseline?: string | null;
}

// The revision that the first edit of a draft continuing no other names.
const NO_REVISION = '';

function editRecord(key: string, from: {revision: string; text: string; fieldSequence?: number; key?: string}, draft: RecoveryDraft, text: string): EditRecord {
  const splice = spliceBetween(from.text, text);
  const {
    payload: _payload,
    baseline: _baseline,
    observedOriginals: _observed,
    heldFields: _held,
    acknowledgedSequence: _acknowledged,
    acceptedFieldSequence: _accepted,
    fieldEdits,
    ...fields
  } = draft;
  const n = ++editCount;
  return {
    key: editKey(key, n),
    draftKey: key,
    part: 'edit',
    stamp: n,
    after: from.revision,
    splice,
    removed: splice ? from.text.slice(splice.at, splice.at + splice.remove) : '',
    fields: fields as EditRecord['fields'],
    fieldEdits: fieldEdits ? fieldEdits.filter((e) => e.sequence > (from.fieldSequence ?? 0)) : null,
    ...(from.key !== undefined && from.key !== key ? {from: from.key} : {}),
  };
}

function isEditRecord(value: unknown): value is EditRecord {
  if (!isPlainObject(value) || value.part !== 'edit' || typeof value.after !== 'string' || typeof value.stamp !== 'number') return false;
  if (!isPlainObject(value.fields) || typeof value.fields.revision !== 'string' || typeof value.removed !== 'string') return false;
  if (value.from !== undefined && typeof value.from !== 'string') return false;
  if (value.baseline !== undefined && value.baseline !== null && typeof value.baseline !== 'string') return false;
  return (value.splice === null || isTextSplice(value.splice)) && (value.fieldEdits === null || Array.isArray(value.fieldEdits));
}

/**
 * Puts a commit's edit record in a transaction of its own, started now, in
 * the task that made the commit: it waits for no other write of this window.
 * Only a key whose record this window has written can take one, as the edit
 * is taken against the text this window put on disk. Gives, when it put one,
 * whether its transaction completed.
 */
function putEditAtOnce(draft: RecoveryDraft, text: string): Promise<boolean> | null {
  const db = openConnection;
  const tip = editTips.get(draft.key) ?? continuedTip(draft);
  if (!db || tip?.revision === draft.revision) return null;
  const next: EditTip = {revision: draft.revision, text, draft, order: commitOrders.get(draft.revision) ?? ++commitCount};
  // A draft that continues none, and whose record this window has not
  // written, goes whole: its first edit holds its text and baseline.
  if (!tip && (draft.parent || draft.reviewRequired || durable.has(draft.key))) return null;
  const record = tip
    ? editRecord(draft.key, {...tip, fieldSequence: tip.draft.fieldSequence, key: tip.draft.key}, draft, text)
    : {...editRecord(draft.key, {revision: NO_REVISION, text: ''}, draft, text), baseline: draft.baseline === null ? null : baselineText(draft.baseline)};
  let landed: Promise<boolean>;
  try {
    const tx = db.transaction(RECOVERY_STORE, 'readwrite');
    tx.objectStore(RECOVERY_STORE).put(record);
    tx.commit();
    // It has no deadline of its own (the draft's own write reports a stuck
    // store), but it holds the store: the transactions after it wait for it.
    const settle = recoveryLine(() => undefined, STEP_TIMEOUT_MS, tx);
    landed = new Promise((resolve) => {
      tx.oncomplete = () => (settle(), resolve(true));
      // Edits taken on top of one that failed cannot be read; the next write of
      // the record puts what they held, and edits start again from there.
      tx.onabort = () => {
        settle();
        if ((editTips.get(draft.key)?.order ?? 0) >= next.order) editTips.delete(draft.key);
        resolve(false);
      };
    });
  } catch {
    // The connection is closing: the draft's own write reports it.
    return null;
  }
  editTips.set(draft.key, next);
  return landed;
}

/**
 * The first commit of a page load continues a draft another page load left:
 * until its own record is written, its edits are taken on top of that draft
 * as it stands on disk, which this window read.
 */
function continuedTip(draft: RecoveryDraft): EditTip | null {
  const parent = draft.parent;
  const stored = parent ? durable.get(parent.key) : undefined;
  if (!parent || !stored || stored.revision !== parent.revision || working.has(parent.key)) return null;
  return {revision: stored.revision, text: draftPayloadText(stored), draft: stored, order: 0};
}

/**
 * After a write of a draft's record: the edits read with it are held by it
 * now and go; edits this window put beyond the written revision are brought
 * over in one edit from it, so the record never falls behind what was on disk.
 */
function settleEdits(store: IDBObjectStore, draft: RecoveryDraft, text: string, onDisk: StoredParts): void {
  for (const key of onDisk.edits ?? []) store.delete(key);
  const tip = editTips.get(draft.key);
  const written = commitOrders.get(draft.revision);
  if (tip && tip.revision !== draft.revision && written !== undefined && written < tip.order) {
    store.put(editRecord(draft.key, {revision: draft.revision, text, fieldSequence: draft.fieldSequence}, tip.draft, tip.text));
    return;
  }
  editTips.set(draft.key, {revision: draft.revision, text, draft, order: written ?? ++commitCount});
}

function applyEdit(text: string, edit: EditRecord): string | null {
  if (!edit.splice) return text;
  if (text.slice(edit.splice.at, edit.splice.at + edit.splice.remove) !== edit.removed) return null;
  return applySplice(text, edit.splice);
}

/**
 * A stored record's fields and payload text with its edits applied, from the
 * revision it names, one edit continuing the revision of the one before; the
 * newest edit of a revision first. Stops where none continues or fits.
 */
function followEdits(record: PlainObject, text: string, edits: readonly unknown[]): {fields: PlainObject; text: string} {
  const byAfter = new Map<string, EditRecord[]>();
  for (const edit of edits) if (isEditRecord(edit)) byAfter.set(edit.after, [...(byAfter.get(edit.after) ?? []), edit]);
  for (const list of byAfter.values()) list.sort((a, b) => b.stamp - a.stamp);
  let fields = record;
  let revision = record.revision;
  let fieldEdits = Array.isArray(record.fieldEdits) ? (record.fieldEdits as FieldEdit[]) : undefined;
  const seen = new Set<unknown>([revision]);
  let moved = false;
  for (;;) {
    const edit = (typeof revision === 'string' ? byAfter.get(revision) : undefined)?.find((e) => !seen.has(e.fields.revision) && applyEdit(text, e) !== null);
    if (!edit) break;
    text = applyEdit(text, edit)!;
    fields = {...fields, ...edit.fields};
    if (edit.fieldEdits === null) fieldEdits = undefined;
    else {
      const added = new Set(edit.fieldEdits.map((e) => e.sequence));
      fieldEdits = [...(fieldEdits ?? []).filter((e) => !added.has(e.sequence)), ...edit.fieldEdits];
    }
    revision = edit.fields.revision;
    seen.add(revision);
    moved = true;
  }
  if (!moved) return {fields, text};
  const {fieldEdits: _edits, ...rest} = fields;
  const accepted = typeof record.acceptedFieldSequence === 'number' ? record.acceptedFieldSequence : 0;
  return {fields: {...rest, ...(fieldEdits ? {fieldEdits: fieldEdits.filter((e) => e.sequence > accepted)} : {})}, text};
}

/** Brings the payload on disk to `text`: the stamp of its payload record and the patches on top, as the draft's record must name them. */
function putPayloadText(store: IDBObjectStore, key: string, text: string, onDisk: StoredParts): {stamp: string; patches: readonly string[]} {
  const onDiskText = knownPayloadText(key, onDisk);
  if (onDiskText !== null) {
    const splice = spliceBetween(onDiskText, text);
    if (!splice) return {stamp: onDisk.payload!, patches: onDisk.patches};
    if (onDisk.patches.length < PATCH_LIMIT && splice.insert.length * 2 < text.length) {
      const id = randomId();
      store.put({key: patchKey(key, id), draftKey: key, part: 'patch', stamp: id, base: onDisk.payload, splice});
      const patches = [...onDisk.patches, id];
      knownPayloads.set(key, {stamp: onDisk.payload!, patches, text});
      return {stamp: onDisk.payload!, patches};
    }
  }
  for (const id of onDisk.patches) store.delete(patchKey(key, id));
  const stamp = randomId();
  store.put({key: partKey(key, 'payload'), draftKey: key, part: 'payload', stamp, text});
  knownPayloads.set(key, {stamp, patches: [], text});
  return {stamp, patches: []};
}

function deleteRecord(store: IDBObjectStore, key: string): void {
  store.delete(key);
  store.delete(partKey(key, 'payload'));
  store.delete(partKey(key, 'baseline'));
  store.delete(patchRange(key));
  store.delete(editRange(key));
  knownParts.delete(key);
  knownPayloads.delete(key);
  editTips.delete(key);
}

const isPartRecord = (value: unknown): boolean => isPlainObject(value) && Array.isArray(value.key) && typeof value.part === 'string';

function partText(value: unknown, stamp: string): string | null {
  return isPlainObject(value) && value.stamp === stamp && typeof value.text === 'string' ? value.text : null;
}

/** The payload text that a payload record's text and the patches named on top of it make; null when one is missing or does not fit. */
function patchedText(text: string, base: string, ids: readonly string[], records: ReadonlyMap<string, unknown> | undefined): string | null {
  let next: string | null = text;
  for (const id of ids) {
    const record = records?.get(id);
    if (!isPlainObject(record) || record.stamp !== id || record.base !== base || !isTextSplice(record.splice)) return null;
    next = applySplice(next, record.splice);
    if (next === null) return null;
  }
  return next;
}

interface StoredPartRecords {
  payload?: unknown;
  baseline?: unknown;
  patches?: Map<string, unknown>;
  edits?: unknown[];
}

/**
 * The draft a stored record holds, given the document and patch records read
 * with it, or the record as it is when it is no draft this version can read.
 * The documents are parsed afresh: callers may edit what they read.
 */
function decodeRecord(value: unknown, parts: StoredPartRecords = {}): unknown {
  if (!isPlainObject(value)) return value;
  const texts = recordTexts(value, parts);
  return texts ? parseTexts(texts, value) : value;
}

interface RecordTexts {
  /** The record's fields and payload text with its edits applied. */
  fields: PlainObject;
  payload: string;
  /** The record as written, without its edits. */
  written: PlainObject;
  writtenPayload: string;
  baseline: string | null;
}

/** The texts a stored record of version 2 to 4 holds, its patches and edits applied; null when it is none of those or a part is missing. */
function recordTexts(value: PlainObject, parts: StoredPartRecords): RecordTexts | null {
  let payload: unknown;
  let baseline: unknown;
  if (value.version === 2) {
    payload = value.payload;
    baseline = value.baseline;
  } else if (value.version === STORED_VERSION || value.version === PATCHED_VERSION) {
    const stamps = storedPartsOf(value);
    if (stamps.payload === null) return null;
    payload = partText(parts.payload, stamps.payload);
    if (typeof payload === 'string' && stamps.patches.length) payload = patchedText(payload, stamps.payload, stamps.patches, parts.patches);
    baseline = stamps.baseline === null ? null : partText(parts.baseline, stamps.baseline);
  } else {
    return null;
  }
  if (typeof payload !== 'string' || (baseline !== null && typeof baseline !== 'string')) return null;
  const edited = parts.edits?.length ? followEdits(value, payload, parts.edits) : {fields: value, text: payload};
  return {fields: edited.fields, payload: edited.text, written: value, writtenPayload: payload, baseline};
}

/** The draft the texts make, or `fallback` when they make none. */
function parseTexts(texts: RecordTexts, fallback: unknown): unknown {
  let doc: ReportDocument;
  let stored = texts.fields;
  try {
    doc = JSON.parse(texts.payload) as ReportDocument;
  } catch {
    // Edits that make no report are left out: the record as written still reads.
    if (texts.payload === texts.writtenPayload) return fallback;
    try {
      doc = JSON.parse(texts.writtenPayload) as ReportDocument;
      stored = texts.written;
    } catch {
      return fallback;
    }
  }
  try {
    const {payloadStamp: _payload, baselineStamp: _baseline, patches: _patches, ...fields} = stored;
    return {...fields, version: 1, payload: doc, baseline: texts.baseline === null ? null : (JSON.parse(texts.baseline) as ReportDocument)};
  } catch {
    return fallback;
  }
}

// A page killed before its draft's record was written leaves only edits on
// top of the draft it continued, which may itself be such a draft.
const CONTINUATION_DEPTH = 64;

/**
 * The texts of the draft under a key whose own record is not on disk yet: its
 * edits on top of the draft they continue (`from`), read by `stored`; null
 * when there is none, or no edit applies.
 */
function continuationTexts(
  edits: readonly unknown[],
  stored: (key: string) => {value: unknown; parts: StoredPartRecords} | undefined,
  depth = 0,
): RecordTexts | null {
  const key = continuedKeyOf(edits);
  if (key === null) {
    // A draft that continues none: its first edit holds all of it.
    const first = edits.find((e) => isEditRecord(e) && e.after === NO_REVISION && e.baseline !== undefined) as EditRecord | undefined;
    if (!first) return null;
    const edited = followEdits({revision: NO_REVISION}, '', edits);
    if (edited.fields.revision === NO_REVISION) return null;
    return {fields: edited.fields, payload: edited.text, written: edited.fields, writtenPayload: edited.text, baseline: first.baseline ?? null};
  }
  const continued = depth > CONTINUATION_DEPTH ? undefined : stored(key);
  if (!continued) return null;
  const from = isPlainObject(continued.value)
    ? recordTexts(continued.value, continued.parts)
    : continued.parts.edits?.length
      ? continuationTexts(continued.parts.edits, stored, depth + 1)
      : null;
  if (!from) return null;
  const edited = followEdits(from.fields, from.payload, edits);
  if (edited.fields === from.fields) return null;
  return {fields: edited.fields, payload: edited.text, written: edited.fields, writtenPayload: edited.text, baseline: from.baseline};
}

function decodeContinuation(edits: readonly unknown[], stored: (key: string) => {value: unknown; parts: StoredPartRecords} | undefined): unknown {
  const texts = continuationTexts(edits, stored);
  return texts ? parseTexts(texts, undefined) : undefined;
}

/** The key of the draft that a key's edits continue while its own record is not on disk. */
function continuedKeyOf(edits: readonly unknown[]): string | null {
  const first = edits.find((e) => isEditRecord(e) && typeof e.from === 'string') as EditRecord | undefined;
  return first?.from ?? null;
}

/** The payload record and the named patches of a stored draft record. */
async function readPayloadParts(store: IDBObjectStore, key: string, onDisk: StoredParts): Promise<{payload: unknown; patches: Map<string, unknown>}> {
  const [payload, ...patches] = await Promise.all([
    requestValue(store.get(partKey(key, 'payload'))),
    ...onDisk.patches.map((id) => requestValue(store.get(patchKey(key, id)))),
  ]);
  return {payload, patches: new Map(onDisk.patches.map((id, i) => [id, patches[i]]))};
}

/** A stored draft as its own copy, with the stamps of its documents on disk. */
async function readRecordWithParts(store: IDBObjectStore, key: string): Promise<{record: unknown; onDisk: StoredParts}> {
  const {value, parts, onDisk} = await readStoredParts(store, key);
  if (value === undefined && parts.edits?.length) {
    // Written so far only as edits on top of the draft it continues, which may be one such too.
    const read = new Map<string, {value: unknown; parts: StoredPartRecords}>();
    let edits: readonly unknown[] = parts.edits;
    for (let depth = 0; depth <= CONTINUATION_DEPTH; depth++) {
      const from = continuedKeyOf(edits);
      if (from === null || read.has(from)) break;
      const continued = await readStoredParts(store, from);
      read.set(from, continued);
      if (continued.value !== undefined || !continued.parts.edits?.length) break;
      edits = continued.parts.edits;
    }
    return {record: decodeContinuation(parts.edits, (k) => read.get(k)), onDisk};
  }
  return {record: decodeRecord(value, parts), onDisk};
}

/** A stored record as it is on disk, with the records of its documents, patches and edits. */
async function readStoredParts(store: IDBObjectStore, key: string): Promise<{value: unknown; parts: StoredPartRecords; onDisk: StoredParts}> {
  const [value, edits] = await Promise.all([requestValue(store.get(key)), requestValue(store.getAll(editRange(key)))]);
  const onDisk = {...storedPartsOf(value), edits: edits.map((e) => (e as {key: IDBValidKey}).key)};
  if (onDisk.payload === null) return {value, parts: {edits}, onDisk};
  const [payloadParts, baseline] = await Promise.all([
    readPayloadParts(store, key, onDisk),
    onDisk.baseline === null ? null : requestValue(store.get(partKey(key, 'baseline'))),
  ]);
  return {value, parts: {...payloadParts, baseline, edits}, onDisk};
}

async function readRecord(store: IDBObjectStore, key: string): Promise<unknown> {
  return (await readRecordWithParts(store, key)).record;
}

// Per key, the timer that folds its patches once typing has paused.
const compactionTimers = new Map<string, ReturnType<typeof setTimeout>>();

/**
 * Folds a key's patches into its payload record once no patch has been added
 * for a while and the page is idle: folding writes the whole text, and doing
 * that between two keystrokes would hold the next one's write behind it.
 */
function scheduleCompaction(key: string): void {
  clearTimeout(compactionTimers.get(key));
  const timer = setTimeout(() => {
    if (compactionTimers.get(key) !== timer) return;
    compactionTimers.delete(key);
    // Nothing is lost when this fails: the patches stay, and the next write or load folds them.
    const run = () => void onChain(key, () => compactRecord(key)).catch(() => undefined);
    const idle = (globalThis as {requestIdleCallback?: (fn: () => void, options: {timeout: number}) => number}).requestIdleCallback;
    if (typeof idle === 'function') idle(run, {timeout: COMPACTION_WAIT_MS});
    else run();
  }, COMPACTION_QUIET_MS);
  compactionTimers.set(key, timer);
}

/**
 * Rewrites a key's payload record as the text its patches make and deletes
 * them, in one transaction: what the draft holds does not change, whichever
 * window wrote it.
 */
async function compactRecord(key: string): Promise<void> {
  await recoveryTransaction('readwrite', async (store) => {
    const [value, edits] = await Promise.all([requestValue(store.get(key)), requestValue(store.getAllKeys(editRange(key)))]);
    if (edits.length) {
      // The record is written again with its edits, which it then holds.
      const read = await readRecordWithParts(store, key);
      if (isUsableRecord(read.record)) putRecord(store, read.record, read.onDisk);
      return;
    }
    const onDisk = storedPartsOf(value);
    if (!isPlainObject(value) || onDisk.payload === null || !onDisk.patches.length) return;
    let text = knownPayloadText(key, onDisk);
    if (text === null) {
      const {payload, patches} = await readPayloadParts(store, key, onDisk);
      const base = partText(payload, onDisk.payload);
      text = base === null ? null : patchedText(base, onDisk.payload, onDisk.patches, patches);
      // A draft that cannot be read whole stays as it is, for whoever can.
      if (text === null) return;
    }
    const {stamp} = putPayloadText(store, key, text, {...onDisk, payload: null, patches: onDisk.patches});
    const {patches: _patches, ...fields} = value;
    store.put({...fields, version: STORED_VERSION, payloadStamp: stamp});
  });
}

/** What a draft's write takes over from the record stored under its key: the baseline and acknowledgements. */
interface StoredState {
  lineage: string;
  baseline: ReportDocument | null;
  observedOriginals?: PlainObject;
  acknowledgedSequence?: number;
  acceptedFieldSequence?: number;
  heldFields?: unknown;
}

/**
 * The stored state of a draft key, null when it holds no draft this version
 * can read. Neither document is edited by the caller, so the baseline may be
 * the very document this window holds, and its record is read only when it is
 * not; the payload is not read at all.
 */
async function readStoredState(store: IDBObjectStore, key: string): Promise<{state: StoredState | null; onDisk: StoredParts}> {
  const [value, edits] = await Promise.all([requestValue(store.get(key)), requestValue(store.getAllKeys(editRange(key)))]);
  const onDisk = {...storedPartsOf(value), edits};
  if (onDisk.payload === null || !isPlainObject(value)) {
    const record = decodeRecord(value);
    return {state: isUsableRecord(record) ? record : null, onDisk};
  }
  if (!isPlainObject(value.owner) || typeof value.lineage !== 'string') return {state: null, onDisk};
  let baseline: ReportDocument | null = null;
  if (onDisk.baseline !== null) {
    baseline = knownBaseline(key, onDisk.baseline);
    if (!baseline) {
      const text = partText(await requestValue(store.get(partKey(key, 'baseline'))), onDisk.baseline);
      try {
        baseline = text === null ? null : (JSON.parse(text) as ReportDocument);
      } catch {
        baseline = null;
      }
      if (!isPlainObject(baseline)) return {state: null, onDisk};
    }
  }
  return {state: {...(value as unknown as StoredState), baseline}, onDisk};
}

/** Every draft on disk, with the documents and patches of its records joined to it. */
function decodeAll(values: readonly unknown[]): unknown[] {
  const parts = new Map<string, StoredPartRecords>();
  for (const value of values) {
    if (!isPartRecord(value)) continue;
    const record = value as {draftKey?: unknown; part: string; stamp?: unknown};
    if (typeof record.draftKey !== 'string') continue;
    const entry = parts.get(record.draftKey) ?? {};
    if (record.part === 'payload' || record.part === 'baseline') entry[record.part] = value;
    else if (record.part === 'edit') (entry.edits ??= []).push(value);
    else if (record.part === 'patch' && typeof record.stamp === 'string') (entry.patches ??= new Map()).set(record.stamp, value);
    else continue;
    parts.set(record.draftKey, entry);
  }
  const records = new Map<string, unknown>();
  const decoded: unknown[] = [];
  for (const value of values) {
    if (isPartRecord(value)) continue;
    if (isPlainObject(value) && typeof value.key === 'string') records.set(value.key, value);
    decoded.push(decodeRecord(value, isPlainObject(value) && typeof value.key === 'string' ? parts.get(value.key) : undefined));
  }
  // Drafts whose own record was not written yet, only their edits on top of the draft they continue.
  const stored = (key: string) => (records.has(key) || parts.has(key) ? {value: records.get(key), parts: parts.get(key) ?? {}} : undefined);
  for (const [key, entry] of parts) {
    if (records.has(key) || !entry.edits?.length) continue;
    const record = decodeContinuation(entry.edits, stored);
    if (record !== undefined) decoded.push(record);
  }
  return decoded;
}

function isUsableRecord(value: unknown): value is RecoveryDraft {
  return isPlainObject(value) && value.version === 1 && isPlainObject(value.payload) && isPlainObject(value.owner);
}

/** Chains work on one draft key so that writes of a key never overlap. */
function onChain<T>(key: string, fn: () => Promise<T>, alsoWaitFor?: string): Promise<T> {
  const previous = Promise.all([chains.get(key), alsoWaitFor ? chains.get(alsoWaitFor) : undefined]).catch(() => undefined);
  const run = previous.then(fn);
  const tail = run.catch(() => undefined);
  chains.set(key, tail);
  void tail.then(() => {
    if (chains.get(key) === tail) chains.delete(key);
  });
  return run;
}

// A page's first write of a draft that continues another puts the whole
// report and its baseline under a key of its own: one long transaction, and
// the edit of every key typed meanwhile would queue behind it, so that a kill
// during it took those keys with it. Until that write, the draft's edits hold
// it on disk on top of the one it continues, so the write waits, as the
// folding of patches does, for typing to pause and the page to be idle; for
// no longer than FIRST_WRITE_WAIT_MS while typing goes on, so that the edits
// a load must follow stay few.
const FIRST_WRITE_WAIT_MS = 10_000;
// Per draft key, when this window last committed to it.
const lastCommits = new Map<string, number>();
// Renewed when tests start a new page load: a write put off by the one before must not run into it.
let pageLoad = 0;

/** Resolves once no commit has come for the key for a while and the page is idle; false when the page load has ended. */
async function typingPause(key: string): Promise<boolean> {
  const load = pageLoad;
  const until = Date.now() + FIRST_WRITE_WAIT_MS;
  for (;;) {
    const wait = Math.min(until, (lastCommits.get(key) ?? 0) + COMPACTION_QUIET_MS) - Date.now();
    if (wait <= 0) break;
    await new Promise((resolve) => setTimeout(resolve, wait));
  }
  const idle = (globalThis as {requestIdleCallback?: (fn: () => void, options: {timeout: number}) => number}).requestIdleCallback;
  if (typeof idle === 'function' && Date.now() < until) await new Promise<void>((resolve) => idle(() => resolve(), {timeout: COMPACTION_WAIT_MS}));
  return load === pageLoad;
}

interface QueuedPersist {
  draft: RecoveryDraft;
  checkpoints: readonly BaselineCheckpoint[];
  started: boolean;
  run: Promise<RecoveryDraft>;
  tail: Promise<unknown> | undefined;
}

const queuedPersists = new Map<string, QueuedPersist>();

/**
 * Writes the window's latest draft of a key. Typing saves on every keystroke,
 * faster than IndexedDB takes one write after another, so a write still
 * waiting its turn takes the newer draft instead of queueing one more: each
 * draft carries all that came before it (payload, field edits, held
 * checkpoints), and the durable copy then trails the screen by one write, not
 * by a queue that grows with typing speed. Only a write that is the last thing
 * chained on the key is replaced, so nothing queued after it changes order.
 */
function persistLatest(
  key: string,
  draft: RecoveryDraft,
  checkpoints: readonly BaselineCheckpoint[],
  alsoWaitFor?: string,
  untilTypingPauses = false,
): Promise<RecoveryDraft> {
  const queued = queuedPersists.get(key);
  if (queued && !queued.started && !alsoWaitFor && chains.get(key) === queued.tail) {
    queued.draft = draft;
    queued.checkpoints = checkpoints;
    return queued.run;
  }
  const entry = {draft, checkpoints, started: false} as QueuedPersist;
  entry.run = onChain(
    key,
    async () => {
      if (untilTypingPauses && !(await typingPause(key))) return entry.draft;
      entry.started = true;
      if (queuedPersists.get(key) === entry) queuedPersists.delete(key);
      return persistDraft(entry.draft, entry.checkpoints);
    },
    alsoWaitFor,
  );
  entry.tail = chains.get(key);
  queuedPersists.set(key, entry);
  return entry.run;
}

// --- lifecycle ---------------------------------------------------------------------------------

// The keys whose records named patches at the last full read.
let patchedKeys: string[] = [];
// The keys that held only edits on top of the draft they continue at the last full read.
let continuationKeys: string[] = [];

export async function refreshRecoveryRecords(): Promise<void> {
  const values = await recoveryTransaction('readonly', (store) => requestValue(store.getAll()));
  patchedKeys = [
    ...new Set([
      ...values.filter((v) => isPlainObject(v) && v.version === PATCHED_VERSION && typeof v.key === 'string').map((v) => (v as {key: string}).key),
      ...values.filter((v) => isPartRecord(v) && (v as {part: string}).part === 'edit').map((v) => String((v as {draftKey: unknown}).draftKey)),
    ]),
  ];
  const recordKeys = new Set(values.filter((v) => !isPartRecord(v) && isPlainObject(v)).map((v) => (v as {key: unknown}).key));
  continuationKeys = patchedKeys.filter((key) => !recordKeys.has(key));
  const records = decodeAll(values);
  const next = new Map<string, RecoveryDraft>();
  let unsupported = false;
  for (const record of records as unknown[]) {
    if (isPlainObject(record) && record.key === PROBE_KEY) continue;
    if (!isUsableRecord(record)) {
      unsupported = true;
      continue;
    }
    next.set(record.key, record);
  }
  durable = next;
  for (const [key, copy] of working) {
    const stored = durable.get(key);
    if (stored && stored.revision === copy.draft.revision) {
      copy.draft = stored;
      copy.durableRevision = stored.revision;
    }
  }
  ready = true;
  publish();
  if (unsupported) throw namedError('VersionError', UNSUPPORTED_RECORD_MESSAGE);
}

export function initializeRecoveryStorage(): Promise<void> {
  if (!channel && g.BroadcastChannel && g.window !== undefined) {
    channel = new g.BroadcastChannel(RECOVERY_DATABASE);
    channel.onmessage = () => {
      refreshRecoveryRecords().catch((error: unknown) => reportStorageFailure(error, 'draft', 'read recovery storage'));
    };
  }
  if (initialization) return initialization;
  const run = (async () => {
    await refreshRecoveryRecords();
    // Patches left by a page that closed before it folded them are folded
    // when the page is idle; a draft left only as edits on top of another gets
    // its own record at once, so that pages killed one after another never
    // leave a draft that only a long line of others can give.
    for (const key of continuationKeys) void onChain(key, () => compactRecord(key)).catch(() => undefined);
    for (const key of patchedKeys) if (!continuationKeys.includes(key)) scheduleCompaction(key);
    for (const draft of ownedRecoveryDrafts()) await applyReportWriteAck(draft);
  })().catch((error: unknown) => {
    initialization = null;
    ready = true;
    publish();
    reportStorageFailure(error, 'draft', 'open recovery storage');
    throw error;
  });
  initialization = run;
  return run;
}

// --- committing -------------------------------------------------------------------------------------

// Per draft key, the checkpoint walk of its latest commit while it waits for
// that commit's edit to reach the disk. It fills the checkpoint list the
// commit handed to its working copy and its write.
const pendingWalks = new Map<string, {run: () => void; done: Promise<void>}>();

/** Runs the key's pending checkpoint walk now: its result is about to be read. */
function settleWalk(key: string): void {
  const walk = pendingWalks.get(key);
  if (!walk) return;
  pendingWalks.delete(key);
  walk.run();
}

/**
 * Whether a pre-edit copy took over no server value. One that is the pending
 * draft's own content differs from the baseline only by local changes, which
 * checkpoints leave alone; once acknowledged, one that is the baseline itself
 * differs from it nowhere. Identity settles the usual case, text the rest,
 * and both spare the row-by-row walk of three whole reports. With
 * knownTextsOnly, a text not made yet answers false (not known) rather than
 * being made.
 */
function tookNoServerValue(continued: RecoveryDraft, preEditCopy: ReportDocument, knownTextsOnly = false): boolean {
  if (continued.pending ? preEditCopy === continued.payload : preEditCopy === continued.baseline) return true;
  if (!continued.pending && continued.baseline === null) return false;
  if (knownTextsOnly && !(committedTexts.has(preEditCopy) && (continued.pending ? hasPayloadText(continued) : baselineTexts.has(continued.baseline!)))) {
    return false;
  }
  const preEditText = committedTexts.get(preEditCopy) ?? reportText(preEditCopy);
  return continued.pending ? preEditText === draftPayloadText(continued) : preEditText === baselineText(continued.baseline!);
}

/** A commit that could not be prepared is held in memory as it was typed, unsaved and, after an edit, for review. */
function keepUnprepared(draft: RecoveryDraft, payloadText: string, afterEdit: boolean): void {
  if (afterEdit) draft.reviewRequired = true;
  draft.payload = JSON.parse(payloadText) as ReportDocument;
  payloadTexts.set(draft.key, {revision: draft.revision, payload: draft.payload, text: payloadText});
  working.set(draft.key, {draft, durableRevision: null});
  publish();
}

function sameReport(a: ReportDocument | null | undefined, b: ReportDocument | null | undefined): boolean {
  return !!a && !!b && a.id === b.id;
}

/** The draft this window continues: its own key's copy, else the remembered origin. */
function continuedDraft(owner: OfflineOwner, reportId: string): RecoveryDraft | null {
  const key = windowDraftKey(owner, reportId);
  const own = working.get(key)?.draft ?? durable.get(key);
  if (own) return own;
  const remembered = rememberedOrigins.get(ownerReportKey(owner, reportId));
  if (!remembered) return null;
  const current = snapshot.drafts.get(remembered.key);
  return current && current.revision === remembered.revision ? current : remembered;
}

export async function commitRecoveryDraft(
  report: ReportDocument,
  metadata: ReportSaveMetadata = {},
  baseline?: ReportDocument | null,
  restored = false,
  recoveryUploads?: PendingPhotoUpload[],
  preEditCopy?: ReportDocument | null,
): Promise<RecoveryDraft> {
  const owner = getOfflineOwner();
  if (!owner) throw new Error('Sign in to save your work.');
  const reportId = String(report.id);
  const continued = restored ? null : continuedDraft(owner, reportId);
  if (!restored && recoveryBranches(reportId).length > 1 && !protectedRecoveryReportIds().includes(reportId)) {
    throw new Error(MULTIPLE_DRAFTS_MESSAGE);
  }
  const key = restored ? JSON.stringify([owner.userId, owner.companyId, reportId, randomId()]) : windowDraftKey(owner, reportId);
  const revision = randomId();
  commitOrders.set(revision, ++commitCount);
  const payloadText = reportText(report);
  const draft: RecoveryDraft = {
    key,
    version: 1,
    owner: {userId: owner.userId, companyId: owner.companyId},
    reportId,
    revision,
    editedAt: Date.now(),
    lineage: continued ? continued.lineage || continued.key : randomId(),
    // Replaced by a copy of its own once the edit is on disk.
    payload: report,
    baseline: continued ? continued.baseline : baseline ? copyDocument(baseline) : null,
    metadata: mergeRecoveryMetadata(continued?.metadata, metadata),
    pending: true,
    reviewRequired: restored,
  };
  if (continued) {
    if (continued.acknowledgedSequence !== undefined) draft.acknowledgedSequence = continued.acknowledgedSequence;
    if (continued.observedOriginals) draft.observedOriginals = continued.observedOriginals;
    if (continued.heldFields?.length) draft.heldFields = cloneJson(continued.heldFields);
    if (continued.key !== key) draft.parent = {key: continued.key, revision: continued.revision};
    else if (continued.parent) draft.parent = continued.parent;
  }
  const uploads = recoveryUploads ?? continued?.recoveryUploads;
  if (uploads) draft.recoveryUploads = cloneJson(uploads);

  const checkpoints: BaselineCheckpoint[] = [];
  // The pre-edit copy whose server values, if it took any over, go into the baseline.
  let walkFrom: ReportDocument | null = null;
  try {
    if (!restored && continued && preEditCopy && (preEditCopy.companyId ?? owner.companyId) === owner.companyId) {
      // Those of the draft this one continues are carried over, its pending walk first.
      settleWalk(continued.key);
      checkpoints.push(...(working.get(continued.key)?.checkpoints ?? []));
      if (!tookNoServerValue(continued, preEditCopy, true)) walkFrom = preEditCopy;
    }
    const fieldMode = !!continued?.fieldEdits;
    const firstSave = !continued && !!metadata.isFirstSave && !baseline;
    let preEdit = preEditCopy && sameReport(preEditCopy, report) && (preEditCopy.companyId ?? owner.companyId) === owner.companyId ? preEditCopy : null;
    if (!preEdit && continued && fieldMode && !continued.baseline && !baseline && continued.metadata.isFirstSave) preEdit = continued.payload;
    if (!restored && (!continued || !continued.pending || fieldMode) && (firstSave || preEdit)) {
      const sequence = (continued?.fieldSequence ?? 0) + 1;
      const operations = planFieldEdits(report, preEdit, draft.metadata);
      draft.fieldSequence = sequence;
      draft.acceptedFieldSequence = continued?.acceptedFieldSequence ?? 0;
      draft.fieldEdits = [...(continued?.fieldEdits ?? []), {revision, sequence, operations}];
    } else if (fieldMode && continued) {
      // A change that no field edit records cannot be sent safely.
      draft.fieldSequence = continued.fieldSequence ?? 0;
      draft.acceptedFieldSequence = continued.acceptedFieldSequence ?? 0;
      draft.fieldEdits = cloneJson(continued.fieldEdits ?? []);
      if (draftPayloadText(continued) !== payloadText) draft.reviewRequired = true;
    }
    // A commit that may be held by its edit alone must know now whether it
    // takes server values into the baseline; so must one that stays in memory.
    if (walkFrom && continued && (isStoragePaused() || (!!draft.parent && !knownPayloads.has(key) && !draft.observedOriginals))) {
      if (!tookNoServerValue(continued, walkFrom)) checkpoints.push(...diffServerAgainstBaseline(continued, walkFrom));
      walkFrom = null;
    }
  } catch (error) {
    keepUnprepared(draft, payloadText, !!preEditCopy);
    reportStorageFailure(error, 'draft', 'prepare latest draft');
    throw error;
  }
  recordBaselineEvent('snapshot', {reportId, revision, sequence: draft.fieldSequence ?? null, hasPreEdit: !!preEditCopy});

  const paused = isStoragePaused();
  lastCommits.set(key, Date.now());
  // On disk before anything renders it; the draft's full write below follows when the previous one is done.
  const edit = paused ? null : putEditAtOnce(draft, payloadText);
  // The checkpoint walk compares whole reports row by row: with the edit on
  // its way it waits until the edit is on disk (or until someone needs its
  // result first), so it holds neither the key's write nor its frame.
  const walkPending = !!walkFrom && !!edit;
  if (walkFrom && continued) {
    const from = walkFrom;
    const walk = () => {
      if (!tookNoServerValue(continued, from)) checkpoints.push(...diffServerAgainstBaseline(continued, from));
    };
    if (edit) {
      const deferred = () => {
        try {
          walk();
        } catch (error) {
          // The edit is on disk already: the draft's own write, which waits for
          // this walk, puts it on disk marked for review.
          draft.reviewRequired = true;
          publish();
          reportStorageFailure(error, 'draft', 'prepare latest draft');
        }
      };
      let ran!: () => void;
      const pending = {
        run: () => {
          ran();
          deferred();
        },
        done: new Promise<void>((resolve) => (ran = resolve)),
      };
      // Only the latest commit's walk waits; one before it is settled first, never dropped.
      settleWalk(key);
      pendingWalks.set(key, pending);
      void edit.then(() => {
        if (pendingWalks.get(key) === pending) settleWalk(key);
      });
    } else {
      try {
        walk();
      } catch (error) {
        keepUnprepared(draft, payloadText, true);
        reportStorageFailure(error, 'draft', 'prepare latest draft');
        throw error;
      }
    }
  }
  // The draft holds the committed report until its edit is on disk, then a
  // copy of its own: making that copy is as costly as the edit's text, and
  // need not hold the keystroke's frame.
  payloadTexts.set(key, {revision, payload: report, text: payloadText});
  committedTexts.set(report, payloadText);
  const takeOwnCopy = () => {
    if (draft.payload !== report) return;
    draft.payload = JSON.parse(payloadText) as ReportDocument;
    committedTexts.set(draft.payload, payloadText);
    const known = payloadTexts.get(key);
    if (known?.revision === revision && known.payload === report) payloadTexts.set(key, {revision, payload: draft.payload, text: payloadText});
  };
  if (edit) void edit.then(takeOwnCopy);
  else takeOwnCopy();
  working.set(key, {draft, durableRevision: null, ...(checkpoints.length || walkPending ? {checkpoints} : {})});
  publish();
  if (paused) {
    // Local writes are refused while storage is paused, but what the user
    // types must not be: the draft stays in memory, counted unsaved, and is
    // written once storage answers again.
    writeBackWhenStorageAnswers();
    return draft;
  }
  stopWaitingForStorage?.();
  stopWaitingForStorage = null;
  // Until this window has put the key's payload on disk, its first write is
  // the whole report: a draft that continues another is then held by its
  // edits, and is on disk once its edit is.
  // A commit that takes server values into the baseline completes with its own write.
  const heldByEdits = !!edit && !!draft.parent && !knownPayloads.has(key) && !checkpoints.length && !walkPending && !draft.observedOriginals;
  const written = persistLatest(key, draft, checkpoints, continued && continued.key !== key ? continued.key : undefined, heldByEdits).catch(
    (error: unknown) => {
      reportStorageFailure(error, 'draft', 'commit latest draft');
      throw error;
    },
  );
  if (heldByEdits && (await edit)) {
    void written.catch(() => undefined);
    const copy = working.get(key);
    if (copy && copy.draft.revision === revision && copy.durableRevision !== revision) {
      copy.durableRevision = revision;
      publish();
    }
    return copy?.draft ?? draft;
  }
  await written;
  return working.get(key)?.draft ?? durable.get(key) ?? draft;
}

/** The draft's own deletions, as operations that observed rows and checkpoints must leave alone. */
function metadataDeletions(metadata: ReportSaveMetadata): RowOperation[] {
  const del = (table: string, ids?: readonly string[]) => (ids ?? []).map((id) => ({table, operation: 'delete' as const, data: {id}}));
  return [
    ...del('report_observations', metadata.deletedObservationIds),
    ...del('distribution_boards', metadata.deletedBoardIds),
    ...del('report_circuits', metadata.deletedCircuitIds),
  ];
}

async function queuedOperations(draft: RecoveryDraft): Promise<RowOperation[]> {
  if (!isSameOwner(draft.owner)) return [];
  return (await getReportOfflineQueue(draft.reportId)) as RowOperation[];
}

/** Folds observed server rows into the baseline, leaving out rows that queued or draft deletions remove. */
function foldObservations(record: RecoveryDraft, pendingOps: readonly RowOperation[]): void {
  if (!record.observedOriginals) return;
  const deletes = pendingOps.filter((op) => op.operation === 'delete');
  record.observedOriginals = dropObservedRows(record.observedOriginals as ObservedOriginals, deletes);
  record.baseline = foldObservedOriginals(record.baseline, record.observedOriginals as ObservedOriginals);
}

/** Writes a draft; a stored record's baseline and acknowledgements win, since acknowledgements move them. */
async function persistDraft(draft: RecoveryDraft, checkpoints: readonly BaselineCheckpoint[] = []): Promise<RecoveryDraft> {
  // The checkpoints are read below: a walk waiting for its edit to land is
  // waited for, not run now in the key's own task.
  const walk = pendingWalks.get(draft.key);
  if (walk) await walk.done;
  settleWalk(draft.key);
  const pendingOps = draft.observedOriginals || checkpoints.length ? [...(await queuedOperations(draft)), ...metadataDeletions(draft.metadata)] : [];
  let applied: string[] = [];
  const written = await recoveryTransaction('readwrite', async (store) => {
    const {state: stored, onDisk} = await readStoredState(store, draft.key);
    // Only top-level fields of the record are replaced below, and every
    // helper returns new documents, so a shallow copy keeps `draft` as it
    // was; a deep copy here cost two whole reports on every keystroke.
    const next: RecoveryDraft = {...draft};
    if (stored && !draft.reviewRequired && stored.lineage === draft.lineage) {
      next.baseline = stored.baseline;
      if (stored.observedOriginals) next.observedOriginals = stored.observedOriginals;
      if (stored.acknowledgedSequence !== undefined) next.acknowledgedSequence = stored.acknowledgedSequence;
      // Acknowledgements add held values and the member's decisions remove them, both on the stored record.
      if (isHeldFieldList(stored.heldFields) && stored.heldFields.length) next.heldFields = stored.heldFields;
      else delete next.heldFields;
      if (next.fieldEdits && stored.acceptedFieldSequence !== undefined) {
        next.acceptedFieldSequence = Math.max(next.acceptedFieldSequence ?? 0, stored.acceptedFieldSequence);
        next.fieldEdits = next.fieldEdits.filter((e) => e.sequence > next.acceptedFieldSequence!);
      }
    }
    foldObservations(next, pendingOps);
    if (checkpoints.length) {
      const result = applyBaselineCheckpoints(next.baseline, checkpoints, pendingOps);
      next.baseline = result.baseline;
      applied = result.applied;
    }
    putRecord(store, next, onDisk);
    return next;
  });
  if (applied.length) {
    recordBaselineEvent('checkpoint', {
      reportId: written.reportId,
      revision: written.revision,
      sequence: written.fieldSequence ?? null,
      paths: applied,
      count: applied.length,
    });
  }
  durable.set(written.key, written);
  const copy = working.get(written.key);
  if (copy && copy.draft.revision === written.revision) {
    copy.draft = written;
    copy.durableRevision = written.revision;
    delete copy.checkpoints;
  }
  publish();
  postChanged();
  return written;
}

/** Called whenever an editor shows the server copy: server rows the local copies lack join the baseline. */
export async function observeRecoveryReport(serverReport: ReportDocument): Promise<void> {
  const reportId = String(serverReport.id);
  const draft = readRecoveryDraft(reportId);
  recordBaselineEvent('observe', {reportId, revision: draft?.revision ?? null, sequence: draft?.fieldSequence ?? null});
  const owner = getOfflineOwner();
  if (!draft || draft.reviewRequired || recoveryBranches(reportId).length > 1) return;
  // The editor shows the draft's own payload while it is pending: that copy holds no
  // server row the payload lacks, and reading the journal for it cost every keystroke.
  if (serverReport === draft.payload) return;
  if (!owner || !isSameOwner(draft.owner, owner) || (serverReport.companyId !== undefined && serverReport.companyId !== owner.companyId)) return;
  const pendingOps = [...(await queuedOperations(draft)), ...metadataDeletions(draft.metadata)];
  const prior = draft.observedOriginals as ObservedOriginals | undefined;
  const next = computeObservedOriginals(draft.baseline, serverReport, draft.payload, pendingOps, prior);
  if (!next) return;
  const merged = mergeObservedOriginals(prior, next, next.refreshKeys ?? []);
  await onChain(draft.key, async () => {
    const written = await recoveryTransaction('readwrite', async (store) => {
      const read = await readRecordWithParts(store, draft.key);
      const stored = read.record as RecoveryDraft | undefined;
      if (!isUsableRecord(stored) || stored.lineage !== draft.lineage || stored.reviewRequired || !isSameOwner(stored.owner)) return null;
      // A record read from the store is this transaction's own copy.
      const record = stored;
      record.observedOriginals = merged;
      foldObservations(record, pendingOps);
      putRecord(store, record, read.onDisk);
      return record;
    });
    if (!written) return;
    durable.set(written.key, written);
    const copy = working.get(written.key);
    if (copy) copy.draft = {...copy.draft, baseline: written.baseline, observedOriginals: written.observedOriginals as PlainObject};
    publish();
    postChanged();
  }).catch((error: unknown) => {
    reportStorageFailure(error, 'draft', 'retain observed row originals');
    throw error;
  });
}

// --- acknowledgements --------------------------------------------------------------------------------

export async function applyReportWriteAck(draft: RecoveryDraft): Promise<void> {
  try {
    const ack = await readReportWriteAck(draft.owner, draft.reportId, draft.lineage);
    if (!ack || !belongsToDraft(draft, ack) || ack.sequence <= (draft.acknowledgedSequence ?? 0)) return;
    await updateRecoveryBaseline(ack.report, draft, ack);
  } catch (error) {
    reportStorageFailure(error, 'draft', 'retain acknowledged report baseline');
    throw error;
  }
}

const PARENT_KEYS: Readonly<Record<string, string>> = {report_circuits: 'boardId', report_circuit_tests: 'circuitId'};

/** Field operations on circuits and tests first set their parent id, so that a moved row lands on its board. */
function withParentsFirst(operations: readonly RowOperation[]): RowOperation[] {
  const out: RowOperation[] = [];
  for (const op of operations) {
    const parentKey = PARENT_KEYS[op.table];
    if (op.fieldPath && parentKey && op.fieldPath[0] !== parentKey) {
      const parent = op.data[parentKey] ?? op.base?.[parentKey];
      if (typeof parent === 'string') {
        out.push({table: op.table, operation: 'update', fieldPath: [parentKey], data: {id: op.data.id, [parentKey]: parent}, base: op.base ?? null});
      }
    }
    out.push(op);
  }
  return out;
}

function advanceFieldEdits(record: RecoveryDraft, ack: ReportWriteAck): void {
  if (!record.fieldEdits || ack.fieldSequence === undefined) return;
  const accepted = Math.max(record.acceptedFieldSequence ?? 0, ack.fieldSequence);
  record.acceptedFieldSequence = accepted;
  record.fieldEdits = record.fieldEdits.filter((e) => e.sequence > accepted);
  const settled = ack.settledFields ?? [];
  if (settled.length === 0) return;
  const held = heldFieldsOf(ack.lostFields ?? [], settled, Date.now(), randomId);
  if (held.length) record.heldFields = mergeHeldFields(record.heldFields, held);
  const settledPaths = settled.map((s) => JSON.stringify([s.table, s.data.id, s.fieldPath ?? []]));
  const underSettled = ack.operations.filter((op) =>
    settled.some(
      (s) =>
        s.table === op.table &&
        s.data.id === op.data.id &&
        (s.fieldPath ?? []).every((k, i) => op.fieldPath?.[i] === k) &&
        !settledPaths.includes(JSON.stringify([op.table, op.data.id, op.fieldPath ?? []])),
    ),
  );
  let payload = applyOperationsToReport(record.reportId, record.payload, withParentsFirst([...settled, ...underSettled]));
  for (const edit of record.fieldEdits) payload = applyOperationsToReport(record.reportId, payload, withParentsFirst(edit.operations));
  if (payload) record.payload = payload;
}

export async function updateRecoveryBaseline(report: ReportDocument, draft?: RecoveryDraft | null, ack?: ReportWriteAck): Promise<void> {
  const target = draft ?? readRecoveryDraft(String(report.id));
  if (!target) return;
  await onChain(target.key, async () => {
    const updated = await recoveryTransaction('readwrite', async (store) => {
      const read = await readRecordWithParts(store, target.key);
      const stored = read.record as RecoveryDraft | undefined;
      if (!isUsableRecord(stored) || stored.lineage !== target.lineage) return null;
      if (ack && ack.sequence <= (stored.acknowledgedSequence ?? 0)) return null;
      const next = stored;
      if (ack) {
        advanceFieldEdits(next, ack);
        next.baseline = applyOperationsToReport(next.reportId, next.baseline, withParentsFirst(ack.operations)) ?? next.baseline;
        next.acknowledgedSequence = ack.sequence;
      } else {
        next.baseline = copyDocument(report);
      }
      next.baseline = foldObservedOriginals(next.baseline, next.observedOriginals as ObservedOriginals | undefined);
      putRecord(store, next, read.onDisk);
      return next;
    });
    if (!updated) return;
    const copy = working.get(updated.key);
    if (copy) {
      if (copy.draft.revision === updated.revision) {
        copy.draft = updated;
        copy.durableRevision = updated.revision;
      } else {
        copy.draft = {...copy.draft, baseline: updated.baseline, acknowledgedSequence: updated.acknowledgedSequence, ...heldPart(updated)};
      }
    }
    // Only this record changed, and it is the one just written: rereading
    // every draft here made each acknowledgement cost as much as the largest
    // report on the device.
    durable.set(updated.key, updated);
    publish();
    recordBaselineEvent('acknowledge', {
      reportId: updated.reportId,
      revision: updated.revision,
      sequence: ack?.sequence ?? null,
      count: ack?.operations.length ?? 0,
    });
    postChanged();
  });
}

export async function acknowledgeRecoveryDraft(report: ReportDocument, baseline: ReportDocument = report, revision?: string): Promise<boolean> {
  const draft = readRecoveryDraft(String(report.id));
  if (!draft || (revision !== undefined && draft.revision !== revision)) return false;
  if (JSON.stringify(draft.payload) !== JSON.stringify(report)) return false;
  return onChain(draft.key, async () => {
    const done = await recoveryTransaction('readwrite', async (store): Promise<{record: RecoveryDraft; removedParent: string | null} | null> => {
      const read = await readRecordWithParts(store, draft.key);
      const stored = read.record as RecoveryDraft | undefined;
      const copy = working.get(draft.key);
      if (!isUsableRecord(stored) || stored.revision !== draft.revision) return null;
      if (copy && copy.draft.revision !== draft.revision) return null;
      const next = stored;
      next.pending = false;
      if (next.fieldEdits) {
        next.fieldEdits = [];
        next.acceptedFieldSequence = next.fieldSequence ?? 0;
      }
      next.metadata = {};
      next.baseline = foldObservedOriginals(copyDocument(baseline), next.observedOriginals as ObservedOriginals | undefined);
      putRecord(store, next, read.onDisk);
      let removedParent: string | null = null;
      if (next.parent) {
        const parent = (await readRecord(store, next.parent.key)) as RecoveryDraft | undefined;
        if (parent && parent.revision === next.parent.revision) {
          deleteRecord(store, next.parent.key);
          removedParent = next.parent.key;
        }
      }
      return {record: next, removedParent};
    });
    if (!done) return false;
    working.delete(draft.key);
    durable.set(done.record.key, done.record);
    if (done.removedParent) durable.delete(done.removedParent);
    publish();
    postChanged();
    return true;
  });
}

// --- values held for review ---------------------------------------------------------------------------

const heldPart = (draft: RecoveryDraft): {heldFields?: HeldField[]} => (draft.heldFields?.length ? {heldFields: draft.heldFields} : {});

export interface HeldRecoveryField {
  draft: RecoveryDraft;
  field: HeldField;
}

/**
 * The account's values that lost to another device and wait for the member, oldest first,
 * once each: a draft that continues another carries its held values along.
 */
export function heldRecoveryFields(): HeldRecoveryField[] {
  const byId = new Map<string, HeldRecoveryField>();
  for (const draft of ownedRecoveryDrafts()) {
    if (!isHeldFieldList(draft.heldFields)) continue;
    for (const field of draft.heldFields) {
      const seen = byId.get(field.id);
      if (!seen || seen.draft.editedAt < draft.editedAt) byId.set(field.id, {draft, field});
    }
  }
  return [...byId.values()].sort((a, b) => a.field.heldAt - b.field.heldAt);
}

export const HELD_FIELD_CHANGED = 'This value changed while reviewing. Check it again.';

/** Removes one held value from every draft of the report that holds it, on disk and in this window. */
async function dropHeldField(reportId: string, fieldId: string): Promise<void> {
  const holders = ownedRecoveryDrafts().filter((d) => d.reportId === reportId && isHeldFieldList(d.heldFields) && d.heldFields.some((h) => h.id === fieldId));
  if (holders.length === 0) throw new Error(HELD_FIELD_CHANGED);
  for (const draft of holders) {
    await onChain(draft.key, async () => {
      const updated = await recoveryTransaction('readwrite', async (store) => {
        const read = await readRecordWithParts(store, draft.key);
        const stored = read.record as RecoveryDraft | undefined;
        if (!isUsableRecord(stored) || !isHeldFieldList(stored.heldFields) || !stored.heldFields.some((h) => h.id === fieldId)) return null;
        const next = stored;
        next.heldFields = stored.heldFields.filter((h) => h.id !== fieldId);
        if (next.heldFields.length === 0) delete next.heldFields;
        putRecord(store, next, read.onDisk);
        return next;
      });
      const copy = working.get(draft.key);
      if (copy && isHeldFieldList(copy.draft.heldFields)) {
        const {heldFields: _drop, ...rest} = copy.draft;
        const left = copy.draft.heldFields.filter((h) => h.id !== fieldId);
        copy.draft = {...rest, ...(left.length ? {heldFields: left} : {})};
      }
      if (updated) durable.set(updated.key, updated);
      publish();
      postChanged();
    });
  }
}

function findHeld(reportId: string, fieldId: string): HeldRecoveryField {
  const found = heldRecoveryFields().find((h) => h.draft.reportId === reportId && h.field.id === fieldId);
  if (!found) throw new Error(HELD_FIELD_CHANGED);
  return found;
}

/** The member keeps the other device's value: the held one is dropped. */
export async function discardHeldField(reportId: string, fieldId: string): Promise<void> {
  findHeld(reportId, fieldId);
  await dropHeldField(reportId, fieldId);
}

/**
 * The member applies the held value again: it becomes a new edit of the report, based on
 * the value the server kept, and is saved like any other. The returned draft is the one
 * to save; an open editor takes it over through the draft-selected event.
 */
export async function applyHeldField(reportId: string, fieldId: string): Promise<RecoveryDraft> {
  const {field} = findHeld(reportId, fieldId);
  // The new edit continues the report's draft, also when this window has not opened it.
  rememberRecoveryOrigin(reportId);
  const draft = readRecoveryDraft(reportId);
  if (!draft || draft.reviewRequired || recoveryBranches(reportId).length > 1) throw new Error(MULTIPLE_DRAFTS_MESSAGE);
  // A pending draft's payload holds edits still to be sent; an acknowledged one's baseline is
  // the newest copy known to match the server, with the other device's value at the field.
  const before = draft.pending || !draft.baseline ? draft.payload : draft.baseline;
  const next = withHeldValue(reportId, before, field);
  if (!next) throw new Error(HELD_FIELD_CHANGED);
  await commitRecoveryDraft(next, {}, draft.baseline, false, undefined, before);
  await dropHeldField(reportId, fieldId);
  const committed = readRecoveryDraft(reportId);
  if (!committed) throw new Error(HELD_FIELD_CHANGED);
  return committed;
}

// --- other writes ---------------------------------------------------------------------------------------

export async function requireRecoveryDraftReview(draft: RecoveryDraft): Promise<void> {
  await onChain(draft.key, async () => {
    await recoveryTransaction('readwrite', async (store) => {
      const read = await readRecordWithParts(store, draft.key);
      const stored = read.record as RecoveryDraft | undefined;
      if (isUsableRecord(stored) && stored.pending && stored.revision === draft.revision) putRecord(store, {...stored, reviewRequired: true}, read.onDisk);
    });
    const copy = working.get(draft.key);
    if (copy && copy.draft.revision === draft.revision) copy.draft = {...copy.draft, reviewRequired: true};
    await refreshRecoveryRecords();
    postChanged();
  });
}

export async function selectRecoveryDraft(draft: RecoveryDraft): Promise<void> {
  const owner = getOfflineOwner();
  if (snapshot.unsaved.some((d) => d.reportId === draft.reportId)) throw new Error('Recover the unsaved input before choosing a saved draft.');
  if (!owner || !isSameOwner(draft.owner, owner)) throw new Error('Sign in to the account that owns this copy.');
  const pending = ownedRecoveryDrafts().filter((d) => d.reportId === draft.reportId && d.pending);
  await recoveryTransaction('readwrite', async (store) => {
    for (const d of pending) {
      const read = await readRecordWithParts(store, d.key);
      const stored = read.record as RecoveryDraft | undefined;
      if (!isUsableRecord(stored) || stored.revision !== d.revision) throw new Error('Recovery drafts changed while choosing.');
      putRecord(store, {...stored, reviewRequired: d.key !== draft.key}, read.onDisk);
    }
  });
  if (!isSameOwner(owner)) throw new Error('Your account changed during recovery.');
  reportOrigins.set(ownerReportKey(owner, draft.reportId), randomId());
  rememberedOrigins.set(ownerReportKey(owner, draft.reportId), {...draft, reviewRequired: false});
  await refreshRecoveryRecords();
  postChanged();
  if (g.window !== undefined && typeof g.dispatchEvent === 'function') {
    g.dispatchEvent(new CustomEvent(RECOVERY_DRAFT_SELECTED_EVENT, {detail: durable.get(draft.key) ?? draft}));
  }
}

export async function removeRecoveryDrafts(drafts: readonly RecoveryDraft[]): Promise<void> {
  await recoveryTransaction('readwrite', async (store) => {
    for (const d of drafts) {
      const stored = (await readRecord(store, d.key)) as RecoveryDraft | undefined;
      const copy = working.get(d.key);
      if (stored && stored.revision !== d.revision) throw new Error('A saved draft changed before it could be removed.');
      if (!isSameOwner(d.owner)) throw new Error('Sign in to the account that owns this copy.');
      if (copy && copy.draft.revision !== d.revision) throw new Error('A saved draft changed before it could be removed.');
    }
    for (const d of drafts) deleteRecord(store, d.key);
  });
  for (const d of drafts) {
    working.delete(d.key);
    payloadTexts.delete(d.key);
  }
  await refreshRecoveryRecords().catch(() => undefined);
  postChanged();
}

export function retainRecoveryExtra(id: string, value: unknown, retry: () => Promise<unknown>): string {
  const owner = getOfflineOwner();
  if (!owner) throw new Error('Sign in to save your work.');
  const revision = randomId();
  extras.set(id, {entry: {id, value, revision, owner: {...owner}}, retry});
  publish();
  return revision;
}

export function completeRecoveryExtra(id: string, revision: string): void {
  if (extras.get(id)?.entry.revision !== revision) return;
  extras.delete(id);
  publish();
}

export async function retryUnsavedDrafts(): Promise<void> {
  for (const [id, {entry, retry}] of [...extras]) {
    if (!isSameOwner(entry.owner)) throw new Error('Sign in to the account that owns the unsaved files.');
    await retry();
    completeRecoveryExtra(id, entry.revision);
  }
  for (const draft of [...snapshot.unsaved]) {
    if (!isSameOwner(draft.owner)) throw new Error('Sign in to the account that owns the unsaved changes.');
    await onChain(draft.key, () => persistDraft(draft, working.get(draft.key)?.checkpoints));
  }
}

export async function verifyRecoveryStorage(): Promise<void> {
  await refreshRecoveryRecords();
  await recoveryTransaction('readwrite', async (store) => {
    store.put({key: PROBE_KEY});
    store.delete(PROBE_KEY);
  });
}

export function discardUnsavedRecovery(expected: RecoverySnapshot): boolean {
  if (expected !== snapshot) return false;
  if (![...snapshot.unsaved, ...snapshot.extras].every((item) => isSameOwner(item.owner))) return false;
  for (const draft of snapshot.unsaved) working.delete(draft.key);
  extras.clear();
  publish();
  return true;
}

export function rememberRecoveryOrigin(reportId: string): void {
  const owner = getOfflineOwner();
  if (!owner) return;
  const key = ownerReportKey(owner, reportId);
  if (rememberedOrigins.has(key)) return;
  const draft = readRecoveryDraft(reportId);
  if (draft) rememberedOrigins.set(key, draft);
}

export function forgetRecoveryOrigin(reportId: string): void {
  const owner = getOfflineOwner();
  if (owner) rememberedOrigins.delete(ownerReportKey(owner, reportId));
}

// --- navigation guard --------------------------------------------------------------------------------------

export function guardRecoveryNavigation(): boolean {
  if (!hasUnsavedRecovery()) return true;
  if (g.window !== undefined && typeof g.dispatchEvent === 'function') g.dispatchEvent(new Event(SHOW_STORAGE_RECOVERY_EVENT));
  return false;
}

export function installRecoveryNavigationGuard(): () => void {
  const onBeforeUnload = (event: Event) => {
    if (!hasUnsavedRecovery()) return;
    event.preventDefault();
    (event as BeforeUnloadEvent).returnValue = '';
  };
  g.addEventListener?.('beforeunload', onBeforeUnload);
  g.__KELVANOR_CAN_RELOAD__ = guardRecoveryNavigation;
  return () => {
    g.removeEventListener?.('beforeunload', onBeforeUnload);
    if (g.__KELVANOR_CAN_RELOAD__ === guardRecoveryNavigation) g.__KELVANOR_CAN_RELOAD__ = undefined;
  };
}

/** Tests start each case as a fresh page load. */
export function resetRecoveryStoreForTests(): void {
  forgetConnection();
  openedBefore = false;
  writeBack = null;
  stopWaitingForStorage?.();
  stopWaitingForStorage = null;
  originId = randomId();
  reportOrigins.clear();
  durable = new Map();
  working.clear();
  pendingWalks.clear();
  payloadTexts.clear();
  knownParts.clear();
  knownPayloads.clear();
  editTips.clear();
  commitOrders.clear();
  lastCommits.clear();
  pageLoad++;
  for (const timer of compactionTimers.values()) clearTimeout(timer);
  compactionTimers.clear();
  extras.clear();
  rememberedOrigins.clear();
  chains.clear();
  ready = false;
  initialization = null;
  publish();
}

// --- wiring ------------------------------------------------------------------------------------------------------

registerJournalDraftAccess({
  recoveryBranchCount: (reportId) => recoveryBranches(reportId).length,
  draftNeedsReview: (reportId) => !!readRecoveryDraft(reportId)?.reviewRequired,
  applyAcknowledgement: async (owner, reportId) => {
    if (!isSameOwner(owner)) return;
    const draft = readRecoveryDraft(reportId);
    if (draft) await applyReportWriteAck(draft);
  },
});
registerPendingDraftReportIds((owner) =>
  ownedRecoveryDrafts()
    .filter((d) => d.pending && isSameOwner(d.owner, owner))
    .map((d) => d.reportId),
);
registerStorageRecoverySteps({retryUnsavedDrafts, verifyRecoveryStorage});
// The guard and the panel read the journal's memory hold through this store.
subscribeJournalHeld(() => publish());
