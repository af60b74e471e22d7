import {Button} from '../ui/button.tsx';
import {useAuth} from './AuthProvider.tsx';

/** Who is signed in, with the sign-out and sign-in entry points. */
export function SessionSummary() {
  const {user, apiToken, isLoading, logout} = useAuth();
  if (isLoading) return null;
  return (
    <section className="mx-auto max-w-xl px-8 pb-8 font-sans" data-testid="session-summary">
      {user ? (
        <div className="flex items-center justify-between gap-4">
          <p>
            Signed in as <span data-testid="session-user">{user.name}</span>
            {!apiToken && ' (offline)'}
          </p>
          <Button type="button" variant="outline" onClick={() => void logout()}>
            Sign out
          </Button>
        </div>
      ) : (
        <a href="/login" className="text-primary underline">
          Sign in
        </a>
      )}
    </section>
  );
}
