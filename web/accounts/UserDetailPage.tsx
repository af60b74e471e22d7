import {useCallback, useEffect, useRef, useState, type FormEvent} from 'react';
import {AlertTriangleIcon, CopyIcon, Loader2Icon, MoreHorizontalIcon} from 'lucide-react';
import {useQuery} from '@rocicorp/zero/react';
import {API_BASE_URL} from '../platform/config.ts';
import {LoadingScreen} from '../ui/LoadingScreen.tsx';
import {Link, useNavigate, useParams} from '../platform/router.tsx';
import {useSyncClient} from '../sync/SyncProvider.tsx';
import {TesterEquipmentDefaultsCard} from '../instruments/TesterEquipmentDefaultsCard.tsx';
import {useAuth} from '../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {SESSION_EXPIRED_MESSAGE} from '../data/authFetch.ts';
import {mutators} from '../data/mutators.ts';
import {namedQueries} from '../data/queries.ts';
import {ROLE_DISPLAY, ROLES} from '../data/roles.ts';
import type {User} from '../data/schema.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  AlertDialogTrigger,
} from '../ui/alert-dialog.tsx';
import {Avatar, AvatarFallback} from '../ui/avatar.tsx';
import {Button} from '../ui/button.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../ui/card.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, DialogTrigger} from '../ui/dialog.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../ui/dropdown-menu.tsx';
import {playToastHaptic} from '../ui/haptics.ts';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../ui/select.tsx';
import {Separator} from '../ui/separator.tsx';
import {toast} from '../ui/toast.tsx';
import {impactLabel, useMemberAccount, type DeletePreview, type MemberAccount, type MemberRequest} from './memberAccount.ts';
import {RoleBadge, roleLabel} from './memberDisplay.tsx';
import {RolePermissionsButton} from './RolePermissionsButton.tsx';
import {memberInitials} from './roleMatrix.ts';

const LIST_TTL = {ttl: '10m'} as const;
const isSessionEnd = (error: unknown) => error instanceof Error && error.message === SESSION_EXPIRED_MESSAGE;

async function detailOf(response: Response, fallback: string): Promise<string> {
  const body = (await response.json().catch(() => ({}))) as {detail?: unknown};
  return typeof body.detail === 'string' && body.detail ? body.detail : fallback;
}

