import {useCallback, useEffect, useRef, useState} from 'react';

export interface MemberAccount {
  email: string;
  emailVerified: boolean;
  pendingEmail: string;
  isSuspended: boolean;
  suspensionBlockedReason: string;
}

export interface DeletePreview {
  userName: string;
  userEmail: string;
  userRole: string | null;
  replacementUserName: string;
  impact: {transfer: Record<string, number>; unassign: Record<string, number>; clear: Record<string, number>; delete: Record<string, number>};
}

export const DELETE_IMPACT_LABELS: Readonly<Record<string, string>> = {
  eicrReportsCreated: 'EICR reports',
  eicrReportsAssigned: 'EICR assignments',
  minorWorksReportsCreated: 'Minor Works reports',
  minorWorksReportsAssigned: 'Minor Works assignments',
  eicReportsCreated: 'EIC reports',
  eicReportsAssigned: 'EIC assignments',
  fireAlarmReportsCreated: 'Fire Alarm reports',
  fireAlarmReportsAssigned: 'Fire Alarm assignments',
  patTestingReportsCreated: 'PAT Testing reports',
  patTestingReportsAssigned: 'PAT Testing assignments',
  elTestReportsCreated: 'EL Test reports',
  elTestReportsAssigned: 'EL Test assignments',
  elInstallReportsCreated: 'EL Install reports',
  elInstallReportsAssigned: 'EL Install assignments',
  clientsOwned: 'Clients',
  notificationReads: 'QS notification read markers',
  equipmentOwned: 'Testing equipment',
  rageEventsResolved: 'Resolved rage events',
  testerEquipmentDefaults: 'Default equipment links',
  refreshTokens: 'Refresh tokens',
  snippetsCreated: 'Snippets',
  passwordResetTokens: 'Password reset tokens',
  templatesCreated: 'Templates',
  emailVerificationTokens: 'Email verification tokens',
  emailChangeTokens: 'Email change tokens',
  notificationAcknowledgements: 'Notification acknowledgements',
  userActivityEvents: 'User activity log entries',
  rageEvents: 'Rage click events',
  dormantCampaignLog: 'Dormant campaign entries',
  reviews: 'Review submissions',
  // The other certificate types and logbook records are moved the same way.
  evChargerReportsCreated: 'EV Charger reports',
  evChargerReportsAssigned: 'EV Charger assignments',
  solarArrayTestReportsCreated: 'Solar Array Test reports',
  solarArrayTestReportsAssigned: 'Solar Array Test assignments',
  dangerNoticeReportsCreated: 'Danger Notice reports',
  dangerNoticeReportsAssigned: 'Danger Notice assignments',
  ventilationTestReportsCreated: 'Ventilation Test reports',
  ventilationTestReportsAssigned: 'Ventilation Test assignments',
  elLogbookReportsCreated: 'EL Logbook reports',
  elLogbookReportsAssigned: 'EL Logbook assignments',
  elLogbooksCreated: 'EL Logbooks',
  elLogbooksAssigned: 'EL Logbook assignments',
  elLightingAssetsCreated: 'EL lighting assets',
  elLightingResultsCreated: 'EL lighting results',
  elLightingFaultsCreated: 'EL lighting faults',
  elLightingRepairsCreated: 'EL lighting repairs',
};

export const impactLabel = (key: string) => DELETE_IMPACT_LABELS[key] ?? key;

const FALLBACK = 'The request could not be completed. Please try again.';

/** The body of an account action's answer; a refusal throws with its detail (never the bare "Not Found"). */
export async function readMemberApiResponse<T = Record<string, unknown>>(response: Response): Promise<T> {
  const body = (await response.json().catch(() => ({}))) as T & {detail?: unknown};
  if (!response.ok) {
    const detail = body?.detail;
    throw new Error(typeof detail === 'string' && detail.trim() && detail !== 'Not Found' ? detail : FALLBACK);
  }
  return (body ?? {}) as T;
}

export type MemberRequest = (path: string, init?: RequestInit) => Promise<Response>;

/**
 * One member's account details for the admin, with single-flight actions.
 * The load is aborted when the page leaves or switches member, so a late
 * answer never shows on another member's page.
 */
export function useMemberAccount(userId: string | undefined, request: MemberRequest) {
  const [account, setAccount] = useState<MemberAccount | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const busyRef = useRef(false);
  const controllerRef = useRef<AbortController | null>(null);
  const base = userId ? `/users/${encodeURIComponent(userId)}` : null;

  const load = useCallback(async (): Promise<boolean> => {
    if (!base) return false;
    controllerRef.current?.abort();
    const controller = new AbortController();
    controllerRef.current = controller;
    try {
      const next = await readMemberApiResponse<MemberAccount>(await request(`${base}/account`, {signal: controller.signal}));
      if (controller.signal.aborted) return false;
      setAccount(next);
      return true;
    } catch (failure) {
      if (controller.signal.aborted) return false;
      setLoadError(failure instanceof Error && failure.message ? failure.message : 'Account details could not be loaded.');
      return false;
    }
  }, [base, request]);

  useEffect(() => {
    setAccount(null);
    setLoadError(null);
    void load();
    return () => controllerRef.current?.abort();
    // The request function changes with every token; the member does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [base]);

  const perform = useCallback(
    async (action: string, method = 'POST', body?: unknown): Promise<boolean> => {
      if (!base || busyRef.current) return false;
      busyRef.current = true;
      setBusy(true);
      setError(null);
      setMessage(null);
      try {
        const init: RequestInit = {method};
        if (body !== undefined) {
          init.headers = {'Content-Type': 'application/json'};
          init.body = JSON.stringify(body);
        }
        const answer = await readMemberApiResponse<{message?: string}>(await request(`${base}/${action}`, init));
        setLoadError(null);
        if (!(await load())) {
          setLoadError('The action completed, but account details could not be refreshed. Reload the details before making another change.');
        }
        setMessage(answer.message ?? null);
        return true;
      } catch (failure) {
        setError(failure instanceof Error && failure.message ? failure.message : 'The request could not be completed.');
        return false;
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [base, request, load],
  );

  const reload = useCallback(() => {
    setAccount(null);
    setLoadError(null);
    void load();
  }, [load]);

  return {account, loadError, busy, error, message, perform, reload};
}
