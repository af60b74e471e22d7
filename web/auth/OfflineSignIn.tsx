import {useState, type FormEvent} from 'react';
import {ArrowLeftIcon, KeyRoundIcon, UnlockIcon} from 'lucide-react';
import {Button} from '../ui/button.tsx';
import {Input} from '../ui/input.tsx';
import {AuthField} from './AuthField.tsx';
import {AuthSubmitButton} from './AuthSubmitButton.tsx';
import type {KnownUser} from './knownUsers.ts';
import {verifyOfflinePin} from './offlinePin.ts';

export const OFFLINE_NOT_SET_UP =
  'You cannot log in offline on this device yet. When you are back online, log in with your password. Then go to Settings → Account and set an Offline Login PIN.';
export const OFFLINE_UNKNOWN_EMAIL = 'This email has not been logged in online on this device before. An internet connection is required for the first login.';
export const OFFLINE_STORAGE_FAILED = 'Could not access local user data.';

/** Two letters for the avatar: first and last word of a longer name, else its first two characters. */
export function initialsOf(name: string): string {
  const words = name.split(' ');
  const last = words[words.length - 1] ?? '';
  const letters = words.length >= 2 && last !== '' ? `${words[0]!.charAt(0)}${last.charAt(0)}` : name.slice(0, 2);
  return letters.toUpperCase();
}

function AccountBadge({account}: {account: KnownUser}) {
  return (
    <>
      <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-primary/10 text-sm font-semibold text-primary">
        {initialsOf(account.name)}
      </span>
      <span className="min-w-0 text-left">
        <span className="block truncate font-medium">{account.name}</span>
        <span className="block truncate text-sm text-muted-foreground">{account.email}</span>
      </span>
    </>
  );
}

export function OfflineProfileList({
  accounts,
  onChoose,
  onUseDifferentAccount,
}: {
  accounts: KnownUser[];
  onChoose: (account: KnownUser) => void;
  onUseDifferentAccount: () => void;
}) {
  return (
    <div className="space-y-3">
      {accounts.map((account) => (
        <button
          key={account.id}
          type="button"
          onClick={() => onChoose(account)}
          className="flex w-full items-center gap-3 rounded-lg border bg-card p-3 transition-colors hover:bg-accent"
        >
          <AccountBadge account={account} />
        </button>
      ))}
      <Button type="button" variant="link" className="w-full" onClick={onUseDifferentAccount}>
        Use a different account
      </Button>
    </div>
  );
}

export function OfflinePinForm({
  account,
  error,
  onError,
  onBack,
  onUnlocked,
}: {
  account: KnownUser;
  error: string | null;
  onError: (message: string | null) => void;
  onBack: () => void;
  onUnlocked: (account: KnownUser) => void;
}) {
  const [pin, setPin] = useState('');
  const [checking, setChecking] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (checking) return;
    setChecking(true);
    onError(null);
    try {
      const result = await verifyOfflinePin(account.id, pin);
      if (result.ok) {
        onUnlocked(account);
        return;
      }
      onError(
        result.reason === 'missing'
          ? OFFLINE_NOT_SET_UP
          : result.reason === 'locked'
            ? 'Too many incorrect PIN attempts. Try again in 15 minutes.'
            : 'Incorrect offline PIN.',
      );
    } catch {
      onError('Could not verify offline PIN on this device.');
    } finally {
      setChecking(false);
    }
  };

  return (
    <form className="space-y-4" onSubmit={(event) => void submit(event)}>
      <div className="flex items-center gap-3 rounded-lg border bg-muted/40 p-3">
        <AccountBadge account={account} />
      </div>
      <AuthField id="offlinePin" label="Offline PIN" icon={<KeyRoundIcon />}>
        <Input
          className="auth-input"
          id="offlinePin"
          name="offlinePin"
          type="password"
          inputMode="numeric"
          autoComplete="off"
          placeholder="Enter your offline PIN"
          required
          value={pin}
          onChange={(event) => setPin(event.target.value)}
        />
      </AuthField>
      {error && (
        <div role="alert" className="auth-error-message rounded-md border border-destructive/30 bg-destructive/10 p-3 text-sm text-destructive">
          {error}
        </div>
      )}
      <div className="flex gap-2">
        <Button
          type="button"
          variant="outline"
          className="h-12"
          onClick={() => {
            setPin('');
            onError(null);
            onBack();
          }}
        >
          <ArrowLeftIcon /> Back
        </Button>
        <AuthSubmitButton icon={<UnlockIcon />} idleText="Unlock" loadingText="Unlock" isLoading={checking} disabled={checking} className="flex-1" />
      </div>
    </form>
  );
}
