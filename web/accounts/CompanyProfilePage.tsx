import {useEffect, useRef, useState, type ChangeEvent, type CSSProperties, type PointerEvent} from 'react';
import {Loader2Icon, UploadIcon} from 'lucide-react';
import {useQuery} from '@rocicorp/zero/react';
import {API_BASE_URL} from '../platform/config.ts';
import {useSyncClient} from '../sync/SyncProvider.tsx';
import {useAuth} from '../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {useAuthorizedImage} from '../auth/useAuthorizedImage.ts';
import {SESSION_EXPIRED_MESSAGE} from '../data/authFetch.ts';
import {readApiErrorMessage} from '../data/apiErrors.ts';
import {mutators} from '../data/mutators.ts';
import {namedQueries} from '../data/queries.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {Button} from '../ui/button.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../ui/card.tsx';
import {cn} from '../ui/cn.ts';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../ui/select.tsx';
import {Separator} from '../ui/separator.tsx';
import {Switch} from '../ui/switch.tsx';
import {toast} from '../ui/toast.tsx';
import {
  CERTIFICATION_BODIES,
  chooseScheme,
  formFromRow,
  formsDiffer,
  mergeServerChange,
  REPORT_THEMES,
  rowFromForm,
  setRequireMfa,
  themeOf,
  withCacheBust,
  withoutCacheBust,
  type CompanyProfileForm,
} from './companyProfileForm.ts';

export const LOGO_MAX_BYTES = 5 * 1024 * 1024;
export const SERVER_COPY_CHANGED = 'The company profile was changed elsewhere. Your unsaved edits are kept; fields you have not touched show the new values.';
const NO_COMPANY = 'no-company';

class StepError extends Error {}

const TEXT_FIELDS = [
  {id: 'companyName', label: 'Company Name', placeholder: 'e.g., Spark Electrical Ltd'},
  {id: 'tradingTitle', label: 'Trading Title', placeholder: 'e.g., Spark Electrical'},
  {id: 'address', label: 'Address', placeholder: 'e.g., 12 High Street, Leeds'},
  {id: 'postcode', label: 'Postcode', placeholder: 'e.g., LS1 4AB'},
  {id: 'contactInfo', label: 'Contact Tel No', placeholder: 'e.g., 0113 496 0000', type: 'tel', wide: true},
] as const;

function cssNumber(name: string, fallback: number): number {
  const raw = typeof document === 'undefined' ? '' : getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  const value = Number.parseFloat(raw);
  return Number.isFinite(value) ? value : fallback;
}

function ReportPreview({themeId}: {themeId: string}) {
  const theme = themeOf(themeId);
  return (
    <div className="space-y-2" data-testid="report-preview">
      <div className="text-sm font-medium">Report Preview</div>
      <div className="text-xs text-muted-foreground">{theme.name} certificate styling</div>
      <div className="space-y-2 rounded-md border bg-white p-3 text-[10px] text-slate-700 shadow-sm">
        <div className="flex items-center justify-between">
          <div className="h-5 w-16 rounded-sm" style={{background: theme.primary}} />
          <span className="rounded px-1.5 py-0.5 font-mono font-semibold" style={{color: theme.primary, border: `1px solid ${theme.border}`}}>
            000123
          </span>
        </div>
        <div className="rounded-sm px-2 py-1 font-semibold" style={{background: theme.headerBg, borderBottom: `1px solid ${theme.border}`}}>
          PART 1: REPORT SECTION
        </div>
        <div className="space-y-1">
          {[80, 64, 72].map((width) => (
            <div key={width} className="h-1.5 rounded bg-slate-200" style={{width: `${width}%`}} />
          ))}
        </div>
        <div className="h-8 rounded-sm" style={{border: `1px solid ${theme.border}`}} />
        <div className="h-1.5 w-1/2 rounded" style={{background: theme.primary}} />
      </div>
    </div>
  );
}

