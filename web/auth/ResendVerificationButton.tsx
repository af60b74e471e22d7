import {useState} from 'react';
import {API_BASE_URL} from '../platform/config.ts';
import {readApiErrorMessage} from '../data/apiErrors.ts';
import {Button} from '../ui/button.tsx';

const FALLBACK = 'Could not send the email. Please try again.';

/** Sends the verification mail again to the address a refused sign-in used. */
export function ResendVerificationButton({email}: {email: string}) {
  const [sending, setSending] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const resend = async () => {
    setSending(true);
    setStatus(null);
    setError(null);
    try {
      const response = await fetch(`${API_BASE_URL}/api/resend-verification?email=${encodeURIComponent(email)}`, {
        method: 'POST',
        credentials: 'omit',
      });
      if (response.status === 429) {
        setError('Too many verification requests. Please try again in an hour.');
      } else if (!response.ok) {
        setError(await readApiErrorMessage(response, FALLBACK));
      } else {
        const body = (await response.json().catch(() => null)) as {message?: unknown} | null;
        setStatus(typeof body?.message === 'string' && body.message ? body.message : 'Check your inbox for a verification link.');
      }
    } catch (caught) {
      setError(caught instanceof Error && caught.message ? caught.message : FALLBACK);
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="space-y-2">
      <Button type="button" variant="outline" className="w-full" disabled={sending} onClick={() => void resend()}>
        {sending ? 'Sending verification email...' : 'Resend verification email'}
      </Button>
      {status && <p className="text-sm text-muted-foreground">{status}</p>}
      {error && <p className="text-sm text-destructive">{error}</p>}
    </div>
  );
}
