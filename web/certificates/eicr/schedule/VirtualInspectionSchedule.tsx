import {useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode} from 'react';
import type {ScheduleSection} from '../../../domain/inspectionSchedule.ts';
import {sectionItemPaths} from '../scheduleEdits.ts';
import {estimateSectionHeight} from './scheduleLook.ts';

// Only the sections in view (one more on each side, and the one that holds
// focus) are rendered; the others keep their place by estimated or measured
// height. Ten sections do not need a general virtualiser: this one also knows
// how Tab must reach a section that is not rendered yet.

const GAP = 24;
const OVERSCAN = 1;
const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex="0"]';
const KEEPS_PIN = '[role="dialog"], [role="alertdialog"], [role="menu"], [data-radix-popper-content-wrapper]';

/** The nearest ancestor below the body that scrolls vertically and really overflows. */
export function findScrollParent(element: Element | null): HTMLElement | null {
  let node = element?.parentElement ?? null;
  while (node && node !== document.body && node !== document.documentElement) {
    const overflowY = getComputedStyle(node).overflowY;
    if ((overflowY === 'auto' || overflowY === 'scroll') && node.scrollHeight > node.clientHeight) return node;
    node = node.parentElement;
  }
  return null;
}

function focusables(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0 && !el.closest('[inert]'));
}

export interface VirtualInspectionScheduleProps {
  sections: readonly ScheduleSection[];
  renderSection(section: ScheduleSection): ReactNode;
  footer?: ReactNode;
}

interface Measure {
  scroller: HTMLElement | null;
  top: number;
  width: number;
}

