import {AnimatePresence, motion, useReducedMotion, type Transition} from 'motion/react';
import {useEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject} from 'react';
import {circuitColumnIndex} from '../circuitGridColumns.ts';
import type {ScheduleGridInstance} from '../grid/types.ts';

// On a phone only the No column stays put; once the description column is
// scrolled away the inspector cannot tell which circuit a row is. A rail
// beside the numbers names each visible row's circuit on a press.

const NARROW_QUERY = '(max-width: 767px)';

export interface DescriptionHint {
  row: number;
  number: string;
  description: string;
  /** Relative to the wrapper. */
  top: number;
  height: number;
  /** Where the number cell ends, relative to the wrapper: the rail starts there. */
  left: number;
  /** Where the number cell starts, relative to the wrapper: the picked row's cell is framed from there. */
  cellLeft: number;
  /** Within the window vertically: only these take part in a press. */
  onScreen: boolean;
  /** The tooltip's left edge relative to the wrapper: 4 px after the number text, 12 px clear of the screen's left. */
  tooltipLeft: number;
  /** Where the number cell ends on screen: the tooltip's width keeps clear of the screen's right edge from there. */
  numberRight: number;
}

const STAGGER_MS = 50;
// The indicator is a 16 px pill centred on the picked row.
const INDICATOR_HALF = 8;
const SCREEN_MARGIN = 12;

/** Where a cell's text ends on screen; a cell without text ends at its left padding. */
function textRight(cell: HTMLElement): number {
  const range = cell.ownerDocument.createRange();
  range.selectNodeContents(cell);
  const right = range.getBoundingClientRect().right;
  return right > 0 ? right : cell.getBoundingClientRect().left;
}

/**
 * Enter and exit delays of each on-screen hint: they appear top to bottom
 * and leave bottom to top, 50 ms apart. Hints off screen get none.
 */
export function hintDelays(hints: readonly Pick<DescriptionHint, 'row' | 'onScreen'>[]): Map<number, {enter: number; exit: number}> {
  const onScreen = hints.filter((h) => h.onScreen);
  return new Map(onScreen.map((h, position) => [h.row, {enter: position * STAGGER_MS, exit: (onScreen.length - 1 - position) * STAGGER_MS}]));
}

/** The rows whose number cells are in the scroll area, and whether any of their description cells is showing. */
export function measureDescriptionHints(grid: ScheduleGridInstance, wrapper: HTMLElement): {hints: DescriptionHint[]; descriptionVisible: boolean} | null {
  const area =
    grid.rootElement.querySelector<HTMLElement>('.slick-viewport-top.slick-viewport-right') ?? grid.rootElement.querySelector<HTMLElement>('.slick-viewport');
  const numberCol = circuitColumnIndex('circuitNumber');
  const descriptionCol = circuitColumnIndex('description');
  if (!area || numberCol < 0 || descriptionCol < 0) return null;
  const box = area.getBoundingClientRect();
  const origin = wrapper.getBoundingClientRect();
  const hints: DescriptionHint[] = [];
  let descriptionVisible = false;
  for (let row = 0; row < grid.countRows(); row++) {
    const numberCell = grid.getCell(row, numberCol);
    if (!numberCell) continue;
    const n = numberCell.getBoundingClientRect();
    if (n.bottom <= box.top || n.top >= box.bottom) continue;
    const d = grid.getCell(row, descriptionCol)?.getBoundingClientRect();
    if (d && d.left >= n.right - 1 && d.left < box.right - 1) descriptionVisible = true;
    const description = String(grid.getDataAtRowProp(row, 'description') ?? '').trim();
    if (!description) continue;
    const number = String(grid.getDataAtRowProp(row, 'circuitNumber') ?? '').trim() || String(row + 1);
    const tooltipScreenLeft = Math.max(SCREEN_MARGIN, textRight(numberCell) + 4);
    hints.push({
      row,
      number,
      description,
      top: n.top - origin.top,
      height: n.height,
      left: n.right - origin.left,
      cellLeft: n.left - origin.left,
      onScreen: n.bottom > 0 && n.top < (window.innerHeight || document.documentElement.clientHeight),
      tooltipLeft: tooltipScreenLeft - origin.left,
      numberRight: Math.round(n.right),
    });
  }
  return {hints, descriptionVisible};
}

