import {startTransition, useEffect, useState} from 'react';

/**
 * How many rows of a long list to render: the first `first` at once, all of
 * them from the next render on, which runs as a transition. A record with many
 * rows so opens and takes input as soon as a short one, and the rest of its rows
 * follow without holding up typing. Rows added later show at once.
 */
export function useShownRowCount(total: number, first: number): number {
  const [all, setAll] = useState(total <= first);
  useEffect(() => {
    if (!all && total > first) startTransition(() => setAll(true));
  }, [all, total, first]);
  return all ? total : Math.min(total, first);
}
