import {useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type TouchEvent} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';

export interface SignaturePadProps {
  onSave: (png: Blob) => void;
  onCancel: () => void;
  width?: number;
  height?: number;
  strokeColor?: string;
  lineWidth?: number;
  className?: string;
}

/** The margin kept around the ink when the signature is cropped, in CSS pixels. */
const CROP_MARGIN_CSS = 4;

/** The box around every painted pixel of a canvas, or null when nothing is visible. */
export function inkBounds(data: Uint8ClampedArray, width: number, height: number) {
  let minX = width;
  let minY = height;
  let maxX = -1;
  let maxY = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (data[(y * width + x) * 4 + 3]! > 0) {
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
      }
    }
  }
  return maxX < 0 ? null : {minX, minY, maxX, maxY};
}

function measuredWidth(element: HTMLElement): number {
  const host = element.closest<HTMLElement>('[data-slot="dialog-content"]') ?? element.parentElement;
  if (!host) return 0;
  const style = getComputedStyle(host);
  return Math.floor(host.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0));
}

/**
 * A canvas to sign on with mouse, pen or finger. The canvas holds device pixels, so a
 * signature drawn on a high-density screen stays sharp; saving hands back the ink, cropped,
 * as a PNG. A press alone draws nothing, so it does not count as a signature.
 */
export function SignaturePad({onSave, onCancel, width = 400, height = 100, strokeColor = '#18181b', lineWidth = 3.5, className}: SignaturePadProps) {
  const rootRef = useRef<HTMLDivElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const drawing = useRef(false);
  const last = useRef<{x: number; y: number} | null>(null);
  const [effectiveWidth, setEffectiveWidth] = useState(width);
  const [hasInk, setHasInk] = useState(false);

  useLayoutEffect(() => {
    const measured = rootRef.current ? measuredWidth(rootRef.current) : 0;
    setEffectiveWidth(measured > 0 ? measured : width);
  }, [width]);

  const ratio = () => (typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1);

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return;
    const r = ratio();
    canvas.width = Math.round(effectiveWidth * r);
    canvas.height = Math.round(height * r);
    context.setTransform(r, 0, 0, r, 0, 0);
    context.clearRect(0, 0, effectiveWidth, height);
    context.strokeStyle = strokeColor;
    context.lineWidth = lineWidth;
    context.lineCap = 'round';
    context.lineJoin = 'round';
    setHasInk(false);
  }, [effectiveWidth, height, strokeColor, lineWidth]);

  const pointOf = (clientX: number, clientY: number) => {
    const rect = canvasRef.current!.getBoundingClientRect();
    return {x: clientX - rect.left, y: clientY - rect.top};
  };

  const press = (x: number, y: number) => {
    drawing.current = true;
    last.current = pointOf(x, y);
  };
  const stroke = (x: number, y: number) => {
    if (!drawing.current || !last.current) return;
    const context = canvasRef.current?.getContext('2d');
    if (!context) return;
    const next = pointOf(x, y);
    context.beginPath();
    context.moveTo(last.current.x, last.current.y);
    context.lineTo(next.x, next.y);
    context.stroke();
    last.current = next;
    setHasInk(true);
  };
  const release = () => {
    drawing.current = false;
  };

  const onMouseDown = (e: MouseEvent<HTMLCanvasElement>) => {
    e.preventDefault();
    press(e.clientX, e.clientY);
  };
  const onMouseMove = (e: MouseEvent<HTMLCanvasElement>) => {
    if (!drawing.current) return;
    e.preventDefault();
    stroke(e.clientX, e.clientY);
  };
  const onTouchStart = (e: TouchEvent<HTMLCanvasElement>) => {
    const touch = e.touches[0];
    if (!touch) return;
    e.preventDefault();
    press(touch.clientX, touch.clientY);
  };
  const onTouchMove = (e: TouchEvent<HTMLCanvasElement>) => {
    const touch = e.touches[0];
    if (!touch || !drawing.current) return;
    e.preventDefault();
    stroke(touch.clientX, touch.clientY);
  };

  const clear = () => {
    const canvas = canvasRef.current;
    canvas?.getContext('2d')?.clearRect(0, 0, effectiveWidth, height);
    setHasInk(false);
  };

  const save = useCallback(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return;
    const bounds = inkBounds(context.getImageData(0, 0, canvas.width, canvas.height).data, canvas.width, canvas.height);
    // Nothing visible is not a signature: the caller gets nothing to store.
    if (!bounds) return;
    const margin = Math.round(CROP_MARGIN_CSS * ratio());
    const minX = Math.max(0, bounds.minX - margin);
    const minY = Math.max(0, bounds.minY - margin);
    const maxX = Math.min(canvas.width - 1, bounds.maxX + margin);
    const maxY = Math.min(canvas.height - 1, bounds.maxY + margin);
    const cropped = document.createElement('canvas');
    cropped.width = maxX - minX + 1;
    cropped.height = maxY - minY + 1;
    cropped.getContext('2d')?.drawImage(canvas, minX, minY, cropped.width, cropped.height, 0, 0, cropped.width, cropped.height);
    cropped.toBlob(
      (blob) => {
        if (blob) onSave(blob);
      },
      'image/png',
      1,
    );
  }, [onSave]);

  return (
    <div ref={rootRef} data-slot="signature-pad" className={cn('space-y-3', className)}>
      <div className="relative overflow-hidden rounded-md border border-dashed bg-white">
        <canvas
          ref={canvasRef}
          className="block cursor-crosshair touch-none"
          style={{width: effectiveWidth, height}}
          aria-label="Signature drawing area"
          onMouseDown={onMouseDown}
          onMouseMove={onMouseMove}
          onMouseUp={release}
          onMouseLeave={release}
          onTouchStart={onTouchStart}
          onTouchMove={onTouchMove}
          onTouchEnd={release}
        />
        <div aria-hidden className="pointer-events-none absolute inset-x-4 border-b border-slate-200" style={{bottom: `${height * 0.25}px`}} />
        {!hasInk && (
          <span className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm text-slate-400">Sign here with mouse or touch</span>
        )}
      </div>
      <div className="flex items-center justify-between gap-2">
        <Button type="button" variant="ghost" disabled={!hasInk} onClick={clear}>
          Clear
        </Button>
        <div className="flex gap-2">
          <Button type="button" variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          <Button type="button" disabled={!hasInk} onClick={save}>
            Save Signature
          </Button>
        </div>
      </div>
    </div>
  );
}
