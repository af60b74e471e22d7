import {LoginPage} from '../auth/LoginPage.tsx';
import {SessionSummary} from '../auth/SessionSummary.tsx';
import {usePathname} from '../auth/usePathname.ts';
import {StatusPage} from './StatusPage.tsx';

export function App() {
  const path = usePathname();
  if (path === '/login') return <LoginPage />;
  return (
    <>
      <StatusPage />
      <SessionSummary />
    </>
  );
}
