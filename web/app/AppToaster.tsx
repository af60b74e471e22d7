import {useEffect, useState} from 'react';
import {toast as sonnerToast} from 'sonner';
import {Toaster} from '../ui/toaster.tsx';
import {systemPrefersDark, useTheme} from '../platform/theme.tsx';

const DARK_QUERY = '(prefers-color-scheme: dark)';

/** "light" or "dark": the chosen theme, or for "system" the live system preference. */
function useToastScheme(): 'light' | 'dark' {
  const {theme} = useTheme();
  const [systemDark, setSystemDark] = useState(systemPrefersDark);
  useEffect(() => {
    if (typeof matchMedia !== 'function') return;
    const query = matchMedia(DARK_QUERY);
    const onChange = () => setSystemDark(query.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, []);
  if (theme === 'system') return systemDark ? 'dark' : 'light';
  return theme;
}

/**
 * Delete on a focused toast dismisses it, unless it is a loading toast or
 * may not be dismissed. The focused element is matched to the visible toasts
 * by order; when the counts differ nothing happens.
 */
export function dismissFocusedToast(event: KeyboardEvent): void {
  if (event.key !== 'Delete') return;
  const element = (event.target as Element | null)?.closest?.('[data-sonner-toast]');
  if (!element || element.getAttribute('data-type') === 'loading' || element.getAttribute('data-dismissible') === 'false') {
    return;
  }
  const list = element.parentElement;
  if (!list) return;
  const elements = [...list.querySelectorAll(':scope > [data-sonner-toast]')].filter((el) => el.getAttribute('data-removed') !== 'true');
  const shown = sonnerToast.getToasts().filter((t) => !('dismiss' in t && t.dismiss));
  if (elements.length !== shown.length) return;
  const target = shown[elements.indexOf(element)];
  if (target) sonnerToast.dismiss(target.id);
}

/** The toast host, in the app's colour scheme; presses on it never reach the page. */
export function AppToaster() {
  const scheme = useToastScheme();
  useEffect(() => {
    document.addEventListener('keydown', dismissFocusedToast);
    return () => document.removeEventListener('keydown', dismissFocusedToast);
  }, []);
  return (
    <div onPointerDown={(event) => event.stopPropagation()}>
      <Toaster theme={scheme} />
    </div>
  );
}
