import {useLayoutEffect, useRef, type CSSProperties, type RefObject} from 'react';
import 'slickgrid/dist/styles/css/slick.grid.css';
import './gridTheme.css';
import {useReadOnly} from '../../ui/read-only.tsx';
import {GridEngine} from './gridEngine.ts';
import {changedSettingKeys} from './settingsDiff.ts';
import type {GridHookName, GridHooks, ScheduleGridInstance, ScheduleGridSettings} from './types.ts';

export type {ScheduleGridInstance, ScheduleGridSettings} from './types.ts';

export interface ScheduleGridProps extends ScheduleGridSettings {
  /** Where the caller reaches the live grid; null before mount and after unmount. */
  gridRef?: RefObject<ScheduleGridInstance | null>;
  style?: CSSProperties;
  id?: string;
}

const HOOK_NAMES: GridHookName[] = [
  'beforeChange',
  'afterChange',
  'afterInit',
  'afterUpdateSettings',
  'afterDestroy',
  'beforeRender',
  'afterRender',
  'afterSelection',
  'afterSelectionEnd',
  'afterDeselect',
  'afterBeginEditing',
  'beforeRowMove',
  'afterGetColHeader',
  'beforeOnCellMouseDown',
  'afterOnCellMouseOver',
  'afterOnCellMouseOut',
  'afterRenderer',
];
// No trampoline for afterRowHeaderRenderer: its mere presence makes the engine draw every row
// number as markup, so only a caller that decorates them (the touch row toggles) adds it.
const HOOKS = new Set<string>(HOOK_NAMES);

/** The live grid drawn into each host element, for toolbars and tests that start from the page. */
const gridsByHost = new WeakMap<Element, ScheduleGridInstance>();

/** The live grid whose box contains the element, if any. */
export function scheduleGridOf(element: Element | null | undefined): ScheduleGridInstance | null {
  const host = element?.closest('.kv-schedule-grid');
  return (host && gridsByHost.get(host)) ?? null;
}

/** One right-click listener per live grid; the entry goes with the grid. */
const editorMenuListeners = new WeakMap<ScheduleGridInstance, (event: MouseEvent) => void>();

/**
 * A right-click inside an open cell editor opens the grid's row menu, not the
 * browser's copy-and-paste menu: the inspector is mid-edit when they want to
 * insert a row.
 */
function syncEditorMenuListener(grid: ScheduleGridInstance, wanted: boolean): void {
  const existing = editorMenuListeners.get(grid);
  if (wanted && !existing) {
    const listener = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof HTMLInputElement) || !target.classList.contains('editor-text')) return;
      const menu = grid.getPlugin('contextMenu');
      if (!menu.isEnabled()) return;
      event.preventDefault();
      event.stopPropagation();
      menu.open(event);
    };
    grid.rootElement.addEventListener('contextmenu', listener, true);
    editorMenuListeners.set(grid, listener);
  } else if (!wanted && existing) {
    grid.rootElement.removeEventListener('contextmenu', existing, true);
    editorMenuListeners.delete(grid);
  }
}

function debugEnabled(): boolean {
  return typeof window !== 'undefined' && Boolean((window as unknown as {__STEP5_DEBUG__?: unknown}).__STEP5_DEBUG__);
}

type Settings = Omit<ScheduleGridProps, 'gridRef' | 'style' | 'id'>;

/**
 * The one spreadsheet grid of the program. A read-only certificate cannot be
 * changed through it by any route but a fresh load, and it re-renders only
 * when a setting's reference changed.
 */
export function ScheduleGrid(props: ScheduleGridProps) {
  const {gridRef, style, id, ...given} = props;
  const contextReadOnly = useReadOnly();
  const hostRef = useRef<HTMLDivElement>(null);
  const engineRef = useRef<GridEngine | null>(null);
  const latest = useRef<{settings: Settings; contextReadOnly: boolean}>({settings: given, contextReadOnly});
  latest.current = {settings: given, contextReadOnly};
  const applied = useRef<Settings | null>(null);
  const appliedReadOnly = useRef<boolean | null>(null);

  const effective = (settings: Settings, readOnlyContext: boolean): Partial<ScheduleGridSettings> => {
    const out: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(settings)) if (!HOOKS.has(key)) out[key] = value;
    out.readOnly = readOnlyContext || Boolean(settings.readOnly);
    out.contextMenu = readOnlyContext ? false : (settings.contextMenu ?? false);
    return out as Partial<ScheduleGridSettings>;
  };

  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    // Hooks are trampolines to the latest props, so a caller's new callback
    // never forces a redraw.
    const hooks: Partial<Record<GridHookName, unknown>> = {};
    for (const name of HOOK_NAMES) {
      hooks[name] = function (this: ScheduleGridInstance, ...args: unknown[]) {
        const {settings, contextReadOnly: readOnly} = latest.current;
        if (name === 'beforeChange') {
          if (readOnly && args[1] !== 'loadData') return false;
        }
        if (name === 'afterInit' || name === 'afterUpdateSettings') {
          const menuWanted = !readOnly && Boolean(settings.contextMenu);
          if (menuWanted && !this.getPlugin('contextMenu').isEnabled()) this.getPlugin('contextMenu').enable();
          syncEditorMenuListener(this, menuWanted);
        }
        if (name === 'afterDestroy') syncEditorMenuListener(this, false);
        const own = settings[name as keyof Settings];
        return typeof own === 'function' ? (own as (...a: unknown[]) => unknown).apply(this, args) : undefined;
      };
    }
    const {settings, contextReadOnly: readOnly} = latest.current;
    const engine = new GridEngine(host, {
      ...(effective(settings, readOnly) as ScheduleGridSettings),
      ...(hooks as GridHooks),
      data: settings.data,
      columns: settings.columns,
    });
    engineRef.current = engine;
    gridsByHost.set(host, engine);
    applied.current = settings;
    appliedReadOnly.current = readOnly;
    if (gridRef) gridRef.current = engine;
    return () => {
      engine.destroy();
      gridsByHost.delete(host);
      engineRef.current = null;
      applied.current = null;
      if (gridRef && gridRef.current === engine) gridRef.current = null;
    };
    // The grid is built once per mount; later settings flow through updateSettings below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => {
    const engine = engineRef.current;
    if (!engine || !applied.current) return;
    const changed = changedSettingKeys(applied.current, given).filter((key) => !HOOKS.has(key as string));
    const readOnlyChanged = appliedReadOnly.current !== contextReadOnly;
    if (debugEnabled()) {
      const names = changedSettingKeys(applied.current, given).map(String);
      if (readOnlyChanged) names.push('readOnlyContext');
      console.log(names.length ? `[ScheduleGrid] settings changed: ${names.join(', ')}` : '[ScheduleGrid] all settings stable, render skipped');
    }
    applied.current = given;
    appliedReadOnly.current = contextReadOnly;
    if (changed.length === 0 && !readOnlyChanged) return;
    const next = effective(given, contextReadOnly);
    const patch: Partial<ScheduleGridSettings> = {};
    for (const key of changed) (patch as Record<string, unknown>)[key as string] = (next as Record<string, unknown>)[key as string];
    patch.readOnly = next.readOnly;
    patch.contextMenu = next.contextMenu;
    engine.updateSettings(patch);
  });

  return <div ref={hostRef} id={id} style={style} className={['kv-schedule-grid', given.className].filter(Boolean).join(' ')} />;
}
