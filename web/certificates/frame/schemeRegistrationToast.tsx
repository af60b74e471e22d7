import {toast} from '../../ui/toast.tsx';

// A company whose scheme registration is incomplete cannot lock, print or
// e-mail a certificate. An admin can mend it, so the toast leads to the
// profile; everyone else is told whom to ask.

export const REGISTRATION_SETTINGS_PATH = '/settings/profile';

export interface RegistrationBlockedText {
  adminDescription: string;
  otherDescription: string;
}

export function showSchemeRegistrationBlocked(isAdmin: boolean, text: RegistrationBlockedText, navigate: (path: string) => void): void {
  if (isAdmin) {
    toast.error('Scheme Registration Incomplete', {
      description: text.adminDescription,
      action: {label: 'Go to Settings', onClick: () => navigate(REGISTRATION_SETTINGS_PATH)},
    });
  } else {
    toast.error('Action Blocked', {description: text.otherDescription});
  }
}
