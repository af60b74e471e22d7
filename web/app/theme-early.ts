/**
 * The colour scheme applied before the first paint, so neither the splash
 * nor the first screen flashes in the wrong one. `EARLY_THEME_SCRIPT` is this
 * function's source for the page's inline script; it must stay free of
 * imports and outer names.
 */
export function applyEarlyTheme(): void {
  const root = document.documentElement;
  let prefersDark: boolean;
  try {
    prefersDark = window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    prefersDark = false;
  }
  try {
    let stored = localStorage.getItem('shadcn-ui-theme');
    if (stored === null) stored = localStorage.getItem('theme');
    const dark = stored === 'dark' || ((stored === 'system' || stored === null) && prefersDark);
    root.classList.toggle('dark', dark);
    root.classList.toggle('theme-light', stored === 'light');
  } catch {
    if (prefersDark) root.classList.add('dark');
  }
}

export const EARLY_THEME_SCRIPT = `(${applyEarlyTheme.toString()})();`;
