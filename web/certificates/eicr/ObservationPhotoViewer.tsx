import {ChevronLeftIcon, ChevronRightIcon, PencilIcon, XIcon} from 'lucide-react';
import {useEffect, useState} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {PhotoMarkupEditor} from './PhotoMarkupEditor.tsx';

export interface ObservationPhotoViewerProps {
  title?: string;
  src: string;
  photoIndex: number;
  photoCount: number;
  onSelectPhoto: (index: number) => void;
  onClose: () => void;
  /** With it the photo can be marked up; the marked JPEG is handed here. */
  onSavePhoto?: (image: Blob) => void | Promise<void>;
  onCloseAutoFocus?: (event: Event) => void;
}

/** A photo shown whole, with previous and next, and a markup mode when the caller can store the result. */
export function ObservationPhotoViewer(props: ObservationPhotoViewerProps) {
  const {title = 'Observation photo', src, photoIndex, photoCount, onSelectPhoto, onClose, onSavePhoto} = props;
  const [marking, setMarking] = useState(false);
  const [saving, setSaving] = useState(false);

  const select = (index: number) => {
    if (marking || index < 0 || index > photoCount - 1) return;
    onSelectPhoto(index);
  };

  useEffect(() => {
    if (marking || photoCount <= 1) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'ArrowLeft') select(photoIndex - 1);
      else if (event.key === 'ArrowRight') select(photoIndex + 1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  return (
    <Dialog open onOpenChange={(open) => (!open && !saving ? onClose() : undefined)}>
      <DialogContent
        className={cn('sm:max-w-3xl', marking && 'photo-markup-dialog')}
        showCloseButton={false}
        onCloseAutoFocus={props.onCloseAutoFocus}
        onInteractOutside={(e) => (marking ? e.preventDefault() : undefined)}
        onEscapeKeyDown={(e) => {
          if (!marking) return;
          e.preventDefault();
          if (!saving) setMarking(false);
        }}
        data-testid="photo-viewer"
      >
        <DialogHeader>
          <DialogTitle>{marking ? 'Mark up photo' : title}</DialogTitle>
          <DialogDescription>
            {marking
              ? 'Choose a tool, then drag on the photo to mark the issue.'
              : onSavePhoto
                ? 'View the photo or mark an issue.'
                : 'View the attached photo.'}
          </DialogDescription>
        </DialogHeader>
        {marking && onSavePhoto ? (
          <PhotoMarkupEditor
            src={src}
            onSave={async (image) => {
              await onSavePhoto(image);
              setMarking(false);
            }}
            onCancel={() => setMarking(false)}
            onSavingChange={setSaving}
          />
        ) : (
          <>
            <div className="absolute right-3 top-3 flex gap-1">
              {onSavePhoto ? (
                <Button type="button" size="sm" variant="outline" onClick={() => setMarking(true)}>
                  <PencilIcon />
                  Mark up
                </Button>
              ) : null}
              <Button type="button" size="icon" variant="ghost" aria-label="Close preview" onClick={onClose}>
                <XIcon />
              </Button>
            </div>
            <img src={src} alt="Enlarged view" className="max-h-[70vh] w-full object-contain" />
            {photoCount > 1 ? (
              <nav aria-label="Observation photos" className="flex items-center justify-center gap-3">
                <Button type="button" variant="outline" size="sm" aria-label="Previous photo" disabled={photoIndex <= 0} onClick={() => select(photoIndex - 1)}>
                  <ChevronLeftIcon />
                  Previous
                </Button>
                <span role="status">{`${photoIndex + 1} of ${photoCount}`}</span>
                <Button
                  type="button"
                  variant="outline"
                  size="sm"
                  aria-label="Next photo"
                  disabled={photoIndex >= photoCount - 1}
                  onClick={() => select(photoIndex + 1)}
                >
                  Next
                  <ChevronRightIcon />
                </Button>
              </nav>
            ) : null}
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
