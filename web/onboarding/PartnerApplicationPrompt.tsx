import {useCallback, useEffect, useMemo, useRef, useState, type FormEvent} from 'react';
import {Handshake, X} from 'lucide-react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {namedQueries} from '../data/queries.ts';
import {API_BASE_URL} from '../platform/config.ts';
import {DETAIL_QUERY_OPTIONS, useSyncQuery} from '../sync/useSyncQuery.ts';
import {Button} from '../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {Textarea} from '../ui/textarea.tsx';
import {toast} from '../ui/toast.tsx';
import {
  applicationBody,
  applyPrefill,
  HIDDEN_STATUS,
  PARTNER_BANNER_MS,
  PARTNER_FIELDS,
  partnerPrefill,
  type PartnerFieldKey,
  type PartnerForm,
  type PartnerStatus,
} from './partnerApplication.ts';

const STATUS_URL = `${API_BASE_URL}/api/partners/applications/me/status`;

function readStatus(body: unknown): PartnerStatus {
  const value = (body && typeof body === 'object' ? body : {}) as Partial<PartnerStatus>;
  return {
    showPrompt: value.showPrompt === true,
    dismissed: value.dismissed === true,
    applicationId: typeof value.applicationId === 'string' ? value.applicationId : null,
    applicationStatus: typeof value.applicationStatus === 'string' ? value.applicationStatus : null,
  };
}

async function detailOf(response: Response): Promise<string | null> {
  try {
    const body = (await response.json()) as {detail?: unknown};
    return typeof body.detail === 'string' && body.detail.trim() ? body.detail : null;
  } catch {
    return null;
  }
}

/**
 * The invitation to the referral-partner programme at the top of the signed-in
 * layout, and its prefilled application form. `programmeUrl` is the page
 * "How it works" links to; without it the link is left out.
 */
