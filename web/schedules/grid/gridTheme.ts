import {useState} from 'react';
import {systemPrefersDark, useTheme, type Theme} from '../../platform/theme.tsx';

/** light; dark for the dark application theme; system-dark when following a dark system. */
export type GridThemeVariant = 'light' | 'dark' | 'system-dark';

export function gridThemeVariant(theme: Theme, systemDark: boolean): GridThemeVariant {
  if (theme === 'dark') return 'dark';
  if (theme === 'system' && systemDark) return 'system-dark';
  return 'light';
}

/**
 * The variant for a grid, fixed when the grid is set up: a system that turns
 * dark later changes the system-dark values through the style sheet's media
 * query, not the variant.
 */
export function useGridTheme(): GridThemeVariant {
  const {theme} = useTheme();
  const [systemDark] = useState(() => systemPrefersDark());
  return gridThemeVariant(theme, systemDark);
}
