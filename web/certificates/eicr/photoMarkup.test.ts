import {describe, expect, it} from 'vitest';
import {drawMark, extendMark, keepsMark, markupCanvasSize, markupLineWidth, toCanvasPoint, type Mark, type MarkupContext} from './photoMarkup.ts';

function recorder() {
  const calls: string[] = [];
  const ctx: MarkupContext = {
    lineCap: '',
    lineJoin: '',
    lineWidth: 0,
    strokeStyle: '',
    beginPath: () => calls.push('begin'),
    moveTo: (x, y) => calls.push(`move ${x.toFixed(1)},${y.toFixed(1)}`),
    lineTo: (x, y) => calls.push(`line ${x.toFixed(1)},${y.toFixed(1)}`),
    ellipse: (x, y, rx, ry) => calls.push(`ellipse ${x},${y} ${rx},${ry}`),
    stroke: () => calls.push(`stroke ${String(ctx.strokeStyle)} ${ctx.lineWidth}`),
  };
  return {ctx, calls};
}

describe('markup geometry', () => {
  it.each([
    [4000, 3000, {width: 1024, height: 768}],
    [3000, 4000, {width: 768, height: 1024}],
    [800, 600, {width: 800, height: 600}],
    [5000, 2, {width: 1024, height: 1}],
  ])('a %ix%i photo is marked on a canvas of %o', (w, h, size) => {
    expect(markupCanvasSize(w, h)).toEqual(size);
  });

  it('maps displayed positions to canvas pixels and clamps them', () => {
    const rect = {left: 10, top: 20, width: 512, height: 384};
    const canvas = {width: 1024, height: 768};
    expect(toCanvasPoint(266, 212, rect, canvas)).toEqual({x: 512, y: 384});
    expect(toCanvasPoint(-50, 1000, rect, canvas)).toEqual({x: 0, y: 768});
  });

  it('keeps pen taps and shapes dragged 4 pixels or more, and drops shorter shapes', () => {
    const start = (tool: Mark['tool']): Mark => ({tool, colour: '#ef4444', points: [{x: 10, y: 10}]});
    expect(keepsMark(start('pen'))).toBe(true);
    expect(keepsMark(extendMark(start('arrow'), {x: 12, y: 12}))).toBe(false);
    expect(keepsMark(extendMark(start('circle'), {x: 13, y: 10}))).toBe(false);
    expect(keepsMark(extendMark(start('arrow'), {x: 14, y: 10}))).toBe(true);
    // Shapes keep a start and an end however far the pointer wandered; pen strokes keep every point.
    const arrow = [
      {x: 20, y: 20},
      {x: 30, y: 30},
    ].reduce(extendMark, start('arrow'));
    expect(arrow.points).toEqual([
      {x: 10, y: 10},
      {x: 30, y: 30},
    ]);
    expect(
      [
        {x: 20, y: 20},
        {x: 30, y: 30},
      ].reduce(extendMark, start('pen')).points,
    ).toHaveLength(3);
  });

  it('strokes each mark white and wider first, a pen tap as a dot, an arrow with its two head strokes', () => {
    const canvas = {width: 1000, height: 800};
    expect(markupLineWidth(canvas)).toBe(5);
    expect(markupLineWidth({width: 200, height: 100})).toBe(3);
    const {ctx, calls} = recorder();
    drawMark(ctx, {tool: 'pen', colour: '#facc15', points: [{x: 5, y: 5}]}, canvas);
    expect(calls).toEqual(['begin', 'move 5.0,5.0', 'line 5.1,5.0', 'stroke #ffffff 8', 'begin', 'move 5.0,5.0', 'line 5.1,5.0', 'stroke #facc15 5']);
    expect(ctx.lineCap).toBe('round');

    const arrow = recorder();
    drawMark(
      arrow.ctx,
      {
        tool: 'arrow',
        colour: '#ef4444',
        points: [
          {x: 0, y: 0},
          {x: 100, y: 0},
        ],
      },
      canvas,
    );
    // Head length 0.025 x 1000 = 25, at +-30 degrees behind the tip.
    expect(arrow.calls.slice(0, 8)).toEqual([
      'begin',
      'move 0.0,0.0',
      'line 100.0,0.0',
      'move 100.0,0.0',
      'line 78.3,-12.5',
      'move 100.0,0.0',
      'line 78.3,12.5',
      'stroke #ffffff 8',
    ]);

    const circle = recorder();
    drawMark(
      circle.ctx,
      {
        tool: 'circle',
        colour: '#ef4444',
        points: [
          {x: 10, y: 10},
          {x: 10, y: 50},
        ],
      },
      canvas,
    );
    expect(circle.calls[1]).toBe('ellipse 10,30 1,20');
  });
});
