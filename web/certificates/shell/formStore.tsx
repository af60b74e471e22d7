import {createContext, useContext, useMemo, useState, useSyncExternalStore, type Context, type ReactNode} from 'react';
import {useStoreKeys, useStoreSelector, useValueStore, type ValueStore} from '../kit/reportStore.ts';

// A certificate form's context as one object for the form's life, with the
// form's value behind a store: a control subscribes to the part it shows and
// re-renders only when that part changes, and the whole form is one explicit
// subscription for the few readers that need all of it.

type Fn = (...args: never[]) => unknown;
type FormValue = {report: unknown};

/** The form's functions, each under one identity for the form's life, always running the latest version. */
export type FormActions<V> = {readonly [K in keyof V as V[K] extends Fn | undefined ? K : never]-?: Exclude<V[K], undefined>};

export interface FormHandle<V> {
  store: ValueStore<V>;
  actions: FormActions<V>;
}

function stableActions<V>(store: ValueStore<V>): FormActions<V> {
  const made = new Map<PropertyKey, (...args: unknown[]) => unknown>();
  return new Proxy({} as FormActions<V>, {
    get(_target, key) {
      let action = made.get(key);
      if (!action) {
        action = (...args: unknown[]) => (store.get()[key as keyof V] as (...a: unknown[]) => unknown)(...args);
        made.set(key, action);
      }
      return action;
    },
  });
}

export interface FormStore<V extends FormValue> {
  Context: Context<FormHandle<V> | null>;
  /** Puts a form value behind the store; the kind's provider and component tests use it alike. */
  Provider(props: {value: V; children?: ReactNode}): ReactNode;
  /** The stable handle: for a page that reads the form through selectors. */
  useFormHandle(): FormHandle<V>;
  /** The whole form: the caller re-renders on every edit. */
  useForm(): V;
  /** One part of the form; the caller re-renders only when it changes (by `Object.is`). */
  useFormSelector<S>(select: (form: V) => S): S;
  /** The form's functions, which never change identity. */
  useFormActions(): FormActions<V>;
  /** The record as a store of its own. */
  useReportStore(): ValueStore<V['report']>;
}

export function createFormStore<V extends FormValue>(missingMessage: string): FormStore<V> {
  const FormContext = createContext<FormHandle<V> | null>(null);
  function useFormHandle(): FormHandle<V> {
    const handle = useContext(FormContext);
    if (!handle) throw new Error(missingMessage);
    return handle;
  }
  function Provider({value, children}: {value: V; children?: ReactNode}) {
    const store = useValueStore(value);
    const [handle] = useState<FormHandle<V>>(() => ({store, actions: stableActions(store)}));
    return <FormContext.Provider value={handle}>{children}</FormContext.Provider>;
  }
  return {
    Context: FormContext,
    Provider,
    useFormHandle,
    useForm() {
      const {store} = useFormHandle();
      return useSyncExternalStore(store.subscribe, store.get, store.get);
    },
    useFormSelector: (select) => useStoreSelector(useFormHandle().store, select),
    useFormActions: () => useFormHandle().actions,
    useReportStore() {
      const {store} = useFormHandle();
      return useMemo(() => ({get: () => store.get().report, subscribe: store.subscribe}), [store]);
    },
  };
}

/** The record of a form handle as a store of its own. */
export function reportStoreOf<V extends FormValue>(handle: FormHandle<V>): ValueStore<V['report']> {
  return {get: () => handle.store.get().report, subscribe: handle.store.subscribe};
}

/**
 * Renders a card with only the named top-level keys of the record, so that
 * the card re-renders when one of those keys changes and not for an edit
 * elsewhere in the form.
 */
export function RecordPart<R>({store, keys, children}: {store: ValueStore<R | null>; keys: readonly string[]; children: (part: R | null) => ReactNode}) {
  const part = useStoreKeys(store as ValueStore<Record<string, unknown> | null>, keys) as R | null;
  return children(part);
}
