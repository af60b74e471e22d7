import {createContext, useCallback, useContext, useMemo, useState, type ReactNode} from 'react';
import {KanbanBoardProvider} from './KanbanBoardProvider.tsx';

interface NativeDragMonitor {
  /** A native drag (such as an uncategorised report) is over a column or a card. */
  dragOver(id: string | null, area: string): void;
  /** A native drag was dropped; `area` is the column or card it landed on. */
  dragEnd(id: string, area: string | null): void;
}

const Context = createContext<NativeDragMonitor | null>(null);

export function useNativeDragMonitor(): NativeDragMonitor {
  const value = useContext(Context);
  if (!value) throw new Error('useDndMonitor must be used within a DndMonitorProvider');
  return value;
}

/**
 * The board's drag layer with a live region of its own for native drags, which the card drag
 * layer does not see: screen readers hear where a report dragged from outside the board goes.
 */
export function DndMonitorProvider({children}: {children?: ReactNode}) {
  const [message, setMessage] = useState('');
  const [lastOver, setLastOver] = useState<string | null>(null);
  const dragOver = useCallback(
    (id: string | null, area: string) => {
      if (area === lastOver) return;
      setLastOver(area);
      setMessage(id ? `Draggable item ${id} was moved over droppable area ${area}.` : `Draggable item was moved over droppable area ${area}.`);
    },
    [lastOver],
  );
  const dragEnd = useCallback((id: string, area: string | null) => {
    setLastOver(null);
    setMessage(area ? `Draggable item ${id} was dropped over droppable area ${area}` : `Draggable item ${id} was dropped.`);
  }, []);
  const value = useMemo(() => ({dragOver, dragEnd}), [dragOver, dragEnd]);
  return (
    <Context.Provider value={value}>
      <KanbanBoardProvider>{children}</KanbanBoardProvider>
      <div role="status" aria-live="assertive" aria-atomic="true" className="sr-only">
        {message}
      </div>
    </Context.Provider>
  );
}
