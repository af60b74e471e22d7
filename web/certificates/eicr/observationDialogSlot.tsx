import {createContext, useContext, type ComponentType, type ReactNode} from 'react';
import type {PlainObject} from '../../base/merge.ts';

// The summary and schedule steps open the one observation dialog of the
// observations subsystem through this slot, so that the steps do not depend
// on how the dialog is built. The editor (or a test) provides the component.

export interface ObservationDialogResult {
  locallySaved: boolean;
  observationId?: string | null;
}

export interface ObservationDialogProps {
  isOpen: boolean;
  onOpenChange(open: boolean): void;
  reportId: string | null;
  /** The starting observation: id?, observationText?, code?, locationReference?, linkedItemRef?, photos?. */
  observation?: PlainObject;
  isEditing: boolean;
  recoverPhotoDrafts?: boolean;
  onSubmit(observation: PlainObject): Promise<ObservationDialogResult | void>;
  onDelete?(): void;
}

const ObservationDialogContext = createContext<ComponentType<ObservationDialogProps> | null>(null);

export function ObservationDialogProvider({dialog, children}: {dialog: ComponentType<ObservationDialogProps>; children?: ReactNode}) {
  return <ObservationDialogContext.Provider value={dialog}>{children}</ObservationDialogContext.Provider>;
}

/** Renders the provided observation dialog; without one, nothing (the status writes still happen). */
export function ObservationDialogSlot(props: ObservationDialogProps) {
  const Dialog = useContext(ObservationDialogContext);
  return Dialog ? <Dialog {...props} /> : null;
}
