import '../ui/test-setup.ts';
import {act, fireEvent, render, renderHook, screen} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {applyEarlyTheme, EARLY_THEME_SCRIPT} from '../app/theme-early.ts';
import {ThemeProvider, useTheme} from './theme.tsx';
import {ThemeToggle} from '../app/theme-toggle.tsx';

function prefersDark(dark: boolean) {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) =>
      ({
        matches: query === '(prefers-color-scheme: dark)' ? dark : false,
        media: query,
        addEventListener: () => {},
        removeEventListener: () => {},
      }) as unknown as MediaQueryList,
  );
}

const root = document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root.className = '';
});
afterEach(() => vi.restoreAllMocks());

describe('early theme script', () => {
  it.each([
    {stored: {}, systemDark: true, classes: ['dark']},
    {stored: {}, systemDark: false, classes: []},
    {stored: {'shadcn-ui-theme': 'light'}, systemDark: true, classes: ['theme-light']},
    {stored: {'shadcn-ui-theme': 'dark'}, systemDark: false, classes: ['dark']},
    {stored: {'shadcn-ui-theme': 'system'}, systemDark: true, classes: ['dark']},
    {stored: {theme: 'dark'}, systemDark: false, classes: ['dark']},
    {stored: {'shadcn-ui-theme': 'light', theme: 'dark'}, systemDark: false, classes: ['theme-light']},
    {stored: {'shadcn-ui-theme': 'sepia'}, systemDark: true, classes: []},
  ])('stored $stored with a dark system $systemDark gives $classes', ({stored, systemDark, classes}) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    prefersDark(systemDark);
    applyEarlyTheme();
    expect([...root.classList].sort()).toEqual(classes);
  });

  it('falls back to the system preference when storage throws', () => {
    prefersDark(true);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    applyEarlyTheme();
    expect(root.classList.contains('dark')).toBe(true);
  });

  it('is self-contained source for an inline script', () => {
    prefersDark(true);
    new Function(EARLY_THEME_SCRIPT)();
    expect(root.classList.contains('dark')).toBe(true);
  });
});

describe('ThemeProvider', () => {
  it('keeps "system" and resolves it to the system scheme', () => {
    prefersDark(true);
    const {result} = renderHook(() => useTheme(), {wrapper: ThemeProvider});
    expect(result.current.theme).toBe('system');
    expect(root.classList.contains('dark')).toBe(true);
  });

  it('stores a chosen theme under its key and applies it', () => {
    prefersDark(false);
    const {result} = renderHook(() => useTheme(), {wrapper: ThemeProvider});
    act(() => result.current.setTheme('dark'));
    expect(localStorage.getItem('shadcn-ui-theme')).toBe('dark');
    expect([...root.classList]).toEqual(['dark']);
    act(() => result.current.setTheme('light'));
    expect([...root.classList]).toEqual(['light']);
  });

  it('starts from the stored theme', () => {
    localStorage.setItem('shadcn-ui-theme', 'dark');
    const {result} = renderHook(() => useTheme(), {wrapper: ThemeProvider});
    expect(result.current.theme).toBe('dark');
  });

  it('refuses use outside a provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useTheme())).toThrow('useTheme must be used within a ThemeProvider');
  });
});

describe('ThemeToggle', () => {
  it('stores an explicit light scheme when toggled from a dark system theme', () => {
    prefersDark(true);
    const beforeTransition = vi.fn();
    // As on the real page: the early script has set the scheme before React mounts.
    applyEarlyTheme();
    render(
      <ThemeProvider>
        <ThemeToggle beforeTransition={beforeTransition} />
      </ThemeProvider>,
    );
    expect(root.classList.contains('dark')).toBe(true);
    // jsdom has no view transitions, so the change applies at once.
    fireEvent.click(screen.getByRole('button', {name: 'Toggle theme'}));
    expect(beforeTransition).toHaveBeenCalledOnce();
    expect(localStorage.getItem('shadcn-ui-theme')).toBe('light');
    expect([...root.classList]).toEqual(['light']);
  });
});
