import {useCallback, useMemo, useRef, useState} from 'react';
import type {PlainObject} from '../../../base/merge.ts';
import {useReadOnly} from '../../../ui/read-only.tsx';
import {toast} from '../../../ui/toast.tsx';
import {createId} from '../../../base/createId.ts';
import type {SignerUser} from '../../signing/SignAsPicker.tsx';
import {useApplicationForm, type ApplicationFormContextValue} from '../ApplicationFormProvider.tsx';
import type {InspectionOutcome, ScheduleEntry} from '../../../data/eicrRecord.ts';
import type {ObservationDialogResult} from '../observationDialogSlot.tsx';
import {OBSERVATION_STATUS_CHANGE_QUESTION} from '../../status/InspectionStatusSelect.tsx';
import {
  copyPart9,
  countCodedEntries,
  getEntriesAt,
  isCodedOutcome,
  setEntriesAt,
  toItemPath,
  withCodedEntryAdded,
  withEntryRemoved,
  withSingleOutcome,
} from '../scheduleEdits.ts';

export interface ScheduleObservationDialogState {
  isOpen: boolean;
  editingObservationId: string | null;
  itemId: string;
  /** Full dotted path from "part9_inspection_schedule.". */
  itemPath: string;
  itemRef: string;
  parentRef: string;
  itemText: string;
  itemCode: string;
  initialComment: string;
  initialLocation: string;
  initialPhotos: string[];
}

export const CLOSED_SCHEDULE_DIALOG: ScheduleObservationDialogState = {
  isOpen: false,
  editingObservationId: null,
  itemId: '',
  itemPath: '',
  itemRef: '',
  parentRef: '',
  itemText: '',
  itemCode: '',
  initialComment: '',
  initialLocation: '',
  initialPhotos: [],
};

export interface ScheduleConfirmationState {
  observationCount: number;
  description?: string;
  onConfirm(): void;
  /** Runs when the confirmation closes without confirming. */
  onCancel?(): void;
}

type Signing = Partial<{
  signAllEmptyFields(user: SignerUser, signature: string): void;
  signSingleBlock(basePath: string, user: SignerUser, signature: string): void;
}>;

const SCHEDULE_ROOT = 'part9_inspection_schedule.scheduleOfItemsInspected.';

export function buildFullPath(itemPath: string): string {
  return SCHEDULE_ROOT + itemPath;
}

