import {useEffect, useRef, useState, type PointerEvent} from 'react';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Label} from '../../ui/label.tsx';
import {inkBounds} from './SignaturePad.tsx';

export const SIGNATURE_WIDTH = 600;
export const SIGNATURE_HEIGHT = 100;
export const SIGNATURE_NOT_CREATED = 'Could not create the cropped signature.';
const MIN_ZOOM = 0.25;
const MAX_ZOOM = 4;

export interface SignaturePositioningDialogProps {
  file: File | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirm: (png: Blob) => void;
}

/**
 * Places a chosen image in the signature strip printed on certificates: drag
 * to move, zoom from a quarter to four times; the result is a PNG of exactly
 * 600 x 100 pixels with the empty space transparent.
 */
export function SignaturePositioningDialog({file, open, onOpenChange, onConfirm}: SignaturePositioningDialogProps) {
  const [source, setSource] = useState<string | null>(null);
  const [zoom, setZoom] = useState(1);
  const [offset, setOffset] = useState({x: 0, y: 0});
  const [error, setError] = useState<string | null>(null);
  const [askDiscard, setAskDiscard] = useState(false);
  const imageRef = useRef<HTMLImageElement | null>(null);
  const areaRef = useRef<HTMLDivElement | null>(null);
  const drag = useRef<{x: number; y: number; startX: number; startY: number} | null>(null);

  useEffect(() => {
    if (!file) {
      setSource(null);
      return;
    }
    const url = URL.createObjectURL(file);
    setSource(url);
    setZoom(1);
    setOffset({x: 0, y: 0});
    setError(null);
    return () => URL.revokeObjectURL(url);
  }, [file]);

  const requestClose = (next: boolean) => {
    if (next) return onOpenChange(true);
    if (source) setAskDiscard(true);
    else onOpenChange(false);
  };

  const down = (event: PointerEvent<HTMLDivElement>) => {
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = {x: offset.x, y: offset.y, startX: event.clientX, startY: event.clientY};
  };
  const move = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    const scale = SIGNATURE_WIDTH / (areaRef.current?.clientWidth || SIGNATURE_WIDTH);
    setOffset({x: drag.current.x + (event.clientX - drag.current.startX) * scale, y: drag.current.y + (event.clientY - drag.current.startY) * scale});
  };
  const up = () => {
    drag.current = null;
  };

  /** The image's size at zoom 1: contained in the strip. */
  const fitted = (image: HTMLImageElement) => {
    const fit = Math.min(SIGNATURE_WIDTH / image.naturalWidth, SIGNATURE_HEIGHT / image.naturalHeight);
    return {width: image.naturalWidth * fit, height: image.naturalHeight * fit};
  };

  const confirm = () => {
    const image = imageRef.current;
    if (!image || !image.complete || !image.naturalWidth) {
      setError('The signature image is not ready yet.');
      return;
    }
    try {
      const canvas = document.createElement('canvas');
      canvas.width = SIGNATURE_WIDTH;
      canvas.height = SIGNATURE_HEIGHT;
      const context = canvas.getContext('2d');
      if (!context) {
        setError('Image processing is not available.');
        return;
      }
      const {width, height} = fitted(image);
      const w = width * zoom;
      const h = height * zoom;
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = 'high';
      context.drawImage(image, (SIGNATURE_WIDTH - w) / 2 + offset.x, (SIGNATURE_HEIGHT - h) / 2 + offset.y, w, h);
      // An image moved out of the white area leaves nothing to print: that is no signature.
      if (!inkBounds(context.getImageData(0, 0, SIGNATURE_WIDTH, SIGNATURE_HEIGHT).data, SIGNATURE_WIDTH, SIGNATURE_HEIGHT)) {
        setError(SIGNATURE_NOT_CREATED);
        return;
      }
      canvas.toBlob(
        (blob) => {
          if (blob) onConfirm(blob);
          else setError(SIGNATURE_NOT_CREATED);
        },
        'image/png',
        1,
      );
    } catch {
      setError('Could not process this image.');
    }
  };

  const image = imageRef.current;
  const size = image?.naturalWidth ? fitted(image) : {width: SIGNATURE_WIDTH, height: SIGNATURE_HEIGHT};

  return (
    <>
      <Dialog open={open} onOpenChange={requestClose}>
        <DialogContent className="sm:max-w-2xl">
          <DialogHeader>
            <DialogTitle>Position Your Signature</DialogTitle>
            <DialogDescription>Drag and resize the image until the complete signature fits inside the white certificate area.</DialogDescription>
          </DialogHeader>
          <div
            ref={areaRef}
            className="relative w-full cursor-move touch-none overflow-hidden rounded-md border bg-white"
            style={{aspectRatio: `${SIGNATURE_WIDTH} / ${SIGNATURE_HEIGHT}`, containerType: 'inline-size'}}
            onPointerDown={down}
            onPointerMove={move}
            onPointerUp={up}
          >
            {source && (
              <img
                ref={imageRef}
                src={source}
                alt="Signature to position"
                draggable={false}
                className="pointer-events-none absolute left-1/2 top-1/2 max-w-none select-none"
                style={{
                  width: `${(size.width / SIGNATURE_WIDTH) * 100}%`,
                  transform: `translate(-50%, -50%) translate(${(offset.x / SIGNATURE_WIDTH) * 100}cqw, ${(offset.y / SIGNATURE_WIDTH) * 100}cqw) scale(${zoom})`,
                }}
              />
            )}
          </div>
          <p className="text-xs text-muted-foreground">
            The white area is the final certificate shape. Empty space remains transparent, and the saved image is normalized to 600 × 100 pixels.
          </p>
          <div className="space-y-1.5">
            <Label htmlFor="signature-zoom">Signature image size</Label>
            <div className="flex items-center gap-2">
              <input
                id="signature-zoom"
                type="range"
                min={MIN_ZOOM}
                max={MAX_ZOOM}
                step={0.01}
                value={zoom}
                className="w-full"
                onChange={(event) => setZoom(Number(event.target.value))}
              />
              <span className="w-12 text-right text-sm tabular-nums">{Math.round(zoom * 100)}%</span>
              <Button
                type="button"
                size="sm"
                variant="outline"
                onClick={() => {
                  setZoom(1);
                  setOffset({x: 0, y: 0});
                }}
              >
                Reset
              </Button>
            </div>
          </div>
          {error && (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          )}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => requestClose(false)}>
              Cancel
            </Button>
            <Button type="button" onClick={confirm}>
              Use Signature
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <AlertDialog open={askDiscard} onOpenChange={setAskDiscard}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Discard signature positioning?</AlertDialogTitle>
            <AlertDialogDescription>Your current image size and position will be lost.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Keep editing</AlertDialogCancel>
            <AlertDialogAction onClick={() => onOpenChange(false)}>Discard and close</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}
