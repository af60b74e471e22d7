import {PERMISSION_DENIED_SAVE_MESSAGE} from '../../domain/officeRules.ts';

export interface SaveFailureNotice {
  kind: 'error' | 'info';
  title: string;
  description: string;
  id?: string;
}

export interface SaveFailureFacts {
  permissionDenied: boolean;
  storagePaused: boolean;
  conflict: boolean;
  /** The change is on disk on this device (its draft written, pending the server). */
  heldOnDevice: boolean;
}

/**
 * What a failed server save tells the user. "Failed" is kept for work that is
 * held nowhere: a change written on this device is not lost when the server
 * drops the request, and saying so keeps the user from typing it again.
 * Storage problems and conflicts have their own screens, so they show nothing.
 */
export function saveFailureNotice(facts: SaveFailureFacts): SaveFailureNotice | null {
  if (facts.permissionDenied) {
    return {kind: 'error', id: 'certificate-save-permission', title: 'Changes cannot be saved by this account', description: PERMISSION_DENIED_SAVE_MESSAGE};
  }
  if (facts.storagePaused || facts.conflict) return null;
  if (facts.heldOnDevice) {
    return {
      kind: 'info',
      title: 'Saved on this device',
      description: 'The server did not confirm the save. Your changes stay on this device and sync when it answers.',
    };
  }
  return {kind: 'error', title: 'Save Failed', description: 'Could not sync changes to the server.'};
}
