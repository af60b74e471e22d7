import {useEffect, useRef, useState, type PointerEvent} from 'react';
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

const CROP_MARGIN = 8;

/** The box around every painted pixel of a canvas, or null when nothing is drawn. */
function inkBounds(context: CanvasRenderingContext2D, width: number, height: number) {
  const {data} = context.getImageData(0, 0, width, height);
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

/** A canvas to sign on with mouse or touch; saving hands back the ink, cropped, as a PNG. */
export function SignaturePad({onSave, onCancel, width = 400, height = 100, strokeColor = '#0f172a', lineWidth = 3.5, className}: SignaturePadProps) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const drawing = useRef(false);
  const [empty, setEmpty] = useState(true);

  useEffect(() => {
    const context = canvasRef.current?.getContext('2d');
    if (!context) return;
    context.lineCap = 'round';
    context.lineJoin = 'round';
  }, []);

  const point = (event: PointerEvent<HTMLCanvasElement>) => {
    const canvas = event.currentTarget;
    const rect = canvas.getBoundingClientRect();
    return {x: ((event.clientX - rect.left) * canvas.width) / (rect.width || canvas.width), y: ((event.clientY - rect.top) * canvas.height) / (rect.height || canvas.height)};
  };

  const start = (event: PointerEvent<HTMLCanvasElement>) => {
    const context = event.currentTarget.getContext('2d');
    if (!context) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drawing.current = true;
    const {x, y} = point(event);
    context.strokeStyle = strokeColor;
    context.lineWidth = lineWidth;
    context.beginPath();
    context.moveTo(x, y);
    context.lineTo(x + 0.01, y);
    context.stroke();
    setEmpty(false);
  };
  const move = (event: PointerEvent<HTMLCanvasElement>) => {
    if (!drawing.current) return;
    const context = event.currentTarget.getContext('2d');
    if (!context) return;
    const {x, y} = point(event);
    context.lineTo(x, y);
    context.stroke();
  };
  const end = () => {
    drawing.current = false;
  };

  const clear = () => {
    const canvas = canvasRef.current;
    canvas?.getContext('2d')?.clearRect(0, 0, canvas.width, canvas.height);
    setEmpty(true);
  };

  const save = () => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return;
    const bounds = inkBounds(context, canvas.width, canvas.height);
    if (!bounds) return;
    const minX = Math.max(0, bounds.minX - CROP_MARGIN);
    const minY = Math.max(0, bounds.minY - CROP_MARGIN);
    const cropWidth = Math.min(canvas.width, bounds.maxX + CROP_MARGIN) - minX;
    const cropHeight = Math.min(canvas.height, bounds.maxY + CROP_MARGIN) - minY;
    const cropped = document.createElement('canvas');
    cropped.width = cropWidth;
    cropped.height = cropHeight;
    cropped.getContext('2d')?.drawImage(canvas, minX, minY, cropWidth, cropHeight, 0, 0, cropWidth, cropHeight);
    cropped.toBlob((blob) => {
      if (blob) onSave(blob);
    }, 'image/png');
  };

  return (
    <div data-slot="signature-pad" className={cn('space-y-3', className)}>
      <div className="relative overflow-hidden rounded-md border border-dashed bg-white">
        <canvas
          ref={canvasRef}
          width={width}
          height={height}
          className="block w-full touch-none"
          style={{height}}
          aria-label="Signature drawing area"
          onPointerDown={start}
          onPointerMove={move}
          onPointerUp={end}
          onPointerLeave={end}
        />
        {empty && <span className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm text-slate-400">Sign here with mouse or touch</span>}
      </div>
      <div className="flex justify-end gap-2">
        <Button type="button" variant="ghost" onClick={clear}>Clear</Button>
        <Button type="button" variant="outline" onClick={onCancel}>Cancel</Button>
        <Button type="button" disabled={empty} onClick={save}>Save Signature</Button>
      </div>
    </div>
  );
}