const sameHints = (a: readonly DescriptionHint[], b: readonly DescriptionHint[]) =>
  a.length === b.length &&
  a.every((h, i) => {
    const o = b[i]!;
    return (
      h.row === o.row &&
      h.number === o.number &&
      h.description === o.description &&
      h.top === o.top &&
      h.height === o.height &&
      h.left === o.left &&
      h.cellLeft === o.cellLeft &&
      h.onScreen === o.onScreen &&
      h.tooltipLeft === o.tooltipLeft &&
      h.numberRight === o.numberRight
    );
  });

export interface CircuitDescriptionRailProps {
  hotRef: RefObject<ScheduleGridInstance | null>;
  /** The board id: a new board starts with nothing picked. */
  scopeKey: string;
  children: ReactNode;
}

export function CircuitDescriptionRail({hotRef, scopeKey, children}: CircuitDescriptionRailProps) {
  const wrapper = useRef<HTMLDivElement>(null);
  const [narrow, setNarrow] = useState(() => typeof window !== 'undefined' && window.matchMedia?.(NARROW_QUERY).matches === true);
  const [hints, setHints] = useState<DescriptionHint[]>([]);
  const [shown, setShown] = useState(false);
  const [picked, setPicked] = useState<number | null>(null);
  const [pressing, setPressing] = useState(false);
  const reducedMotion = useReducedMotion() ?? false;

  useEffect(() => {
    const query = window.matchMedia?.(NARROW_QUERY);
    if (!query) return;
    const change = () => setNarrow(query.matches);
    query.addEventListener('change', change);
    return () => query.removeEventListener('change', change);
  }, []);

  useEffect(() => setPicked(null), [scopeKey]);

  useEffect(() => {
    if (!narrow) {
      setShown(false);
      return;
    }
    let frame = 0;
    let hooked: ScheduleGridInstance | null = null;
    const compute = () => {
      frame = 0;
      const grid = hotRef.current;
      const box = wrapper.current;
      if (grid && grid !== hooked) {
        hooked?.removeHook('afterRender', measure);
        grid.addHook('afterRender', measure);
        hooked = grid;
      }
      const result = grid && box ? measureDescriptionHints(grid, box) : null;
      const next = result?.hints ?? [];
      setHints((previous) => (sameHints(previous, next) ? previous : next));
      setShown(Boolean(result && !result.descriptionVisible && next.length > 0));
    };
    // At most once per frame, however many renders and scrolls arrive.
    const measure = () => {
      if (!frame) frame = requestAnimationFrame(compute);
    };
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    if (wrapper.current) observer?.observe(wrapper.current);
    window.addEventListener('scroll', measure, true);
    window.addEventListener('resize', measure);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      hooked?.removeHook('afterRender', measure);
      observer?.disconnect();
      window.removeEventListener('scroll', measure, true);
      window.removeEventListener('resize', measure);
    };
  }, [narrow, hotRef]);

  const end = () => {
    setPressing(false);
    setPicked(null);
  };
  // Leaving the window, scrolling or resizing ends a press: the hints would no longer sit by their rows.
  useEffect(() => {
    if (!pressing) return;
    const stop = () => {
      setPressing(false);
      setPicked(null);
    };
    window.addEventListener('blur', stop);
    window.addEventListener('scroll', stop, true);
    window.addEventListener('resize', stop);
    return () => {
      window.removeEventListener('blur', stop);
      window.removeEventListener('scroll', stop, true);
      window.removeEventListener('resize', stop);
    };
  }, [pressing]);
  const pickAt = (clientY: number) => {
    const origin = wrapper.current?.getBoundingClientRect().top ?? 0;
    const y = clientY - origin;
    let best: DescriptionHint | null = null;
    let distance = Infinity;
    for (const hint of hints) {
      if (!hint.onScreen) continue;
      const d = y < hint.top ? hint.top - y : y > hint.top + hint.height ? y - hint.top - hint.height : 0;
      if (d < distance) {
        best = hint;
        distance = d;
      }
    }
    setPicked(best?.row ?? null);
  };

  const first = hints[0];
  const last = hints.at(-1);
  const delays = hintDelays(hints);
  const spring = (): Transition => (reducedMotion ? {duration: 0} : {type: 'spring', duration: 0.22, bounce: 0});
  const pickedHint = pressing && picked !== null ? hints.find((h) => h.row === picked) : undefined;
  return (
    <div
      ref={wrapper}
      className="circuit-description-host relative"
      style={first ? ({'--circuit-number-right': `${first.numberRight}px`} as CSSProperties) : undefined}
    >
      {children}
      {pickedHint ? (
        // Frames the picked row's number cell, so the row the tooltip names is plain to see.
        <span
          aria-hidden="true"
          className="circuit-description-outline absolute z-20"
          style={{left: pickedHint.cellLeft, top: pickedHint.top, width: pickedHint.left - pickedHint.cellLeft, height: pickedHint.height}}
        />
      ) : null}
      {narrow && first && last ? (
        <div
          className="circuit-description-rail"
          data-visible={shown}
          inert={!shown}
          style={{left: first.left, top: first.top, height: last.top + last.height - first.top}}
          onPointerDown={(event) => {
            if (event.button !== 0) return;
            event.currentTarget.setPointerCapture?.(event.pointerId);
            setPressing(true);
            pickAt(event.clientY);
          }}
          onPointerMove={(event) => pressing && pickAt(event.clientY)}
          onPointerUp={end}
          onPointerCancel={end}
          onLostPointerCapture={end}
          onContextMenu={(event) => event.preventDefault()}
          onKeyDown={(event) => event.key === 'Escape' && end()}
          onBlur={(event) => !event.currentTarget.contains(event.relatedTarget as Node | null) && end()}
        >
          <AnimatePresence>
            {pickedHint ? (
              <motion.span
                key="indicator"
                aria-hidden="true"
                className="circuit-description-indicator"
                initial={{opacity: 0, y: pickedHint.top - first.top + pickedHint.height / 2 - INDICATOR_HALF}}
                animate={{opacity: 1, y: pickedHint.top - first.top + pickedHint.height / 2 - INDICATOR_HALF}}
                exit={{opacity: 0}}
                transition={spring()}
              />
            ) : null}
          </AnimatePresence>
          {hints.map((hint) => {
            const current = picked === hint.row;
            const delay = delays.get(hint.row);
            // While pressed every on-screen hint speaks; from the keyboard only the picked one.
            const showing = pressing ? delay !== undefined : current;
            return (
              <button
                key={hint.row}
                type="button"
                className="circuit-description-hint"
                aria-label={`Circuit ${hint.number}: ${hint.description}`}
                aria-current={current && showing ? 'true' : undefined}
                style={
                  {
                    top: hint.top - first.top + 1,
                    height: Math.max(0, hint.height - 2),
                    // Top to bottom in, bottom to top out; a pick from the keyboard shows at once.
                    '--hint-enter-delay': `${delay?.enter ?? 0}ms`,
                    '--hint-exit-delay': `${delay?.exit ?? 0}ms`,
                  } as CSSProperties
                }
                onFocus={() => setPicked(hint.row)}
                onClick={() => setPicked(hint.row)}
              >
                <span className="circuit-description-tick" aria-hidden="true" />
                {/* Always present: the style sheet fades it in and out. */}
                <span
                  className="circuit-description-tooltip bg-popover text-popover-foreground data-[current=true]:bg-primary data-[current=true]:text-primary-foreground data-[current=true]:ring-ring absolute top-0 rounded border px-2 py-0.5 text-xs shadow data-[current=true]:ring-2"
                  data-current={current}
                  data-shown={showing}
                  aria-hidden="true"
                  style={{left: hint.tooltipLeft - first.left, ...(pressing ? {} : {'--hint-enter-delay': '0ms'})} as CSSProperties}
                >
                  {hint.description}
                </span>
              </button>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
