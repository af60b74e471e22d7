import {createContext, useContext, type ReactNode} from 'react';

/** True inside a certificate that is locked or that the user may only view. */
export const ReadOnlyContext = createContext(false);

/** Marks its subtree read-only (or, nested with false, editable again). */
export function ReadOnlyProvider({readOnly, children}: {readOnly: boolean; children?: ReactNode}) {
  return <ReadOnlyContext.Provider value={readOnly}>{children}</ReadOnlyContext.Provider>;
}

export function useReadOnly(): boolean {
  return useContext(ReadOnlyContext);
}

/** A caller's `disabled` can add to the read-only state but never lift it. */
export function useFieldDisabled(disabled?: boolean): boolean {
  const readOnly = useReadOnly();
  return Boolean(disabled) || readOnly;
}
