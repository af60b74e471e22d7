import {Camera, FolderOpen} from 'lucide-react';
import type {Ref} from 'react';
import {Button} from '../ui/button.tsx';

export interface PhotoSourceButtonsProps {
  onTakePhoto(): void;
  onChooseFile(): void;
  openingCamera?: boolean;
  disabled?: boolean;
  cameraRef?: Ref<HTMLButtonElement>;
  fileLabel?: string;
}

/** The two ways to bring a picture in: the camera, or a file already on the device. */
export function PhotoSourceButtons({
  onTakePhoto,
  onChooseFile,
  openingCamera = false,
  disabled = false,
  cameraRef,
  fileLabel = 'Choose Photo or PDF',
}: PhotoSourceButtonsProps) {
  return (
    <div className="grid gap-3 sm:grid-cols-2">
      <Button ref={cameraRef} type="button" variant="outline" className="h-auto flex-col gap-1 py-5" disabled={disabled || openingCamera} onClick={onTakePhoto}>
        <Camera aria-hidden />
        <span className="font-medium">{openingCamera ? 'Opening Camera...' : 'Take Photo'}</span>
        <span className="text-xs text-muted-foreground">Open the device camera</span>
      </Button>
      <Button type="button" variant="outline" className="h-auto flex-col gap-1 py-5" disabled={disabled} onClick={onChooseFile}>
        <FolderOpen aria-hidden />
        <span className="font-medium">{fileLabel}</span>
        <span className="text-xs text-muted-foreground">Browse existing pictures and files</span>
      </Button>
    </div>
  );
}
