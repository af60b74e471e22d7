// Marks an inspector draws on an observation photo, and how they are drawn.
// Kept apart from the canvas element so the geometry can be checked with a
// recording context.

export const MARKUP_TOOLS = [
  {value: 'arrow', label: 'Arrow'},
  {value: 'circle', label: 'Circle'},
  {value: 'pen', label: 'Pen'},
] as const;
export type MarkupTool = (typeof MARKUP_TOOLS)[number]['value'];

export const MARKUP_COLOURS = [
  {value: '#ef4444', label: 'Red'},
  {value: '#facc15', label: 'Yellow'},
] as const;

export const MARKUP_MAX_SIDE = 1024;
/** A shape whose ends lie closer than this (canvas pixels) was a tap, not a drag. */
export const MIN_SHAPE_LENGTH = 4;

export interface MarkPoint {
  x: number;
  y: number;
}

export interface Mark {
  tool: MarkupTool;
  colour: string;
  points: MarkPoint[];
}

/** The part of a 2D canvas context the marks need. */
export interface MarkupContext {
  lineCap: string;
  lineJoin: string;
  lineWidth: number;
  strokeStyle: unknown;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  ellipse(x: number, y: number, rx: number, ry: number, rotation: number, start: number, end: number): void;
  stroke(): void;
}

/** The canvas size for an image: scaled down so the longer side is at most 1024, each side at least 1. */
export function markupCanvasSize(naturalWidth: number, naturalHeight: number): {width: number; height: number} {
  const scale = Math.min(1, MARKUP_MAX_SIDE / Math.max(naturalWidth, naturalHeight, 1));
  return {width: Math.max(1, Math.round(naturalWidth * scale)), height: Math.max(1, Math.round(naturalHeight * scale))};
}

/** A pointer position on the displayed canvas, in canvas pixels, clamped to the canvas. */
export function toCanvasPoint(
  clientX: number,
  clientY: number,
  rect: {left: number; top: number; width: number; height: number},
  canvas: {width: number; height: number},
): MarkPoint {
  const sx = rect.width > 0 ? canvas.width / rect.width : 1;
  const sy = rect.height > 0 ? canvas.height / rect.height : 1;
  const clamp = (v: number, max: number) => Math.min(max, Math.max(0, v));
  return {x: clamp((clientX - rect.left) * sx, canvas.width), y: clamp((clientY - rect.top) * sy, canvas.height)};
}

/** A new point of a stroke: pen strokes grow, shapes keep their start and move their end. */
export function extendMark(mark: Mark, point: MarkPoint): Mark {
  if (mark.tool === 'pen') return {...mark, points: [...mark.points, point]};
  return {...mark, points: [mark.points[0]!, point]};
}

/** Whether a finished stroke is kept: every pen mark, and shapes dragged at least 4 pixels. */
export function keepsMark(mark: Mark): boolean {
  if (mark.tool === 'pen') return mark.points.length > 0;
  const first = mark.points[0];
  const last = mark.points.at(-1);
  if (!first || !last) return false;
  return Math.hypot(last.x - first.x, last.y - first.y) >= MIN_SHAPE_LENGTH;
}

export function markupLineWidth(canvas: {width: number; height: number}): number {
  return Math.max(3, 0.005 * Math.max(canvas.width, canvas.height));
}

function tracePath(ctx: MarkupContext, mark: Mark, canvas: {width: number; height: number}): void {
  const points = mark.points;
  const first = points[0]!;
  const last = points.at(-1)!;
  ctx.beginPath();
  if (mark.tool === 'circle') {
    const rx = Math.max(1, Math.abs(last.x - first.x) / 2);
    const ry = Math.max(1, Math.abs(last.y - first.y) / 2);
    ctx.ellipse((first.x + last.x) / 2, (first.y + last.y) / 2, rx, ry, 0, 0, Math.PI * 2);
  } else {
    ctx.moveTo(first.x, first.y);
    // A single point still draws: a tap with the pen leaves a dot.
    if (points.length === 1) ctx.lineTo(first.x + 0.1, first.y);
    for (const p of points.slice(1)) ctx.lineTo(p.x, p.y);
    if (mark.tool === 'arrow') {
      const head = 0.025 * Math.max(canvas.width, canvas.height);
      const angle = Math.atan2(last.y - first.y, last.x - first.x);
      for (const turn of [Math.PI / 6, -Math.PI / 6]) {
        ctx.moveTo(last.x, last.y);
        ctx.lineTo(last.x - head * Math.cos(angle + turn), last.y - head * Math.sin(angle + turn));
      }
    }
  }
  ctx.stroke();
}

/** One mark, stroked white and wider first so it reads on any photo. */
export function drawMark(ctx: MarkupContext, mark: Mark, canvas: {width: number; height: number}): void {
  if (mark.points.length === 0) return;
  const width = markupLineWidth(canvas);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = width + 3;
  tracePath(ctx, mark, canvas);
  ctx.strokeStyle = mark.colour;
  ctx.lineWidth = width;
  tracePath(ctx, mark, canvas);
}

export function drawMarks(ctx: MarkupContext, marks: readonly Mark[], canvas: {width: number; height: number}): void {
  for (const mark of marks) drawMark(ctx, mark, canvas);
}