export function PartnerApplicationPrompt({programmeUrl = null}: {programmeUrl?: string | null}) {
  const {user} = useAuth();
  const userId = user?.id ?? null;
  const companyId = user?.companyId ?? null;
  const authFetch = useAuthenticatedFetch();
  const [status, setStatus] = useState<PartnerStatus>(HIDDEN_STATUS);
  const [hidden, setHidden] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [sending, setSending] = useState(false);
  const dismissing = useRef(false);
  const statusRequest = useRef<AbortController | null>(null);

  const [company] = useSyncQuery(namedQueries.company_profile_0998c54a({p0: companyId ?? 'no-company'}), {...DETAIL_QUERY_OPTIONS, enabled: !!companyId});
  const [userRow] = useSyncQuery(namedQueries.user_38364eb2({p0: userId ?? 'no-user'}), {...DETAIL_QUERY_OPTIONS, enabled: !!userId});
  const prefill = useMemo(
    () => partnerPrefill(company as Record<string, unknown> | undefined, userRow as Record<string, unknown> | undefined, user?.name),
    [company, userRow, user?.name],
  );
  const [form, setForm] = useState<PartnerForm>(prefill);
  const [edited, setEdited] = useState<ReadonlySet<PartnerFieldKey>>(new Set());

  const refreshStatus = useCallback(async () => {
    statusRequest.current?.abort();
    const controller = new AbortController();
    statusRequest.current = controller;
    try {
      const response = await authFetch(STATUS_URL, {signal: controller.signal});
      const next = response.ok ? readStatus(await response.json()) : HIDDEN_STATUS;
      if (!controller.signal.aborted) setStatus(next);
    } catch {
      if (!controller.signal.aborted) setStatus(HIDDEN_STATUS);
    }
  }, [authFetch]);

  useEffect(() => {
    if (!userId) {
      setStatus(HIDDEN_STATUS);
      return;
    }
    void refreshStatus();
    return () => statusRequest.current?.abort();
    // Once per member: a new token for the same member is no reason to ask again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userId]);

  const showing = status.showPrompt && !hidden;
  useEffect(() => {
    if (!showing || formOpen) return;
    const timer = setTimeout(() => setHidden(true), PARTNER_BANNER_MS);
    return () => clearTimeout(timer);
  }, [showing, formOpen]);

  // Rows that arrive or change while the form is open fill the fields the user has not typed in.
  useEffect(() => {
    if (formOpen) setForm((current) => applyPrefill(current, edited, prefill));
    // Only a new prefill resets; a keystroke must not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [prefill, formOpen]);

  const openForm = () => {
    setEdited(new Set());
    setForm(prefill);
    setFormOpen(true);
  };
  const change = (key: PartnerFieldKey, value: string) => {
    setForm((current) => ({...current, [key]: value}));
    setEdited((current) => (current.has(key) ? current : new Set([...current, key])));
  };

  const dismiss = async () => {
    if (dismissing.current) return;
    dismissing.current = true;
    setHidden(true);
    try {
      const response = await authFetch(`${API_BASE_URL}/api/partners/applications/me/dismiss`, {method: 'POST'});
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      setStatus(readStatus(await response.json()));
    } catch {
      setHidden(false);
      toast.error('Could not hide partner prompt.');
    } finally {
      dismissing.current = false;
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    if (!form.businessName.trim() || !form.contactName.trim()) {
      toast.error('Add your business and contact name.');
      return;
    }
    if (!form.email.trim()) {
      toast.error('Add an email address.');
      return;
    }
    setSending(true);
    try {
      const response = await authFetch(`${API_BASE_URL}/api/partners/applications/from-account`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify(applicationBody(form)),
      });
      if (response.status === 409) {
        setFormOpen(false);
        setHidden(true);
        void refreshStatus();
        toast.info('Partner application already submitted.');
        return;
      }
      if (!response.ok) {
        toast.error((await detailOf(response)) ?? 'Partner application could not be submitted.');
        return;
      }
      setFormOpen(false);
      setHidden(true);
      void refreshStatus();
      toast.success("Application submitted. We'll review it and get back to you in 3 days.");
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : 'Partner application could not be submitted.');
    } finally {
      setSending(false);
    }
  };

  if (!showing && !formOpen) return null;
  return (
    <>
      {showing ? (
        <div role="region" aria-label="Partner programme" className="border-b bg-primary/10 text-sm">
          <div className="container mx-auto flex flex-wrap items-center gap-3 px-4 py-2">
            <Handshake className="size-4 text-primary" aria-hidden />
            <p className="font-medium">Refer Kelvanor to a friend. Get paid when they subscribe.</p>
            {programmeUrl ? (
              <a href={programmeUrl} target="_blank" rel="noopener noreferrer" className="text-primary underline-offset-2 hover:underline">
                How it works
              </a>
            ) : null}
            <Button size="sm" className="ml-auto" onClick={openForm}>
              Apply now
            </Button>
            <button type="button" aria-label="Dismiss partner application prompt" onClick={() => void dismiss()} className="rounded-full p-1 hover:bg-accent">
              <X className="size-4" />
            </button>
          </div>
        </div>
      ) : null}
      <Dialog open={formOpen} onOpenChange={(open) => (sending ? undefined : setFormOpen(open))}>
        <DialogContent className="max-h-[90vh] overflow-y-auto">
          <DialogHeader>
            <DialogTitle>Partner application</DialogTitle>
            <DialogDescription>Review the details we have, change anything you need, then submit it for manual review.</DialogDescription>
          </DialogHeader>
          <form id="partner-application" className="grid gap-3" onSubmit={(event) => void submit(event)} noValidate>
            {PARTNER_FIELDS.map((field) => {
              const id = `partner-${field.key}`;
              const placeholder = 'placeholder' in field ? field.placeholder : undefined;
              return (
                <div key={field.key} className="grid gap-1.5">
                  <Label htmlFor={id}>
                    {field.label}
                    {'required' in field ? null : <span className="text-xs font-normal text-muted-foreground"> Optional</span>}
                  </Label>
                  {'multiline' in field ? (
                    <Textarea id={id} rows={3} placeholder={placeholder} value={form[field.key]} onChange={(event) => change(field.key, event.target.value)} />
                  ) : (
                    <Input
                      id={id}
                      type={'type' in field ? field.type : 'text'}
                      placeholder={placeholder}
                      value={form[field.key]}
                      onChange={(event) => change(field.key, event.target.value)}
                    />
                  )}
                </div>
              );
            })}
          </form>
          <DialogFooter>
            <Button variant="outline" disabled={sending} onClick={() => setFormOpen(false)}>
              Cancel
            </Button>
            <Button type="submit" form="partner-application" disabled={sending}>
              {sending ? 'Submitting' : 'Submit application'}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
