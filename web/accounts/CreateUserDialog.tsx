import {useEffect, useState, type FormEvent} from 'react';
import {API_BASE_URL} from '../platform/config.ts';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {SESSION_EXPIRED_MESSAGE} from '../data/authFetch.ts';
import {ROLE_DISPLAY, ROLES, type Role} from '../data/roles.ts';
import {Button} from '../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {PasswordInput} from '../ui/password-input.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../ui/select.tsx';
import {toast} from '../ui/toast.tsx';
import {RolePermissionsButton} from './RolePermissionsButton.tsx';

interface NewMemberForm {
  name: string;
  email: string;
  password: string;
  role: Role;
  position: string;
}

const EMPTY: NewMemberForm = {name: '', email: '', password: '', role: 'employee', position: ''};
/** A member created while no mail server is configured: the link their queued mail holds. */
interface CreatedWithoutMail {
  name: string;
  message: string;
  link: string;
}

const CREATED_NOT_SENT = 'User created, but the verification email could not be sent. They can request a new link from the login page.';

/** The refusal's words: detail text, detail.message, message, else the fallback. */
export function createRefusalMessage(body: unknown): string {
  const value = (body ?? {}) as {detail?: unknown; message?: unknown};
  if (typeof value.detail === 'string') return value.detail;
  if (value.detail && typeof value.detail === 'object' && typeof (value.detail as {message?: unknown}).message === 'string') {
    return (value.detail as {message: string}).message;
  }
  if (typeof value.message === 'string') return value.message;
  return 'Failed to create user';
}

export function CreateUserDialog({isOpen, onOpenChange}: {isOpen: boolean; onOpenChange: (open: boolean) => void}) {
  const authFetch = useAuthenticatedFetch();
  const [form, setForm] = useState<NewMemberForm>(EMPTY);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [created, setCreated] = useState<CreatedWithoutMail | null>(null);

  useEffect(() => {
    setForm(EMPTY);
    setError(null);
    setCreated(null);
  }, [isOpen]);

  const set = (patch: Partial<NewMemberForm>) => setForm((current) => ({...current, ...patch}));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (!form.name || !form.email || !form.password) return setError('All fields are required.');
    if (form.password.length < 8) return setError('Password must be at least 8 characters long.');
    setSending(true);
    try {
      const response = await authFetch(`${API_BASE_URL}/api/users/create`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify(form),
      });
      const body = (await response.json().catch(() => ({}))) as {email_sent?: boolean; message?: string; verification_link?: string};
      if (!response.ok) {
        setError(response.status === 422 ? 'Enter a valid email address.' : createRefusalMessage(body));
        return;
      }
      if (body.email_sent === false) toast.warning(body.message || CREATED_NOT_SENT);
      else toast.success('User created. A verification email has been sent.');
      // Without a mail server nobody receives the mail: the dialog stays open with its link.
      if (body.email_sent === false && typeof body.verification_link === 'string' && body.verification_link) {
        setCreated({name: form.name, message: body.message || CREATED_NOT_SENT, link: body.verification_link});
        return;
      }
      onOpenChange(false);
    } catch (failure) {
      if (failure instanceof Error && failure.message === SESSION_EXPIRED_MESSAGE) return;
      setError(failure instanceof Error && failure.message ? failure.message : 'Failed to create user');
    } finally {
      setSending(false);
    }
  };

  const copyLink = async (link: string) => {
    try {
      await navigator.clipboard.writeText(link);
      toast.success('Copied to clipboard');
    } catch {
      // Without clipboard access the link is still on screen to select and copy.
    }
  };

  if (created) {
    return (
      <Dialog open={isOpen} onOpenChange={onOpenChange}>
        <DialogContent className="sm:max-w-lg">
          <DialogHeader>
            <DialogTitle>User Created</DialogTitle>
            <DialogDescription>{created.message}</DialogDescription>
          </DialogHeader>
          <div className="my-4 space-y-2">
            <Label htmlFor="new-user-verification-link">Verification link for {created.name}</Label>
            <div className="flex gap-2">
              <Input
                id="new-user-verification-link"
                readOnly
                value={created.link}
                className="min-w-0 flex-1 font-mono text-xs"
                onFocus={(event) => event.currentTarget.select()}
              />
              <Button type="button" variant="outline" onClick={() => void copyLink(created.link)}>
                Copy link
              </Button>
            </div>
            <p className="text-sm text-muted-foreground">
              Give them this link: opening it confirms their email, then they sign in with the password you set. Keep it to them alone.
            </p>
          </div>
          <DialogFooter>
            <Button type="button" onClick={() => onOpenChange(false)}>
              Done
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    );
  }

  return (
    <Dialog open={isOpen} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-lg">
        <form onSubmit={(event) => void submit(event)} noValidate autoComplete="off">
          <DialogHeader>
            <DialogTitle>Create New User</DialogTitle>
            <DialogDescription>Add a new user to your organization. Their password must be at least 8 characters.</DialogDescription>
          </DialogHeader>
          <div className="my-4 grid grid-cols-4 items-center gap-3">
            <Label htmlFor="new-user-name" className="text-right">
              Name
            </Label>
            <Input id="new-user-name" className="col-span-3" autoComplete="off" value={form.name} onChange={(e) => set({name: e.target.value})} />
            <Label htmlFor="new-user-email" className="text-right">
              Email
            </Label>
            <Input
              id="new-user-email"
              className="col-span-3"
              type="email"
              autoComplete="off"
              value={form.email}
              onChange={(e) => set({email: e.target.value})}
            />
            <Label htmlFor="new-user-password" className="text-right">
              Password
            </Label>
            <PasswordInput
              id="new-user-password"
              containerClassName="col-span-3"
              autoComplete="new-password"
              value={form.password}
              onChange={(e) => set({password: e.target.value})}
            />
            <Label htmlFor="new-user-position" className="text-right">
              Position
            </Label>
            <Input
              id="new-user-position"
              className="col-span-3"
              autoComplete="off"
              placeholder="e.g., Electrician, QS"
              value={form.position}
              onChange={(e) => set({position: e.target.value})}
            />
            <div className="flex items-center justify-end gap-1">
              <Label htmlFor="new-user-role">Role</Label>
              <RolePermissionsButton highlightRole={form.role} />
            </div>
            <Select value={form.role} onValueChange={(value) => (ROLES as readonly string[]).includes(value) && set({role: value as Role})}>
              <SelectTrigger id="new-user-role" className="col-span-3 w-full">
                <SelectValue placeholder="Select a role" />
              </SelectTrigger>
              <SelectContent>
                {ROLES.map((role) => (
                  <SelectItem key={role} value={role}>
                    {ROLE_DISPLAY[role].label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          {error && (
            <p role="alert" className="mb-3 rounded-md border border-destructive/30 bg-destructive/10 p-3 text-sm text-destructive">
              {error}
            </p>
          )}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={sending}>
              {sending ? 'Creating...' : 'Create User'}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