function EditUserDialog({
  member,
  viewer,
  adminCount,
  onSaved,
}: {
  member: User;
  viewer: {id: string; role: string | null; companyId: string | null};
  adminCount: number;
  onSaved: (patch: Partial<User>) => void;
}) {
  const syncClient = useSyncClient();
  const authFetch = useAuthenticatedFetch();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const [position, setPosition] = useState('');
  const [role, setRole] = useState<string>(member.role ?? 'employee');
  const [saving, setSaving] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const isAdminViewer = viewer.role === 'admin';
  const ownEntry = viewer.id === member.id;
  const mayChangeRole = isAdminViewer && !ownEntry;

  useEffect(() => {
    if (!open) return;
    setName(member.name ?? '');
    setPosition(member.position ?? '');
    setRole(member.role ?? 'employee');
  }, [open, member]);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (!trimmed) return void toast.error('User Name is required.');
    if (member.role === 'admin' && role !== 'admin' && adminCount <= 1) return setBlocked(true);
    const patch = {name: trimmed, position: position.trim() || null, role};
    setSaving(true);
    try {
      if (ownEntry) {
        // One's own entry is synced data: through the journal, with the role as stored.
        await runJournaledMutation(
          syncClient as unknown as JournalSyncClient,
          mutators.user.update({id: member.id, ...patch, role: member.role ?? 'employee', companyId: member.companyId} as never),
        );
        onSaved({...patch, role: member.role});
      } else {
        const response = await authFetch(`${API_BASE_URL}/api/users/${member.id}`, {
          method: 'PATCH',
          headers: {'Content-Type': 'application/json'},
          body: JSON.stringify(patch),
        });
        if (!response.ok) throw new Error(await detailOf(response, 'Failed to update user.'));
        onSaved((await response.json()) as Partial<User>);
      }
      toast.success('User updated successfully!');
      setOpen(false);
    } catch (error) {
      if (!isSessionEnd(error)) toast.error(error instanceof Error && error.message ? error.message : 'Failed to save user.');
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogTrigger asChild>
          <Button type="button" variant="outline">
            Edit profile
          </Button>
        </DialogTrigger>
        <DialogContent>
          <form onSubmit={(event) => void save(event)} noValidate>
            <DialogHeader>
              <DialogTitle>Edit User Details</DialogTitle>
              <DialogDescription>Update the name and position for {member.name}.</DialogDescription>
            </DialogHeader>
            <div className="my-4 space-y-3">
              <div className="space-y-1.5">
                <Label htmlFor="edit-name">
                  Full Name <span className="text-red-500">*</span>
                </Label>
                <Input id="edit-name" placeholder="e.g., Jane Smith" value={name} onChange={(e) => setName(e.target.value)} />
              </div>
              <div className="space-y-1.5">
                <Label htmlFor="edit-position">Position (Optional)</Label>
                <Input
                  id="edit-position"
                  placeholder="e.g., Electrician, Qualified Supervisor"
                  value={position}
                  onChange={(e) => setPosition(e.target.value)}
                />
              </div>
              <div className="space-y-1.5">
                <div className="flex items-center gap-1">
                  <Label htmlFor="edit-role">Role</Label>
                  <RolePermissionsButton highlightRole={role} />
                </div>
                <Select value={role} disabled={!mayChangeRole} onValueChange={setRole}>
                  <SelectTrigger id="edit-role" className="w-full">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {ROLES.map((r) => (
                      <SelectItem key={r} value={r}>
                        {ROLE_DISPLAY[r].label}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
                {!isAdminViewer && <p className="text-xs text-muted-foreground">Only administrators can change user roles.</p>}
              </div>
            </div>
            <DialogFooter>
              <Button type="button" variant="outline" onClick={() => setOpen(false)}>
                Cancel
              </Button>
              <Button type="submit" disabled={saving}>
                {saving ? 'Saving...' : 'Save Changes'}
              </Button>
            </DialogFooter>
          </form>
        </DialogContent>
      </Dialog>
      <AlertDialog open={blocked} onOpenChange={setBlocked}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Action Blocked</AlertDialogTitle>
            <AlertDialogDescription>
              This action cannot be completed because this user is the only administrator in the company. To ensure account security, a company must always have
              at least one administrator.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogAction>Understood</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}

function ChangeMemberEmailDialog({
  account,
  busy,
  actionError,
  perform,
}: {
  account: MemberAccount;
  busy: boolean;
  actionError: string | null;
  perform: (action: string, method?: string, body?: unknown) => Promise<boolean>;
}) {
  const [open, setOpen] = useState(false);
  const [email, setEmail] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [submitted, setSubmitted] = useState(false);
  const field = useRef<HTMLInputElement | null>(null);

  const change = (next: boolean) => {
    if (next && busy) return;
    if (next) {
      setEmail(account.pendingEmail || '');
      setError(null);
      setSubmitted(false);
    }
    setOpen(next);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = email.trim();
    if (trimmed.toLowerCase() === account.email.trim().toLowerCase()) {
      setError('Enter a different email address.');
      field.current?.focus();
      return;
    }
    setError(null);
    setSubmitted(true);
    if (await perform('email-change', 'POST', {newEmail: trimmed})) setOpen(false);
    else requestAnimationFrame(() => field.current?.focus());
  };

  const shownError = error ?? (submitted ? actionError : null);
  return (
    <Dialog open={open} onOpenChange={change}>
      <DialogTrigger asChild>
        <Button type="button" variant="outline" size="sm" disabled={busy || account.isSuspended}>
          Change email
        </Button>
      </DialogTrigger>
      <DialogContent showCloseButton={!busy}>
        <form onSubmit={(event) => void submit(event)} noValidate>
          <DialogHeader>
            <DialogTitle>Change email address</DialogTitle>
            <DialogDescription>The new address must be verified before it can be used to sign in. The account and its reports stay together.</DialogDescription>
          </DialogHeader>
          <div className="my-4 space-y-2">
            <p className="text-sm">Current address: {account.email}</p>
            <Label htmlFor="member-new-email">New email address</Label>
            <Input
              ref={field}
              id="member-new-email"
              type="email"
              required
              autoComplete="off"
              disabled={busy}
              aria-invalid={shownError ? true : undefined}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
            {shownError && (
              <p role="alert" className="text-sm text-destructive">
                {shownError}
              </p>
            )}
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => change(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={busy}>
              {busy ? 'Sending…' : 'Send verification link'}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

function SuspendAccessDialog({
  name,
  account,
  busy,
  perform,
}: {
  name: string;
  account: MemberAccount;
  busy: boolean;
  perform: (action: string, method?: string, body?: unknown) => Promise<boolean>;
}) {
  const suspending = !account.isSuspended;
  const label = suspending ? 'Suspend access' : 'Reactivate access';
  const blocked = suspending && Boolean(account.suspensionBlockedReason);
  return (
    <AlertDialog>
      <AlertDialogTrigger asChild>
        <Button
          type="button"
          variant={suspending ? 'destructive' : 'outline'}
          size="sm"
          disabled={busy || blocked}
          aria-describedby={blocked ? 'suspension-blocked' : undefined}
        >
          {label}
        </Button>
      </AlertDialogTrigger>
      <AlertDialogContent className="motion-reduce:animate-none">
        <AlertDialogHeader>
          <AlertDialogTitle>
            {suspending ? 'Suspend' : 'Reactivate'} access for {name}?
          </AlertDialogTitle>
          <AlertDialogDescription>
            {suspending
              ? 'This blocks sign-in and online changes and revokes existing sessions and recovery links. Reports, equipment and assignments stay in place. Previously synced data may remain on their device.'
              : 'The user can sign in again. Previous sessions and cancelled recovery links stay invalid.'}
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction onClick={() => void perform('access', 'PATCH', {isSuspended: suspending})}>{label}</AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}

function AccountAccessCard({member, request}: {member: User; request: MemberRequest}) {
  const {account, loadError, busy, error, message, perform, reload} = useMemberAccount(member.id, request);
  return (
    <Card className="lg:col-span-3">
      <CardHeader>
        <CardTitle>Account access</CardTitle>
        <CardDescription>Manage sign-in, recovery and access to Kelvanor.</CardDescription>
      </CardHeader>
      <CardContent className="space-y-4">
        <p role="status" className={busy || message ? 'text-sm text-muted-foreground' : 'sr-only'}>
          {busy ? 'Updating account…' : (message ?? '')}
        </p>
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
        {loadError ? (
          <div className="space-y-2">
            <p role="alert" className="text-sm text-destructive">
              {loadError}
            </p>
            <Button type="button" variant="outline" size="sm" onClick={reload}>
              Reload account details
            </Button>
          </div>
        ) : !account ? (
          <p className="text-sm text-muted-foreground">Loading account details…</p>
        ) : (
          <>
            <section className="space-y-2">
              <h3 className="text-sm font-medium">Email address</h3>
              <div className="flex flex-wrap items-center justify-between gap-2">
                <div className="text-sm">
                  {account.email} <span className="text-muted-foreground">{account.emailVerified ? 'Verified' : 'Awaiting verification'}</span>
                </div>
                <ChangeMemberEmailDialog account={account} busy={busy} actionError={error} perform={perform} />
              </div>
              {account.pendingEmail && (
                <div className="space-y-2 rounded-md border bg-muted/40 p-3 text-sm">
                  <div className="font-medium">Email change awaiting verification</div>
                  <div>{account.pendingEmail}</div>
                  <p className="text-muted-foreground">The current address stays in use until this address is verified.</p>
                  <div className="flex flex-wrap gap-2">
                    <Button
                      type="button"
                      size="sm"
                      variant="outline"
                      disabled={busy || account.isSuspended}
                      onClick={() => void perform('email-change/resend')}
                    >
                      Resend email change link
                    </Button>
                    <Button type="button" size="sm" variant="ghost" disabled={busy} onClick={() => void perform('email-change', 'DELETE')}>
                      Cancel email change
                    </Button>
                  </div>
                </div>
              )}
            </section>
            {!account.emailVerified && (
              <>
                <Separator />
                <section className="space-y-2">
                  <h3 className="text-sm font-medium">Email verification</h3>
                  <p className="text-sm text-muted-foreground">Resend the activation link to their current email address.</p>
                  <Button type="button" size="sm" variant="outline" disabled={busy || account.isSuspended} onClick={() => void perform('resend-verification')}>
                    Resend verification email
                  </Button>
                </section>
              </>
            )}
            <Separator />
            <section className="space-y-2">
              <h3 className="text-sm font-medium">Password recovery</h3>
              <p className="text-sm text-muted-foreground">Send a password-reset link that expires in one hour.</p>
              {!account.emailVerified && <p className="text-sm text-muted-foreground">Verify their email address first.</p>}
              <Button
                type="button"
                size="sm"
                variant="outline"
                disabled={busy || account.isSuspended || !account.emailVerified}
                onClick={() => void perform('password-reset')}
              >
                Send password-reset link
              </Button>
            </section>
            <Separator />
            <section className="space-y-2">
              <h3 className="text-sm font-medium">{account.isSuspended ? 'Access suspended' : 'Access enabled'}</h3>
              <p className="text-sm text-muted-foreground">
                {account.isSuspended
                  ? 'Sign-in and online changes are blocked. Reports and assignments are preserved.'
                  : 'Suspend sign-in and online changes while keeping reports and assignments.'}
              </p>
              {account.suspensionBlockedReason && (
                <p id="suspension-blocked" className="text-sm text-muted-foreground">
                  {account.suspensionBlockedReason}
                </p>
              )}
              {account.isSuspended && <p className="text-sm text-muted-foreground">Reactivate access before sending recovery emails.</p>}
              <SuspendAccessDialog name={member.name} account={account} busy={busy} perform={perform} />
            </section>
          </>
        )}
      </CardContent>
    </Card>
  );
}

const GROUPS = [
  ['transfer', (replacement: string) => `Will transfer to ${replacement}`],
  ['unassign', () => 'Will become unassigned'],
  ['clear', () => 'Will clear user-specific references'],
  ['delete', () => 'Will be removed with the account'],
] as const;

function DeleteUserDialog({
  preview,
  onClose,
  onDeleted,
  request,
  menuButton,
}: {
  preview: DeletePreview;
  onClose: () => void;
  onDeleted: () => void;
  request: MemberRequest;
  menuButton: HTMLElement | null;
}) {
  const [typed, setTyped] = useState('');
  const [deleting, setDeleting] = useState(false);
  const [memberId] = useState(() => (preview as DeletePreview & {id: string}).id);
  const matches = typed.trim().toLowerCase() === preview.userName.trim().toLowerCase();
  const groups = GROUPS.map(([action, title]) => ({
    title: title(preview.replacementUserName),
    entries: Object.entries(preview.impact[action] ?? {}).filter(([, n]) => n > 0),
  })).filter((g) => g.entries.length > 0);

  const remove = async () => {
    playToastHaptic('warning');
    setDeleting(true);
    const toastId = toast.loading(`Deleting ${preview.userName}...`);
    try {
      const response = await request(`/users/${memberId}`, {method: 'DELETE'});
      // Read in every case, so the answer's body never lingers.
      const detail = await detailOf(response, 'Failed to delete user.');
      if (!response.ok) throw new Error(detail);
      toast.success('User deleted', {id: toastId, description: 'Assignments were cleared and owned data was transferred.'});
      onDeleted();
    } catch (error) {
      if (isSessionEnd(error)) toast.dismiss(toastId);
      else toast.error('Delete failed', {id: toastId, description: error instanceof Error ? error.message : 'Failed to delete user.'});
      setDeleting(false);
    }
  };

  return (
    <AlertDialog open onOpenChange={(open) => !open && !deleting && onClose()}>
      <AlertDialogContent
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          menuButton?.focus();
        }}
      >
        <AlertDialogHeader>
          <AlertDialogTitle className="flex items-center gap-2">
            <AlertTriangleIcon className="size-5 text-destructive" />
            Delete User
          </AlertDialogTitle>
          <AlertDialogDescription asChild>
            <div className="space-y-3 text-sm">
              <div>
                <div className="font-medium text-foreground">{preview.userName}</div>
                <div>
                  {preview.userEmail} • {roleLabel(preview.userRole) ?? 'Role not assigned'}
                </div>
              </div>
              <p>This will permanently remove the user from the company. Assigned reports will be left blank, and owned records will be transferred to you.</p>
              <p>Replacement owner: {preview.replacementUserName}</p>
              {groups.length === 0 ? (
                <p>No linked company data was found beyond account/session history.</p>
              ) : (
                groups.map((group) => (
                  <div key={group.title}>
                    <div className="font-medium text-foreground">{group.title}</div>
                    <ul>
                      {group.entries.map(([key, count]) => (
                        <li key={key} className="flex justify-between">
                          <span>{impactLabel(key)}</span>
                          <span>{count}</span>
                        </li>
                      ))}
                    </ul>
                  </div>
                ))
              )}
            </div>
          </AlertDialogDescription>
        </AlertDialogHeader>
        <div className="space-y-2 text-sm">
          <div className="flex flex-wrap items-center gap-1">
            To confirm, type the full name
            <code className="rounded bg-muted px-1.5 py-0.5">{preview.userName}</code>
            <Button
              type="button"
              variant="ghost"
              size="icon"
              className="size-6"
              aria-label="Copy full name"
              onClick={() => void navigator.clipboard?.writeText(preview.userName).then(() => toast.success('Copied to clipboard'))}
            >
              <CopyIcon />
            </Button>
            below:
          </div>
          <Input
            placeholder="Type full name to confirm..."
            aria-label="Full name to confirm deletion"
            autoComplete="off"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
        </div>
        <AlertDialogFooter>
          <AlertDialogCancel disabled={deleting}>Cancel</AlertDialogCancel>
          <Button type="button" variant="destructive" disabled={!matches || deleting} onClick={() => void remove()}>
            {deleting ? 'Deleting...' : 'Delete User'}
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}

/** One member of the company: details, and for admins account access, MFA reset and deletion. */
export function UserDetailPage() {
  const {id} = useParams();
  const {user: viewer} = useAuth();
  const navigate = useNavigate();
  const authFetch = useAuthenticatedFetch();
  const request = useCallback<MemberRequest>((path, init) => authFetch(`${API_BASE_URL}/api${path}`, init), [authFetch]);
  const [row, status] = useQuery(namedQueries.user_5a30b2fd({p0: id ?? 'no-user'}), {...LIST_TTL, enabled: Boolean(id)});
  const [members] = useQuery(namedQueries.user_87f75eb0({p0: viewer?.companyId ?? 'no-company'}));
  const [defaults] = useQuery(namedQueries.testerEquipmentDefaults({companyId: viewer?.companyId ?? 'no-company'}));
  const [patch, setPatch] = useState<Partial<User>>({});
  const [busy, setBusy] = useState<'preview' | 'mfa' | null>(null);
  const [preview, setPreview] = useState<(DeletePreview & {id: string}) | null>(null);
  const menuButton = useRef<HTMLButtonElement | null>(null);

  useEffect(() => setPatch({}), [row]);

  if (!row && status.type !== 'complete') return <LoadingScreen message="Loading profile..." />;
  if (!row || !viewer) {
    return (
      <div className="mx-auto max-w-3xl space-y-4 py-6">
        <Link href="/users" className="text-sm text-primary">
          Back to All Users
        </Link>
        <h1 className="text-2xl font-semibold">User Not Found</h1>
        <p className="text-muted-foreground">The user you're looking for doesn't exist or has been removed.</p>
        <Button type="button" onClick={() => navigate('/users')}>
          Return to Users
        </Button>
      </div>
    );
  }

  const member = {...row, ...patch} as User;
  const isAdmin = viewer.role === 'admin';
  const mayEdit = isAdmin || viewer.id === member.id;
  const mayManage = isAdmin && viewer.id !== member.id;
  const adminCount = (members ?? []).filter((m) => m.role === 'admin').length;

  const resetMfa = async () => {
    if (!window.confirm(`Reset MFA for ${member.name}? They will need to set it up again before their next protected session.`)) return;
    setBusy('mfa');
    try {
      const response = await request(`/users/${member.id}/mfa-reset`, {method: 'POST'});
      if (!response.ok) throw new Error(await detailOf(response, 'Failed to reset MFA.'));
      toast.success('MFA reset', {description: 'Active sessions for this user were revoked.'});
    } catch (error) {
      if (!isSessionEnd(error)) toast.error('MFA reset failed', {description: error instanceof Error ? error.message : 'Failed to reset MFA.'});
    } finally {
      setBusy(null);
    }
  };

  const startDelete = async () => {
    setBusy('preview');
    try {
      const response = await request(`/users/${member.id}/delete-preview`);
      if (!response.ok) throw new Error(await detailOf(response, 'Failed to load delete preview.'));
      const loaded = (await response.json()) as DeletePreview;
      const links = (defaults ?? []).filter((d) => (d as {userId?: string}).userId === member.id).length;
      setPreview({...loaded, id: member.id, impact: {...loaded.impact, delete: {...loaded.impact.delete, testerEquipmentDefaults: links}}});
    } catch (error) {
      if (!isSessionEnd(error))
        toast.error('Unable to start delete flow', {description: error instanceof Error ? error.message : 'Failed to load delete preview.'});
    } finally {
      setBusy(null);
    }
  };

  const menuName = busy === 'preview' ? 'Preparing delete preview' : busy === 'mfa' ? 'Resetting MFA' : 'More user actions';
  return (
    <div className="mx-auto max-w-5xl space-y-6 py-6">
      <Link href="/users" className="text-sm text-primary">
        Back to all users
      </Link>
      <Card>
        <CardHeader className="flex flex-row flex-wrap items-start justify-between gap-4">
          <div className="flex items-center gap-4">
            <Avatar className="size-14">
              <AvatarFallback>{memberInitials(member.name)}</AvatarFallback>
            </Avatar>
            <div className="space-y-1">
              <h1 className="text-2xl font-semibold">{member.name}</h1>
              <RoleBadge role={member.role} />
              <div className="text-sm text-muted-foreground">{member.email}</div>
            </div>
          </div>
          <div className="flex items-center gap-2">
            {mayEdit && <EditUserDialog member={member} viewer={viewer} adminCount={adminCount} onSaved={(next) => setPatch((p) => ({...p, ...next}))} />}
            {mayManage && (
              <DropdownMenu>
                <DropdownMenuTrigger asChild>
                  <Button ref={menuButton} type="button" variant="outline" size="icon" aria-label={menuName} aria-busy={busy !== null}>
                    {busy ? <Loader2Icon className="animate-spin" /> : <MoreHorizontalIcon />}
                  </Button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="end">
                  <DropdownMenuItem disabled={busy !== null || !member.mfaEnabled} onSelect={() => void resetMfa()}>
                    Reset MFA
                  </DropdownMenuItem>
                  <DropdownMenuSeparator />
                  <DropdownMenuItem variant="destructive" disabled={busy !== null} onSelect={() => void startDelete()}>
                    Delete user
                  </DropdownMenuItem>
                </DropdownMenuContent>
              </DropdownMenu>
            )}
          </div>
        </CardHeader>
        <CardContent>
          <dl className="grid gap-4 text-sm sm:grid-cols-4">
            <div>
              <dt className="text-muted-foreground">Position</dt>
              <dd>{member.position || 'Not specified'}</dd>
            </div>
            <div>
              <dt className="text-muted-foreground">Multi-factor authentication</dt>
              <dd>{member.mfaEnabled ? 'Enabled' : 'Not set'}</dd>
            </div>
            {!isAdmin && (
              <div>
                <dt className="text-muted-foreground">Email verification</dt>
                <dd>{member.emailVerified ? 'Verified' : 'Awaiting verification'}</dd>
              </div>
            )}
            <div>
              <dt className="text-muted-foreground">User ID</dt>
              <dd className="font-mono text-xs">{member.id}</dd>
            </div>
          </dl>
        </CardContent>
      </Card>
      <div className="grid gap-6 lg:grid-cols-5">
        <div className="lg:col-span-2">
          <TesterEquipmentDefaultsCard userId={member.id} companyId={member.companyId ?? null} />
        </div>
        {isAdmin && <AccountAccessCard member={member} request={request} />}
      </div>
      {preview && (
        <DeleteUserDialog
          preview={preview}
          request={request}
          menuButton={menuButton.current}
          onClose={() => setPreview(null)}
          onDeleted={() => {
            setPreview(null);
            navigate('/users');
          }}
        />
      )}
    </div>
  );
}
