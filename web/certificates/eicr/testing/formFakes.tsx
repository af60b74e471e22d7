import {useState} from 'react';
import type {PlainObject} from '../../../base/merge.ts';
import type {ObservationDialogProps} from '../observationDialogSlot.tsx';

// Fakes for the EICR steps' component tests: persistence as a plain state
// holder that records every save, and a stand-in observation dialog that
// shows what it was opened with and saves with a chosen code.

export const saves: Array<{report: PlainObject; metadata?: PlainObject}> = [];
export const opened: ObservationDialogProps[] = [];

export function lastSaved(): PlainObject {
  return saves.at(-1)!.report;
}

export function resetFakes(): void {
  saves.length = 0;
  opened.length = 0;
}

export function useReportPersistence(o: {initialData: PlainObject | null}) {
  const [formState, set] = useState(o.initialData);
  return {
    formState,
    setFormState: (next: PlainObject) => (set(next), next),
    reconcileServerState: (next: PlainObject) => set(next),
    triggerSave: async (report: PlainObject, metadata?: PlainObject) => (saves.push({report, metadata: metadata && {...metadata}}), {locallySaved: true}),
    dirtyPathsRef: {current: new Set<string>()},
    persistenceStatus: {isDirty: false, isFlushing: false, isLocked: false, hasPendingWrites: false, isSyncing: false},
    applyAuthoritativeFields: () => {},
    reconcileAuthoritativeFields: () => {},
    setMutationLock: () => {},
    isInitialized: true,
    syncStatus: 'idle',
  };
}

export function StubDialog(props: ObservationDialogProps) {
  if (props.isOpen) opened.push(props);
  if (!props.isOpen) return null;
  const submit = (code: string) => void props.onSubmit({...props.observation, code}).then((r) => r?.locallySaved && props.onOpenChange(false));
  return (
    <div role="dialog" aria-label="Observation">
      <p data-testid="dialog-text">{String(props.observation?.observationText ?? '')}</p>
      <p data-testid="dialog-mode">{props.isEditing ? 'edit' : 'new'}</p>
      {['C1', 'C2', 'C3'].map((code) => (
        <button key={code} type="button" onClick={() => submit(code)}>
          Save as {code}
        </button>
      ))}
      <button type="button" onClick={() => props.onOpenChange(false)}>
        Close dialog
      </button>
      {props.onDelete ? (
        <button type="button" onClick={props.onDelete}>
          Delete observation
        </button>
      ) : null}
    </div>
  );
}