/** The company's details printed on certificates, its logo, report colours, scheme and MFA rule. */
export function CompanyProfilePage() {
  const {user, apiToken} = useAuth();
  const syncClient = useSyncClient();
  const authFetch = useAuthenticatedFetch();
  const companyId = user?.companyId ?? null;
  const isAdmin = user?.role === 'admin';
  const [row] = useQuery(namedQueries.company_profile_0998c54a({p0: companyId ?? NO_COMPANY}));

  const [form, setForm] = useState<CompanyProfileForm>(() => formFromRow(undefined));
  const [baseline, setBaseline] = useState<CompanyProfileForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [refreshingLogo, setRefreshingLogo] = useState(false);
  const [serverChanged, setServerChanged] = useState(false);
  const fileInput = useRef<HTMLInputElement | null>(null);
  const refreshRunning = useRef(false);

  const dirty = isAdmin && baseline !== null && formsDiffer(form, baseline);
  const formRef = useRef(form);
  formRef.current = form;
  const baselineRef = useRef(baseline);
  baselineRef.current = baseline;
  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;

  const rowKey = row ? JSON.stringify(formFromRow(row)) : null;
  useEffect(() => {
    if (rowKey === null) return;
    const incoming = JSON.parse(rowKey) as CompanyProfileForm;
    const current = baselineRef.current;
    if (current && !formsDiffer(current, incoming)) return;
    if (current && dirtyRef.current) {
      // Another admin's save or a logo the server recorded: keep what is being typed.
      setForm(mergeServerChange(formRef.current, current, incoming));
      setBaseline(incoming);
      setServerChanged(true);
      return;
    }
    setForm(incoming);
    setBaseline(incoming);
    setServerChanged(false);
  }, [rowKey]);

  const logo = useAuthorizedImage(form.logoUrl ? withoutCacheBust(form.logoUrl) : null);

  const update = (patch: Partial<CompanyProfileForm>) => setForm((current) => ({...current, ...patch}));

  const save = async () => {
    if (!user || !companyId) {
      toast.error('Cannot update profile without a company context.');
      return;
    }
    if (!isAdmin) {
      toast.error('Only admins can update the company profile.');
      return;
    }
    setSaving(true);
    const saved = form;
    try {
      await runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.company_profile.upsert(rowFromForm(companyId, saved) as never));
      setBaseline(saved);
      setServerChanged(false);
      toast.success('Profile updated successfully!');
    } catch (error) {
      console.error('[CompanyProfile] save failed:', error);
      toast.error('Failed to update profile. Please try again.');
    } finally {
      setSaving(false);
    }
  };

  const discard = () => {
    if (baseline) setForm(baseline);
    setServerChanged(false);
  };

  const uploadLogo = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    if (!file) return;
    const reset = () => {
      input.value = '';
    };
    if (!apiToken) {
      toast.error('Upload failed', {description: 'You must be logged in.'});
      return reset();
    }
    if (!companyId) {
      toast.error('Upload failed', {description: 'Missing company context.'});
      return reset();
    }
    if (file.size > LOGO_MAX_BYTES) {
      toast.error('Upload failed', {description: 'Logo image must be less than 5MB.'});
      return reset();
    }
    const toastId = toast.loading('Uploading logo...');
    setUploading(true);
    try {
      const prepared = await authFetch(`${API_BASE_URL}/api/assets/generate-upload-url`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({filename: file.name, content_type: file.type}),
      });
      if (!prepared.ok) throw new StepError(await readApiErrorMessage(prepared, 'Could not prepare upload. Please try again.'));
      const {upload_url, object_key} = (await prepared.json()) as {upload_url: string; object_key: string};
      let uploaded: Response;
      try {
        uploaded = await fetch(upload_url, {method: 'PUT', body: file, headers: {'Content-Type': file.type}});
      } catch {
        throw new StepError('File upload failed. Please check the file and try again.');
      }
      if (!uploaded.ok) throw new StepError(await readApiErrorMessage(uploaded, 'File upload failed. Please check the file and try again.'));
      const confirmed = await authFetch(`${API_BASE_URL}/api/assets/confirm-upload`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({filename: object_key}),
      });
      if (!confirmed.ok) throw new StepError(await readApiErrorMessage(confirmed, 'Failed to finalize upload. Please contact support.'));
      const {logoUrl} = (await confirmed.json()) as {logoUrl?: string};
      if (logoUrl) {
        // The server recorded the logo in the row; the page does not count it as an edit.
        setForm((current) => ({...current, logoUrl: withCacheBust(logoUrl, Date.now())}));
        setBaseline((current) => (current ? {...current, logoUrl} : current));
      }
      toast.success('Logo updated successfully!', {id: toastId});
    } catch (error) {
      const message = error instanceof Error ? error.message : 'Upload failed';
      if (message === SESSION_EXPIRED_MESSAGE) toast.dismiss(toastId);
      else toast.error('Upload Failed', {id: toastId, description: message});
    } finally {
      setUploading(false);
      reset();
    }
  };

  const refreshLogo = async () => {
    if (refreshRunning.current) return;
    refreshRunning.current = true;
    setRefreshingLogo(true);
    try {
      const response = await authFetch(`${API_BASE_URL}/api/assets/refresh-logo-url`);
      if (!response.ok) throw new Error(await readApiErrorMessage(response, 'Failed to refresh logo.'));
      const {logoUrl} = (await response.json()) as {logoUrl?: string | null};
      const next = logoUrl ?? '';
      setForm((current) => ({...current, logoUrl: next}));
      setBaseline((current) => (current ? {...current, logoUrl: next} : current));
    } catch (error) {
      if (!(error instanceof Error && error.message === SESSION_EXPIRED_MESSAGE)) {
        toast.error('Failed to refresh logo. Please try reloading the page.');
      }
    } finally {
      refreshRunning.current = false;
      setRefreshingLogo(false);
    }
  };

  // A logo the server no longer answers for: ask once for the row's current address.
  const logoFailedOnce = useRef<string | null>(null);
  useEffect(() => {
    if (!logo.failed || !form.logoUrl) return;
    const key = withoutCacheBust(form.logoUrl);
    if (logoFailedOnce.current === key) return;
    logoFailedOnce.current = key;
    void refreshLogo();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [logo.failed, form.logoUrl]);

  const hoverThemes = (event: PointerEvent<HTMLButtonElement>, index: number) => {
    const group = event.currentTarget.parentElement;
    if (!group) return;
    const lift = cssNumber('--avatar-lift', -1.5);
    const falloff = cssNumber('--avatar-falloff', 0.3);
    const scale = cssNumber('--avatar-scale', 1.015);
    const ease = getComputedStyle(document.documentElement).getPropertyValue('--avatar-ease-in').trim() || 'cubic-bezier(0.22, 1, 0.36, 1)';
    [...group.children].forEach((child, i) => {
      const element = child as HTMLElement;
      const distance = Math.abs(i - index);
      element.style.setProperty('--shift', `${lift * falloff ** distance}px`);
      element.style.setProperty('--scale-active', String(i === index ? scale : 1));
      element.style.transitionTimingFunction = ease;
    });
  };
  const leaveThemes = (event: PointerEvent<HTMLDivElement>) => {
    const ease = getComputedStyle(document.documentElement).getPropertyValue('--avatar-ease-out').trim() || 'cubic-bezier(0.22, 1, 0.36, 1)';
    [...event.currentTarget.children].forEach((child) => {
      const element = child as HTMLElement;
      element.style.setProperty('--shift', '0px');
      element.style.setProperty('--scale-active', '1');
      element.style.transitionTimingFunction = ease;
    });
  };

  const readOnly = !isAdmin;
  const noScheme = form.schemeName === 'None';
  const selectedTheme = themeOf(form.reportTheme);

  return (
    <div className={cn('mx-auto max-w-5xl space-y-6 py-6', dirty && 'pb-40')}>
      <header className="space-y-2">
        <h1 className="text-2xl font-semibold tracking-tight">Company Profile</h1>
        <p className="text-muted-foreground">
          Manage your electrical contracting business details that appear on EICR reports. Keep your registration and contact information current for
          professional compliance.
        </p>
        {readOnly && (
          <div
            role="note"
            className="rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100"
          >
            Only administrators can edit company profile details. Contact your admin to make changes.
          </div>
        )}
        {serverChanged && dirty && (
          <div
            role="status"
            className="rounded-md border border-sky-300 bg-sky-50 p-3 text-sm text-sky-900 dark:border-sky-800 dark:bg-sky-950 dark:text-sky-100"
          >
            {SERVER_COPY_CHANGED}
          </div>
        )}
      </header>

      <Card>
        <CardHeader>
          <CardTitle>Company Branding</CardTitle>
          <CardDescription>Logo and report colour styling.</CardDescription>
        </CardHeader>
        <CardContent className="grid gap-6 lg:grid-cols-[1fr_minmax(360px,430px)]">
          <div className="space-y-6">
            <div className="flex items-center gap-4">
              <div className="flex size-28 shrink-0 items-center justify-center overflow-hidden rounded-lg border bg-muted/40" data-testid="logo-box">
                {refreshingLogo || logo.loading ? (
                  <Loader2Icon className="size-6 animate-spin text-muted-foreground" aria-label="Loading logo" />
                ) : logo.src ? (
                  <img src={logo.src} alt="Company Logo" className="max-h-full max-w-full object-contain" />
                ) : (
                  <span className="text-xs text-muted-foreground">No logo</span>
                )}
              </div>
              <div className="space-y-1.5">
                <div className="text-sm font-medium">Company Logo</div>
                <p className="text-xs text-muted-foreground">PNG, JPG or WEBP, under 5MB.</p>
                {isAdmin && (
                  <>
                    <input
                      ref={fileInput}
                      type="file"
                      accept="image/png, image/jpeg, image/webp"
                      className="hidden"
                      data-testid="logo-input"
                      onChange={(event) => void uploadLogo(event)}
                    />
                    <Button type="button" variant="outline" size="sm" disabled={uploading} onClick={() => fileInput.current?.click()}>
                      {uploading ? <Loader2Icon className="animate-spin" /> : <UploadIcon />}
                      {uploading ? 'Uploading' : 'Upload Logo'}
                    </Button>
                  </>
                )}
              </div>
            </div>
            <div className="space-y-2">
              <div className="text-sm font-medium">Report Colour</div>
              <div className="t-avatar-group grid grid-cols-2 gap-2 sm:grid-cols-4" onPointerLeave={leaveThemes}>
                {REPORT_THEMES.map((theme, index) => {
                  const chosen = selectedTheme.id === theme.id;
                  return (
                    <button
                      key={theme.id}
                      type="button"
                      className={cn(
                        't-avatar flex flex-col gap-2 rounded-lg border p-2 text-left text-sm transition disabled:opacity-60',
                        chosen && 'report-theme-selected',
                      )}
                      style={
                        chosen
                          ? ({
                              '--theme-selected-bg': theme.selectedBg,
                              '--theme-selected-border': theme.primary,
                              '--theme-selected-bg-dark': theme.selectedBgDark,
                              '--theme-selected-border-dark': theme.selectedBorderDark,
                              background: 'var(--theme-selected-bg)',
                              borderColor: 'var(--theme-selected-border)',
                            } as CSSProperties)
                          : undefined
                      }
                      aria-pressed={chosen}
                      aria-label={`Use ${theme.name} report colour`}
                      disabled={readOnly}
                      onPointerEnter={(event) => hoverThemes(event, index)}
                      onClick={() => update({reportTheme: theme.id})}
                    >
                      <span className="flex items-center justify-between">
                        {theme.name}
                        {chosen && <span className="size-2 rounded-full" style={{background: theme.primary}} />}
                      </span>
                      <span className="flex h-3 overflow-hidden rounded-sm">
                        <span className="flex-1" style={{background: theme.primary}} />
                        <span className="flex-1" style={{background: theme.headerBg}} />
                        <span className="flex-1" style={{background: theme.border}} />
                      </span>
                    </button>
                  );
                })}
              </div>
            </div>
          </div>
          <ReportPreview themeId={selectedTheme.id} />
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Company Details</CardTitle>
          <CardDescription>Business information for EICR documentation</CardDescription>
        </CardHeader>
        <CardContent className="grid gap-4 sm:grid-cols-2">
          {TEXT_FIELDS.map((field) => (
            <div key={field.id} className={cn('space-y-1.5', 'wide' in field && 'sm:col-span-2')}>
              <Label htmlFor={field.id}>{field.label}</Label>
              <Input
                id={field.id}
                type={'type' in field ? field.type : 'text'}
                placeholder={field.placeholder}
                value={form[field.id]}
                readOnly={readOnly}
                onChange={(event) => update({[field.id]: event.target.value})}
              />
            </div>
          ))}
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Security</CardTitle>
          <CardDescription>Workspace sign-in requirements for your team.</CardDescription>
        </CardHeader>
        <CardContent className="flex items-start justify-between gap-4">
          <div>
            <Label htmlFor="requireMfa">Require MFA for all users</Label>
            <p className="text-sm text-muted-foreground">Users without MFA will be asked to set it up on their next online sign-in or session refresh.</p>
          </div>
          <Switch
            id="requireMfa"
            checked={form.requireMfa}
            disabled={readOnly}
            onCheckedChange={(on) => setForm((current) => setRequireMfa(current, on, Date.now()))}
          />
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Report Options</CardTitle>
          <CardDescription>What your team's certificates offer.</CardDescription>
        </CardHeader>
        <CardContent className="flex items-start justify-between gap-4">
          <div>
            <Label htmlFor="materialsChecklistEnabled">Materials checklist</Label>
            <p className="text-sm text-muted-foreground">
              Offer the testing and fault-finding materials checklist, room by room, in the additional notes of EICRs. Completed rows print on a page of their
              own.
            </p>
          </div>
          <Switch
            id="materialsChecklistEnabled"
            checked={form.materialsChecklistEnabled}
            disabled={readOnly}
            onCheckedChange={(on) => update({materialsChecklistEnabled: on})}
          />
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Scheme Registration</CardTitle>
          <CardDescription>Professional certification for electrical work compliance</CardDescription>
        </CardHeader>
        <CardContent className="space-y-4">
          <div className="grid gap-4 sm:grid-cols-3">
            <div className="space-y-1.5">
              <Label htmlFor="schemeName">Certification Body</Label>
              <Select value={form.schemeName} disabled={readOnly} onValueChange={(value) => setForm((current) => chooseScheme(current, value))}>
                <SelectTrigger id="schemeName" className="w-full">
                  <SelectValue placeholder="Select certification body" />
                </SelectTrigger>
                <SelectContent>
                  {CERTIFICATION_BODIES.map((body) => (
                    <SelectItem key={body.value} value={body.value}>
                      {body.label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            {(['registrationNumber', 'branchNo'] as const).map((id) => (
              <div key={id} className={cn('space-y-1.5', noScheme && 'opacity-40')}>
                <Label htmlFor={id}>{id === 'registrationNumber' ? 'Registration Number' : 'Branch Number'}</Label>
                <Input
                  id={id}
                  placeholder={noScheme ? 'Select a scheme first' : id === 'registrationNumber' ? 'e.g., 12345' : 'e.g., 001'}
                  value={form[id]}
                  readOnly={readOnly}
                  disabled={noScheme}
                  onChange={(event) => update({[id]: event.target.value})}
                />
              </div>
            ))}
          </div>
          {form.schemeName.trim().toUpperCase() === 'NICEIC' && (
            <>
              <Separator />
              <div className="flex items-start justify-between gap-4">
                <div>
                  <Label htmlFor="niceicDomesticInstaller">Domestic Installer</Label>
                  <p className="text-sm text-muted-foreground">
                    Use the NICEIC Domestic Installer logo on certificates and labels. Leave off to use the Approved Contractor logo.
                  </p>
                </div>
                <Switch
                  id="niceicDomesticInstaller"
                  checked={form.niceicDomesticInstaller}
                  disabled={readOnly || saving}
                  onCheckedChange={(on) => update({niceicDomesticInstaller: on})}
                />
              </div>
            </>
          )}
        </CardContent>
      </Card>

      {isAdmin && (
        <div
          className="t-panel-slide fixed inset-x-0 bottom-[calc(5.25rem+env(safe-area-inset-bottom))] z-40 mx-auto w-[min(100%-2rem,48rem)] md:bottom-6"
          data-open={dirty ? 'true' : 'false'}
          data-testid="profile-save-bar"
          aria-hidden={!dirty}
          inert={!dirty}
        >
          <div className="flex flex-col gap-3 rounded-xl border bg-card p-4 shadow-lg sm:flex-row sm:items-center sm:justify-between">
            <div>
              <div className="font-medium">Unsaved company profile changes</div>
              <p className="text-sm text-muted-foreground">Save before leaving so branding, details, and registration updates appear on reports.</p>
            </div>
            <div className="flex gap-2">
              <Button type="button" variant="outline" disabled={saving || !dirty} onClick={discard}>
                Discard
              </Button>
              <Button type="button" disabled={saving || !dirty} onClick={() => void save()}>
                {saving && <Loader2Icon className="animate-spin" />}
                {saving ? 'Saving' : 'Save changes'}
              </Button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