export function VirtualInspectionSchedule({sections, renderSection, footer}: VirtualInspectionScheduleProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const footerRef = useRef<HTMLDivElement>(null);
  const [measure, setMeasure] = useState<Measure>({scroller: null, top: 0, width: 1024});
  const [heights, setHeights] = useState<Record<number, number>>({});
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(() => (typeof window === 'undefined' ? 800 : window.innerHeight));
  const [pinned, setPinned] = useState<number | null>(null);
  const rows = useMemo(() => sections.map((s) => sectionItemPaths(s).length), [sections]);

  const remeasure = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = findScrollParent(list);
    const rect = list.getBoundingClientRect();
    const top = Math.round(scroller ? rect.top - scroller.getBoundingClientRect().top + scroller.scrollTop : rect.top + window.scrollY);
    const width = Math.round(rect.width) || 1024;
    setMeasure((m) => (m.scroller === scroller && m.top === top && m.width === width ? m : {scroller, top, width}));
    setViewport(scroller ? scroller.clientHeight : window.innerHeight);
  }, []);

  useLayoutEffect(() => {
    remeasure();
    const list = listRef.current;
    const observer = new ResizeObserver(() => remeasure());
    if (list) observer.observe(list);
    if (list?.parentElement) observer.observe(list.parentElement);
    window.addEventListener('resize', remeasure);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', remeasure);
    };
  }, [remeasure]);

  // Measured heights belong to one width.
  useEffect(() => setHeights({}), [measure.width]);

  useEffect(() => {
    const target: HTMLElement | Window = measure.scroller ?? window;
    let frame = 0;
    const read = () => {
      frame = 0;
      setScrollTop(measure.scroller ? measure.scroller.scrollTop : window.scrollY);
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    target.addEventListener('scroll', onScroll, {passive: true});
    return () => {
      target.removeEventListener('scroll', onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [measure.scroller]);

  const sizes = rows.map((n, i) => heights[i] ?? estimateSectionHeight(n, measure.width));
  const offsets: number[] = [];
  let total = 0;
  sizes.forEach((size, i) => {
    offsets.push(total);
    total += size + (i < sizes.length - 1 ? GAP : 0);
  });

  const from = scrollTop - measure.top;
  let first = sizes.findIndex((size, i) => offsets[i]! + size >= from);
  if (first < 0) first = sizes.length - 1;
  let last = first;
  while (last + 1 < sizes.length && offsets[last + 1]! <= from + viewport) last += 1;
  const shown = new Set<number>();
  for (let i = Math.max(0, first - OVERSCAN); i <= Math.min(sizes.length - 1, last + OVERSCAN); i++) shown.add(i);
  if (pinned !== null && pinned < sizes.length) shown.add(pinned);
  const indexes = [...shown].sort((a, b) => a - b);

  // Created on first use: the section refs attach before any effect runs.
  const observer = useRef<ResizeObserver | null>(null);
  const sectionObserver = useCallback(() => {
    observer.current ??= new ResizeObserver((records) => {
      setHeights((current) => {
        let next = current;
        for (const record of records) {
          const index = Number((record.target as HTMLElement).dataset.index);
          const height = Math.round((record.target as HTMLElement).getBoundingClientRect().height);
          if (height > 0 && next[index] !== height) next = {...next, [index]: height};
        }
        return next;
      });
    });
    return observer.current;
  }, []);
  useEffect(() => () => observer.current?.disconnect(), []);
  const measureRef = useCallback(
    (element: HTMLDivElement | null) => {
      if (!element) return undefined;
      const ro = sectionObserver();
      ro.observe(element);
      return () => ro.unobserve(element);
    },
    [sectionObserver],
  );

  const scrollToSection = (index: number, align: 'start' | 'end') => {
    const y = measure.top + offsets[index]! + (align === 'end' ? sizes[index]! - viewport : 0);
    if (measure.scroller) measure.scroller.scrollTo({top: y});
    else window.scrollTo({top: y});
  };

  const moveTo = (index: number, backwards: boolean) => {
    setPinned(index);
    scrollToSection(index, backwards ? 'end' : 'start');
    requestAnimationFrame(() => {
      const section = listRef.current?.querySelector(`[data-index="${index}"]`);
      const list = section ? focusables(section) : [];
      (backwards ? list.at(-1) : list[0])?.focus();
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab') return;
    const section = (event.target as HTMLElement).closest<HTMLElement>('[data-virtual-section]');
    if (!section) return;
    const index = Number(section.dataset.index);
    const list = focusables(section);
    const backwards = event.shiftKey;
    const edge = backwards ? list[0] : list.at(-1);
    if (event.target !== edge) return;
    const next = index + (backwards ? -1 : 1);
    if (next < 0 || next >= sections.length || shown.has(next)) return;
    event.preventDefault();
    moveTo(next, backwards);
  };

  const onFooterKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab' || !event.shiftKey || !footerRef.current) return;
    if (event.target !== focusables(footerRef.current)[0]) return;
    const lastIndex = sections.length - 1;
    if (shown.has(lastIndex)) return;
    event.preventDefault();
    moveTo(lastIndex, true);
  };

  // The section that holds focus or was pressed stays rendered; focus going elsewhere (not into an overlay) releases it.
  const pinFrom = (target: EventTarget | null) => {
    const section = (target as HTMLElement | null)?.closest?.<HTMLElement>('[data-virtual-section]');
    if (section) setPinned(Number(section.dataset.index));
  };
  useEffect(() => {
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target as HTMLElement | null;
      if (!target || listRef.current?.contains(target) || target.closest?.(KEEPS_PIN)) return;
      setPinned(null);
    };
    document.addEventListener('focusin', onFocusIn);
    return () => document.removeEventListener('focusin', onFocusIn);
  }, []);

  return (
    <>
      <div
        ref={listRef}
        data-virtual-schedule=""
        style={{position: 'relative', height: total}}
        onKeyDown={onKeyDown}
        onFocus={(e) => pinFrom(e.target)}
        onPointerDown={(e) => {
          if ((e.target as HTMLElement).closest(FOCUSABLE)) pinFrom(e.target);
        }}
      >
        {indexes.map((index) => (
          <div
            key={sections[index]!.id}
            ref={measureRef}
            data-index={index}
            data-virtual-section={sections[index]!.id}
            style={{position: 'absolute', top: 0, left: 0, width: '100%', transform: `translateY(${offsets[index]}px)`}}
          >
            {renderSection(sections[index]!)}
          </div>
        ))}
      </div>
      {footer ? (
        <div ref={footerRef} className="mt-6" onKeyDown={onFooterKeyDown}>
          {footer}
        </div>
      ) : null}
    </>
  );
}