/** State and handlers of the schedule-of-inspections step; handlers read the latest report, never a render-time copy. */
export function useInspectionSchedule() {
  const form = useApplicationForm() as ApplicationFormContextValue & Signing;
  const {report, updateScheduleAndSummary, isLocked: locked, setActiveField, updateReport} = form;
  const readOnly = useReadOnly();
  const isLocked = locked || readOnly;
  const reportRef = useRef(report);
  reportRef.current = report;
  const [modalState, setModalState] = useState<ScheduleObservationDialogState>(CLOSED_SCHEDULE_DIALOG);
  const [confirmationState, setConfirmationState] = useState<ScheduleConfirmationState | null>(null);

  const observations = report?.observations;
  const observationPhotosMap = useMemo(() => {
    const map: Record<string, string[]> = {};
    for (const o of (observations ?? []) as PlainObject[]) {
      if (typeof o.id === 'string' && Array.isArray(o.photos) && o.photos.length > 0) map[o.id] = o.photos as string[];
    }
    return map;
  }, [observations]);

  const writeEntries = useCallback(
    (fullPath: string, entries: unknown[], photos?: Record<string, unknown>) => {
      const part9 = copyPart9(reportRef.current);
      setEntriesAt(part9.scheduleOfItemsInspected, toItemPath(fullPath), entries);
      return updateScheduleAndSummary(part9, [], photos);
    },
    [updateScheduleAndSummary],
  );

  const handleAddStatus = useCallback(
    (itemId: string, fullPath: string, itemText: string, outcome: InspectionOutcome, parentRef = '', itemRef = '') => {
      if (isCodedOutcome(outcome)) {
        setModalState({...CLOSED_SCHEDULE_DIALOG, isOpen: true, itemId, itemPath: fullPath, itemRef, parentRef, itemText, itemCode: outcome});
        return;
      }
      const single = outcome as 'OK' | 'NA' | 'LIM';
      const coded = countCodedEntries(getEntriesAt(copyPart9(reportRef.current).scheduleOfItemsInspected, toItemPath(fullPath)));
      if (coded === 0) {
        void writeEntries(fullPath, withSingleOutcome(single));
        return;
      }
      setConfirmationState({observationCount: coded, onConfirm: () => void writeEntries(fullPath, withSingleOutcome(single))});
    },
    [writeEntries],
  );

  const handleEditObservation = useCallback(
    (fullPath: string, itemId: string, entry: Partial<ScheduleEntry>, itemText: string, parentRef = '', itemRef = '') => {
      const observation = ((reportRef.current?.observations ?? []) as PlainObject[]).find((o) => o.id === entry.id);
      setModalState({
        isOpen: true,
        editingObservationId: String(entry.id),
        itemId,
        itemPath: fullPath,
        itemRef,
        parentRef,
        itemText,
        itemCode: String(entry.outcome ?? ''),
        initialComment: entry.comment ?? '',
        initialLocation: entry.location ?? '',
        initialPhotos: Array.isArray(observation?.photos) ? [...(observation.photos as string[])] : [],
      });
    },
    [],
  );

  const handleDeleteObservation = useCallback(
    async (fullPath: string, entryId: string) => {
      const id = toast.loading('Updating schedule...');
      try {
        const part9 = copyPart9(reportRef.current);
        const path = toItemPath(fullPath);
        setEntriesAt(part9.scheduleOfItemsInspected, path, withEntryRemoved(getEntriesAt(part9.scheduleOfItemsInspected, path), entryId));
        setModalState(CLOSED_SCHEDULE_DIALOG);
        await updateScheduleAndSummary(part9);
        toast.success('Status deleted successfully!', {id});
      } catch {
        toast.error('Failed to update schedule.', {id});
      }
    },
    [updateScheduleAndSummary],
  );

  const modalRef = useRef(modalState);
  modalRef.current = modalState;

  const saveFromDialog = useCallback(
    async (data: PlainObject): Promise<ObservationDialogResult> => {
      const state = modalRef.current;
      if (!state.itemPath || !state.itemCode) return {locallySaved: false};
      const part9 = copyPart9(reportRef.current);
      const path = toItemPath(state.itemPath);
      const list = getEntriesAt(part9.scheduleOfItemsInspected, path);
      const entries = (Array.isArray(list) ? list : []) as PlainObject[];
      const comment = typeof data.observationText === 'string' ? data.observationText.trim() : '';
      const location = typeof data.locationReference === 'string' && data.locationReference.trim() ? data.locationReference.trim() : undefined;
      const outcome = typeof data.code === 'string' && data.code ? data.code : state.itemCode;
      const photos = data.photos === null || data.photos === undefined ? undefined : (data.photos as string[]);
      let entryId: string;
      if (state.editingObservationId) {
        const at = entries.findIndex((e) => e.id === state.editingObservationId);
        if (at < 0) return {locallySaved: false};
        entryId = state.editingObservationId;
        const edited: PlainObject = {...entries[at], comment, outcome};
        if (location === undefined) delete edited.location;
        else edited.location = location;
        if (photos) edited.photos = photos;
        setEntriesAt(
          part9.scheduleOfItemsInspected,
          path,
          entries.map((e, i) => (i === at ? edited : e)),
        );
        toast.success('Observation updated.');
      } else {
        entryId = typeof data.id === 'string' && data.id ? data.id : createId();
        const entry: PlainObject = {id: entryId, outcome, comment, ...(location !== undefined ? {location} : {}), ...(photos ? {photos} : {})};
        setEntriesAt(part9.scheduleOfItemsInspected, path, withCodedEntryAdded(entries, entry));
      }
      const result = await updateScheduleAndSummary(part9, [], photos ? {[entryId]: photos} : {});
      return {...result, observationId: entryId};
    },
    [updateScheduleAndSummary],
  );

  const handleModalSubmit = useCallback(
    (data: PlainObject): Promise<ObservationDialogResult> => {
      const state = modalRef.current;
      const code = typeof data.code === 'string' ? data.code : '';
      if (state.editingObservationId && code && code !== state.itemCode) {
        return new Promise((resolve) => {
          let settled = false;
          const settle = (result: ObservationDialogResult) => {
            if (settled) return;
            settled = true;
            resolve(result);
          };
          setConfirmationState({
            observationCount: 1,
            description: OBSERVATION_STATUS_CHANGE_QUESTION,
            onConfirm: () => void saveFromDialog(data).then(settle, () => settle({locallySaved: false})),
            onCancel: () => settle({locallySaved: false}),
          });
        });
      }
      return saveFromDialog(data).catch(() => ({locallySaved: false}));
    },
    [saveFromDialog],
  );

  const createSelectHandler = useCallback(
    (basePath: string, applyToAll: boolean, setApplyToAll: (on: boolean) => void) => (user: SignerUser, signature: string) => {
      if (applyToAll) form.signAllEmptyFields?.(user, signature);
      else form.signSingleBlock?.(basePath, user, signature);
      setApplyToAll(false);
    },
    [form],
  );

  return {
    report,
    reportRef,
    isLocked,
    setActiveField,
    updateReport,
    modalState,
    setModalState,
    confirmationState,
    setConfirmationState,
    observationPhotosMap,
    buildFullPath,
    handleAddStatus,
    handleEditObservation,
    handleDeleteObservation,
    handleModalSubmit,
    createSelectHandler,
    updateScheduleAndSummary,
  };
}

export type InspectionScheduleState = ReturnType<typeof useInspectionSchedule>;
