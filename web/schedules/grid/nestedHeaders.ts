import type {NestedHeaderCell} from './types.ts';

export interface HeaderSpan {
  label: string;
  /** First column the cell covers. */
  col: number;
  colspan: number;
}

/** The group row as spans over the columns; a row that spans too few columns is padded with blanks. */
export function headerSpans(row: NestedHeaderCell[], columnCount: number): HeaderSpan[] {
  const spans: HeaderSpan[] = [];
  let col = 0;
  for (const cell of row) {
    if (col >= columnCount) break;
    const label = typeof cell === 'string' ? cell : cell.label;
    const wanted = typeof cell === 'string' ? 1 : Math.max(1, Math.floor(cell.colspan ?? 1));
    const colspan = Math.min(wanted, columnCount - col);
    spans.push({label, col, colspan});
    col += colspan;
  }
  for (; col < columnCount; col++) spans.push({label: '', col, colspan: 1});
  return spans;
}

/**
 * Splits spans at the frozen edge: the frozen part and the scrolling part are
 * drawn in separate header panels, so a span crossing the edge becomes two
 * cells, the second carrying the same label.
 */
export function splitSpansAtFrozen(spans: HeaderSpan[], frozenCount: number): {left: HeaderSpan[]; right: HeaderSpan[]} {
  const left: HeaderSpan[] = [];
  const right: HeaderSpan[] = [];
  for (const span of spans) {
    const end = span.col + span.colspan;
    if (end <= frozenCount) left.push(span);
    else if (span.col >= frozenCount) right.push(span);
    else {
      left.push({label: span.label, col: span.col, colspan: frozenCount - span.col});
      right.push({label: span.label, col: frozenCount, colspan: end - frozenCount});
    }
  }
  return {left, right};
}

/** The lower header row's labels: the last nested row, else the column titles. */
export function lowerHeaderLabels(nested: NestedHeaderCell[][] | undefined, titles: (string | undefined)[]): string[] {
  const last = nested?.at(-1);
  if (!last) return titles.map((title) => title ?? '');
  return headerSpans(last, titles.length).flatMap((span) => Array.from({length: span.colspan}, () => span.label));
}
