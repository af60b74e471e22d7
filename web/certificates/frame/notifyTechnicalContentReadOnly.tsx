import {toast} from '../../ui/toast.tsx';
import {OFFICE_ROLE_MESSAGE} from '../../domain/officeRules.ts';

export const TECHNICAL_READ_ONLY_TOAST_ID = 'certificate-role-permission';

/** One toast however often an office edit is dropped: the id replaces the visible one. */
export function notifyTechnicalContentReadOnly(): void {
  toast.info('Technical content is read-only', {id: TECHNICAL_READ_ONLY_TOAST_ID, description: OFFICE_ROLE_MESSAGE});
}
