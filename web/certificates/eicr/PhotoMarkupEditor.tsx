import {CheckIcon, Loader2Icon, Redo2Icon, Trash2Icon} from 'lucide-react';
import {useCallback, useEffect, useRef, useState, type PointerEvent} from 'react';
import {compressImage} from '../../offline/photoStore.ts';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {drawMarks, extendMark, keepsMark, MARKUP_COLOURS, MARKUP_TOOLS, markupCanvasSize, toCanvasPoint, type Mark, type MarkupTool} from './photoMarkup.ts';

export const MARKUP_LOAD_ERROR = 'This photo could not be loaded for marking. Try again when you are online, or attach the photo from your device.';
export const MARKUP_SAVE_ERROR = 'The photo could not be saved. Your marks are still here — please try again.';

export interface PhotoMarkupEditorProps {
  src: string;
  onSave: (image: Blob) => void | Promise<void>;
  onCancel: () => void;
  onSavingChange?: (saving: boolean) => void;
}

/** Arrows, circles and free lines drawn on a copy of the photo, saved as a new JPEG of at most 1024 px. */
export function PhotoMarkupEditor({src, onSave, onCancel, onSavingChange}: PhotoMarkupEditorProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const imageRef = useRef<HTMLImageElement | null>(null);
  const [status, setStatus] = useState<'loading' | 'ready' | 'failed'>('loading');
  const [tool, setTool] = useState<MarkupTool>('arrow');
  const [colour, setColour] = useState<string>(MARKUP_COLOURS[0].value);
  const [marks, setMarks] = useState<Mark[]>([]);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const stroke = useRef<{pointerId: number; mark: Mark} | null>(null);
  const savingRef = useRef(false);
  const marksRef = useRef(marks);
  marksRef.current = marks;

  const redraw = useCallback((inProgress?: Mark) => {
    const canvas = canvasRef.current;
    const image = imageRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !image || !ctx) return;
    ctx.drawImage(image, 0, 0, canvas.width, canvas.height);
    drawMarks(ctx, inProgress ? [...marksRef.current, inProgress] : marksRef.current, canvas);
  }, []);

  useEffect(() => {
    setStatus('loading');
    const image = new Image();
    image.crossOrigin = 'anonymous';
    let live = true;
    image.onload = () => {
      if (!live) return;
      const canvas = canvasRef.current;
      if (!canvas) return;
      const size = markupCanvasSize(image.naturalWidth, image.naturalHeight);
      canvas.width = size.width;
      canvas.height = size.height;
      imageRef.current = image;
      setStatus('ready');
    };
    image.onerror = () => {
      if (live) setStatus('failed');
    };
    image.src = src;
    return () => {
      live = false;
    };
  }, [src]);

  useEffect(() => {
    if (status === 'ready') redraw();
  }, [status, marks, redraw]);

  const point = (event: PointerEvent<HTMLCanvasElement>) => {
    const canvas = canvasRef.current!;
    return toCanvasPoint(event.clientX, event.clientY, canvas.getBoundingClientRect(), canvas);
  };

  const onPointerDown = (event: PointerEvent<HTMLCanvasElement>) => {
    if (status !== 'ready' || savingRef.current || stroke.current || !event.isPrimary || event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const mark: Mark = {tool, colour, points: [point(event)]};
    stroke.current = {pointerId: event.pointerId, mark};
    redraw(mark);
  };
  const onPointerMove = (event: PointerEvent<HTMLCanvasElement>) => {
    const current = stroke.current;
    if (!current || current.pointerId !== event.pointerId) return;
    current.mark = extendMark(current.mark, point(event));
    redraw(current.mark);
  };
  const onPointerUp = (event: PointerEvent<HTMLCanvasElement>) => {
    const current = stroke.current;
    if (!current || current.pointerId !== event.pointerId) return;
    stroke.current = null;
    if (keepsMark(current.mark)) setMarks((m) => [...m, current.mark]);
    else redraw();
  };
  const dropStroke = () => {
    if (!stroke.current) return;
    stroke.current = null;
    redraw();
  };

  const save = async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    setError(null);
    setSaving(true);
    onSavingChange?.(true);
    try {
      redraw();
      const image = await compressImage(canvasRef.current!, {maxWidth: 1024, maxHeight: 1024, quality: 0.85, mimeType: 'image/jpeg', enhanceContrast: false});
      await onSave(image);
    } catch (cause) {
      console.warn('[PhotoMarkup] The marked photo was not saved', cause);
      setError(MARKUP_SAVE_ERROR);
    } finally {
      savingRef.current = false;
      setSaving(false);
      onSavingChange?.(false);
    }
  };

  const ready = status === 'ready';
  return (
    <div className="flex flex-col gap-3">
      <div role="group" aria-label="Photo markup tools" className="flex flex-wrap items-center gap-3">
        <div role="group" aria-label="Drawing tool" className="flex gap-1">
          {MARKUP_TOOLS.map((t) => (
            <Button
              key={t.value}
              type="button"
              size="sm"
              variant={tool === t.value ? 'default' : 'outline'}
              className="photo-markup-control"
              data-tool={t.value}
              aria-pressed={tool === t.value}
              disabled={saving || !ready}
              onClick={() => setTool(t.value)}
            >
              {t.label}
            </Button>
          ))}
        </div>
        <div role="group" aria-label="Mark colour" className="flex items-center gap-1">
          <span className="text-xs">Colour</span>
          {MARKUP_COLOURS.map((c) => (
            <button
              key={c.value}
              type="button"
              aria-label={c.label}
              aria-pressed={colour === c.value}
              disabled={saving}
              className={cn(
                'photo-markup-control flex size-7 items-center justify-center rounded-full border-2',
                colour === c.value ? 'border-foreground' : 'border-transparent',
              )}
              style={{backgroundColor: c.value}}
              onClick={() => setColour(c.value)}
            >
              {colour === c.value ? <CheckIcon className="size-4 text-black" /> : null}
            </button>
          ))}
        </div>
        <div role="group" aria-label="Edit marks" className="flex gap-1">
          <Button
            type="button"
            size="sm"
            variant="outline"
            className="photo-markup-control"
            title="Undo last mark"
            disabled={marks.length === 0 || saving}
            onClick={() => setMarks((m) => m.slice(0, -1))}
          >
            <Redo2Icon className="-scale-x-100" />
            Undo
          </Button>
          <Button
            type="button"
            size="sm"
            variant="outline"
            className="photo-markup-control"
            title="Clear all marks"
            disabled={marks.length === 0 || saving}
            onClick={() => setMarks([])}
          >
            <Trash2Icon />
            Clear
          </Button>
        </div>
      </div>
      <div className="relative flex min-h-40 items-center justify-center rounded-md bg-muted">
        <canvas
          ref={canvasRef}
          aria-label="Draw on photo"
          className={cn('photo-markup-canvas max-w-full touch-none', !ready && 'invisible')}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={dropStroke}
          onLostPointerCapture={() => {
            // A capture lost before the release drops the stroke; after a release it is already gone.
            dropStroke();
          }}
        />
        {status === 'loading' ? <p className="absolute text-sm text-muted-foreground">Loading photo…</p> : null}
        {status === 'failed' ? (
          <p role="alert" className="absolute p-4 text-center text-sm text-destructive">
            {MARKUP_LOAD_ERROR}
          </p>
        ) : null}
      </div>
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
      <div className="flex justify-end gap-2">
        <Button type="button" variant="outline" onClick={onCancel} disabled={saving}>
          Cancel
        </Button>
        <Button type="button" onClick={() => void save()} disabled={!ready || marks.length === 0 || saving}>
          {saving ? <Loader2Icon className="animate-spin" /> : null}
          {saving ? 'Saving…' : 'Save photo'}
        </Button>
      </div>
    </div>
  );
}
