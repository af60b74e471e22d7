import {memo, useEffect, useMemo, useRef, type CSSProperties} from 'react';
import {buildScene, inkColour, ORB_STATE_LABELS, prepareScene, resolveFigure, scaleRadii, type OrbPixelSize, type OrbState} from './orb-figures.ts';

export interface ThinkingOrbProps {
  state?: OrbState;
  size?: OrbPixelSize;
  speed?: number;
  paused?: boolean;
  /** "#rgb", "#rrggbb", "rgb(...)" or "rgba(...)"; absent: grey dots. */
  color?: string;
  dotSize?: number;
  className?: string;
  style?: CSSProperties;
  'aria-label'?: string;
  'aria-hidden'?: boolean;
}

const REDUCED_MOTION_TIME = 0.6;

export function parseOrbColour(colour: string | undefined): [number, number, number] | null {
  if (!colour) return null;
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim());
  if (hex) {
    const digits = hex[1] as string;
    const full = digits.length === 3 ? [...digits].map((c) => c + c).join('') : digits;
    return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number];
  }
  const rgb = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(colour.trim());
  if (rgb) return [rgb[1], rgb[2], rgb[3]].map((c) => Math.min(255, Math.round(Number(c)))) as [number, number, number];
  return null;
}

/** The nearest ancestor that names a scheme decides; else the system preference (dark when unknown). */
function isDarkAt(element: Element): boolean {
  for (let node: Element | null = element; node; node = node.parentElement) {
    const theme = node.getAttribute('data-theme');
    if (theme === 'dark' || node.classList.contains('dark')) return true;
    if (theme === 'light' || node.classList.contains('light')) return false;
  }
  try {
    return matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return true;
  }
}

function prefersReducedMotion(): boolean {
  try {
    return matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

/** Canvas animation of dots on a sphere; draws only while on screen, visible and not paused. */
export const ThinkingOrb = memo(function ThinkingOrb({
  state = 'working',
  size = 64,
  speed = 1,
  paused = false,
  color,
  dotSize = 1,
  className,
  style,
  'aria-label': ariaLabel,
  'aria-hidden': ariaHidden,
}: ThinkingOrbProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const resolved = useMemo(() => {
    const base = resolveFigure(state, size);
    return dotSize === 1 ? base : {...base, options: scaleRadii(base.options, Math.max(0.1, dotSize))};
  }, [state, size, dotSize]);
  const rgb = useMemo(() => parseOrbColour(color), [color]);

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return;
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    canvas.width = Math.round(size * ratio);
    canvas.height = Math.round(size * ratio);
    let dark = isDarkAt(canvas);
    const rMin = resolved.options.rMin ?? 0.3;

    const draw = (time: number) => {
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.clearRect(0, 0, size, size);
      const scene = prepareScene(buildScene(resolved.figure, time, size, resolved.options), rMin);
      for (const line of scene.lines) {
        context.strokeStyle = inkColour(line.white, line.a, dark, rgb);
        context.lineWidth = line.w;
        context.beginPath();
        context.moveTo(line.x1, line.y1);
        context.lineTo(line.x2, line.y2);
        context.stroke();
      }
      for (const dot of scene.dots) {
        context.fillStyle = inkColour(dot.white, dot.a, dark, rgb);
        context.beginPath();
        context.arc(dot.x, dot.y, dot.r, 0, Math.PI * 2);
        context.fill();
      }
    };
    const frameTime = () => (performance.now() / 1000) * resolved.speed * speed;
    const reduced = prefersReducedMotion();

    let frame = 0;
    let inView = true;
    const loop = () => {
      draw(frameTime());
      frame = requestAnimationFrame(loop);
    };
    const stop = () => {
      cancelAnimationFrame(frame);
      frame = 0;
    };
    const update = () => {
      const shouldRun = !reduced && !paused && inView && document.visibilityState !== 'hidden';
      if (shouldRun && frame === 0) frame = requestAnimationFrame(loop);
      else if (!shouldRun) stop();
    };
    const redraw = () => draw(reduced ? REDUCED_MOTION_TIME : frameTime());

    redraw();
    const schemeQuery = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
    const onScheme = () => {
      dark = isDarkAt(canvas);
      if (frame === 0) redraw();
    };
    schemeQuery?.addEventListener?.('change', onScheme);
    // Only the canvas's own ancestors choose its theme: a class changed anywhere else (on every
    // keystroke somewhere on the page) leaves the drawing as it is.
    const themeObserver = new MutationObserver((records) => {
      if (records.some((record) => record.target.contains(canvas))) onScheme();
    });
    themeObserver.observe(document.documentElement, {
      attributes: true,
      attributeFilter: ['class', 'data-theme'],
      subtree: true,
    });
    let viewObserver: IntersectionObserver | undefined;
    if (!reduced && !paused) {
      if (typeof IntersectionObserver === 'function') {
        viewObserver = new IntersectionObserver((entries) => {
          inView = entries.some((entry) => entry.isIntersecting);
          update();
        });
        viewObserver.observe(canvas);
      }
      document.addEventListener('visibilitychange', update);
      update();
    }
    return () => {
      stop();
      viewObserver?.disconnect();
      themeObserver.disconnect();
      schemeQuery?.removeEventListener?.('change', onScheme);
      document.removeEventListener('visibilitychange', update);
    };
  }, [resolved, rgb, size, speed, paused]);

  return (
    <canvas
      ref={canvasRef}
      role="img"
      aria-label={ariaHidden ? undefined : (ariaLabel ?? ORB_STATE_LABELS[state])}
      aria-hidden={ariaHidden}
      className={className}
      style={{display: 'block', width: size, height: size, ...style}}
    />
  );
});
