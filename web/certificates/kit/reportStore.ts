import {useLayoutEffect, useRef, useState, useSyncExternalStore} from 'react';

/**
 * The current value of a form, readable at any time and observable: a control
 * subscribes to the part it shows and re-renders only when that part changes,
 * instead of every control re-rendering on every keystroke anywhere in the form.
 */
export interface ValueStore<T> {
  get(): T;
  subscribe(listener: () => void): () => void;
}

export interface WritableValueStore<T> extends ValueStore<T> {
  /** Takes the value without telling anyone: readers that render later in the same pass see it. */
  set(value: T): void;
  /** Tells every subscriber that the value may have changed. */
  notify(): void;
}

export function createValueStore<T>(initial: T): WritableValueStore<T> {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(value) {
      current = value;
    },
    notify() {
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * A store that always holds the latest rendered value. The value is taken
 * during render, so children rendering in the same pass read it, and
 * subscribers are told once the pass is committed, before the frame is painted.
 */
export function useValueStore<T>(value: T): ValueStore<T> {
  const [store] = useState(() => createValueStore(value));
  store.set(value);
  useLayoutEffect(() => store.notify(), [store, value]);
  return store;
}

/** Re-renders when the selected part changes (by `Object.is`); the selector must answer the same value for the same input. */
export function useStoreSelector<T, S>(store: ValueStore<T>, select: (value: T) => S): S {
  return useSyncExternalStore(
    store.subscribe,
    () => select(store.get()),
    () => select(store.get()),
  );
}

/**
 * The named top-level keys of a record as one object, kept the same object
 * while none of those keys changes, for a component that takes a record but
 * reads only part of it.
 */
export function useStoreKeys<T extends Record<string, unknown> | null>(store: ValueStore<T>, keys: readonly string[]): Record<string, unknown> | null {
  const last = useRef<Record<string, unknown> | null>(null);
  const pick = (record: T): Record<string, unknown> | null => {
    if (!record) return (last.current = null);
    const previous = last.current;
    if (previous && keys.every((key) => Object.is(previous[key], record[key]))) return previous;
    const picked: Record<string, unknown> = {};
    for (const key of keys) if (Object.hasOwn(record, key)) picked[key] = record[key];
    return (last.current = picked);
  };
  return useStoreSelector(store, pick);
}
