import {useEffect, useRef, useSyncExternalStore, type ReactNode} from 'react';
import {getStorageHealth, subscribeStorageHealth} from '../../platform/storageHealth.ts';

// While local saving is unhealthy nothing typed could be kept, so nothing may
// be typed. The kit's own controls do not all follow the read-only context,
// so the guard works on the DOM: every field inside is made read-only or
// disabled (and given back its own state afterwards), and the keys that would
// edit are swallowed before they reach a field, an editable element or the
// circuit grid.
//
// An editor that holds its input in memory while storage is paused marks its
// part of the page with `StorageHeldInput`: there, text fields keep taking
// what is typed (a user typing when storage fails is not cut off mid-word),
// while the other controls and the grid stay locked as everywhere else.

type Field = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

/** Inputs whose value is chosen rather than typed: read-only does not stop them. */
const DISABLE_TYPES = new Set(['checkbox', 'radio', 'file', 'range', 'color', 'button', 'submit', 'reset', 'image']);
const FIELD_SELECTOR = 'input, textarea, select';
/** The circuit schedule grid and its cells. */
const GRID_SELECTOR = '.kv-schedule-grid, .kv-grid-host';
const EDIT_KEYS = new Set(['Backspace', 'Delete', 'Enter']);
const HELD_INPUT_SELECTOR = '[data-storage-held-input="true"]';

interface Saved {
  readOnly?: boolean;
  disabled?: boolean;
}

function usesDisabled(field: Field): boolean {
  return field instanceof HTMLSelectElement || (field instanceof HTMLInputElement && DISABLE_TYPES.has(field.type));
}

/** A text field whose typing the editor around it keeps in memory while storage is paused. */
function isHeldTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) return false;
  if (target instanceof HTMLInputElement && DISABLE_TYPES.has(target.type)) return false;
  return target.closest(HELD_INPUT_SELECTOR) !== null;
}

function lock(field: Field, saved: WeakMap<Field, Saved>, locked: Set<Field>): void {
  if (locked.has(field) || isHeldTextField(field)) return;
  if (usesDisabled(field)) {
    saved.set(field, {disabled: field.disabled});
    field.disabled = true;
  } else {
    const f = field as HTMLInputElement | HTMLTextAreaElement;
    saved.set(field, {readOnly: f.readOnly});
    f.readOnly = true;
  }
  locked.add(field);
}

function unlock(field: Field, saved: WeakMap<Field, Saved>): void {
  const before = saved.get(field);
  if (!before) return;
  if (before.disabled !== undefined) field.disabled = before.disabled;
  if (before.readOnly !== undefined) (field as HTMLInputElement | HTMLTextAreaElement).readOnly = before.readOnly;
  saved.delete(field);
}

function fieldsIn(node: Node): Field[] {
  if (!(node instanceof Element)) return [];
  const found = [...node.querySelectorAll<Field>(FIELD_SELECTOR)];
  if (node.matches(FIELD_SELECTOR)) found.unshift(node as Field);
  return found;
}

export function isEditTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.matches(FIELD_SELECTOR)) return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest(GRID_SELECTOR) !== null;
}

export function isEditingKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  if (event.ctrlKey || event.metaKey) return false;
  return event.key.length === 1 || EDIT_KEYS.has(event.key);
}

export function StorageReadOnlyGuard({children}: {children?: ReactNode}) {
  const health = useSyncExternalStore(subscribeStorageHealth, getStorageHealth, getStorageHealth);
  const paused = health.status !== 'healthy';
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = root.current;
    if (!paused || !element) return;
    const saved = new WeakMap<Field, Saved>();
    const locked = new Set<Field>();
    for (const field of fieldsIn(element)) lock(field, saved, locked);
    const observer = new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) for (const field of fieldsIn(node)) lock(field, saved, locked);
    });
    observer.observe(element, {childList: true, subtree: true});
    const stopKeys = (event: KeyboardEvent) => {
      if (isEditingKey(event) && isEditTarget(event.target) && !isHeldTextField(event.target)) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    const stopInput = (event: Event) => {
      if (isHeldTextField(event.target)) return;
      event.preventDefault();
      event.stopPropagation();
    };
    // Capturing on the wrapper: the grid's own key handlers never see the key.
    element.addEventListener('keydown', stopKeys, true);
    element.addEventListener('beforeinput', stopInput, true);
    return () => {
      observer.disconnect();
      element.removeEventListener('keydown', stopKeys, true);
      element.removeEventListener('beforeinput', stopInput, true);
      for (const field of locked) unlock(field, saved);
    };
  }, [paused]);

  return (
    <div ref={root} data-storage-readonly={paused ? 'true' : 'false'} className="contents">
      {children}
    </div>
  );
}

/** Marks an editor whose text fields stay typable while storage is paused, because it keeps their input in memory. */
export function StorageHeldInput({children}: {children?: ReactNode}) {
  return (
    <div data-storage-held-input="true" className="contents">
      {children}
    </div>
  );
}
