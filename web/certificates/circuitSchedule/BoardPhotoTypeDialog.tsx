import {useEffect, useRef, useState} from 'react';
import {PhotoSourceButtons} from '../../ai/PhotoSourceButtons.tsx';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {captureCameraPhoto, cameraErrorMessage, isNativeCameraAvailable} from '../../platform/devices.ts';
import {inferBoardLayout} from '../../schedules/boardLayouts.ts';
import {maxWaysForPhase} from '../../schedules/circuitRefs.ts';
import {Alert, AlertDescription} from '../../ui/alert.tsx';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';

export type BoardPhotoView =
  'board_setup' | 'choose_type' | 'test_sheets' | 'consumer_unit' | 'single_guide' | 'three_guide' | 'split_guide' | 'split_top' | 'split_bottom';
export type BoardUploadType = 'test_sheets' | 'consumer_unit';

const VIEW_TEXT: Record<BoardPhotoView, [string, string]> = {
  board_setup: ['Consumer unit setup', 'Confirm the board details before choosing your photo or PDF.'],
  choose_type: ['What would you like to upload?', 'Choose the type of document to help us process it faster'],
  test_sheets: ['Add Test Sheets', 'Take a new photo or choose an existing photo or PDF.'],
  consumer_unit: ['Add Consumer Unit', 'Take a new photo or choose an existing photo or PDF.'],
  single_guide: [
    'Photograph the single-phase board',
    'Fit the whole breaker row and its labels in one photo. Use flash for a clear photo with readable labels.',
  ],
  three_guide: ['Photograph the three-phase board', 'Fit both breaker banks and their labels in one photo. Use flash for a clear photo with readable labels.'],
  split_guide: [
    'Photograph each row',
    'Photograph the top row, then the bottom row. Submit both together. Include the breakers and labels in each photo. Use flash for a clear photo with readable labels.',
  ],
  split_top: ['Add Dual Board', 'Row 1 of 2 · Take or choose a photo of the top row.'],
  split_bottom: ['Add Dual Board', 'Row 2 of 2 · Take or choose a photo of the bottom row.'],
};

const BACK_FROM: Partial<Record<BoardPhotoView, BoardPhotoView>> = {split_bottom: 'split_top', split_top: 'consumer_unit'};

export const GUIDE_ADVANCE_MS = 3000;
export const SETUP_NOT_SAVED = 'The board setup could not be saved. Check the save status and try again.';
const ACCEPT = 'image/jpeg,image/png,image/webp,application/pdf';

export interface BoardPhotoTypeDialogProps {
  view: BoardPhotoView | null;
  onViewChange(view: BoardPhotoView | null): void;
  onFileSelected(file: File, type: BoardUploadType): void;
  onCancel(): void;
  board: ReportBoard | null;
  onSaveSetup(phase: '1' | '3', ways: number | null): Promise<{locallySaved: boolean}>;
  /** In training, the board photo offered in place of the user's own. */
  trainingPhotoUrl?: string | undefined;
}

export const TRAINING_PHOTO_UNAVAILABLE = 'The training board photo could not be opened. Please try again.';

/** Whether the board's phase (and for three phase its ways) must be confirmed before a board photo. */
export function boardNeedsSetup(board: ReportBoard): boolean {
  const layout = inferBoardLayout(board);
  if (!layout.phaseConfiguration || layout.phaseConfiguration !== board.phaseConfiguration) return true;
  if (layout.phaseConfiguration !== '3') return false;
  const stored = board.numWays ?? board.circuits.length;
  return !layout.numWays || layout.numWays !== stored;
}

/** The schematic of what one photo must hold: one breaker row, or two banks with a bar between them. */
function BoardGuideDrawing({kind}: {kind: 'single' | 'three' | 'dual'}) {
  const threePhase = kind === 'three';
  const breakers = (y: number, count: number, rotate = 0) => (
    <g transform={rotate ? `rotate(${rotate} 120 ${y + 14})` : undefined}>
      {Array.from({length: count}, (_, i) => (
        <rect key={i} x={30 + i * 18} y={y} width={12} height={28} rx={2} className="fill-muted-foreground/60" />
      ))}
    </g>
  );
  return (
    <svg
      viewBox="0 0 240 160"
      role="img"
      aria-label={
        kind === 'three'
          ? 'Both breaker banks inside the frame'
          : kind === 'dual'
            ? 'The top row taken, then the bottom row'
            : 'The breaker row inside the frame'
      }
      className="mx-auto h-40 w-60"
    >
      <rect x={4} y={4} width={232} height={152} rx={10} className="fill-none stroke-muted-foreground" strokeDasharray="6 6" />
      <g className="whole-board-frame" style={{transformOrigin: '120px 80px'}}>
        <rect x={20} y={24} width={200} height={112} rx={6} className="fill-muted stroke-foreground" />
        {kind === 'dual' ? (
          <>
            {breakers(36, 10)}
            <rect x={24} y={30} width={192} height={40} rx={4} className="fill-primary/10 stroke-primary" />
            <text x={206} y={46} textAnchor="end" className="fill-primary text-[10px]">
              ✓
            </text>
            {breakers(96, 10)}
          </>
        ) : threePhase ? (
          <>
            {breakers(36, 10)}
            <rect x={28} y={76} width={184} height={6} className="fill-foreground" />
            {breakers(96, 10)}
          </>
        ) : (
          <>
            {breakers(60, 10)}
            <rect x={28} y={96} width={184} height={10} rx={2} className="fill-background stroke-muted-foreground" />
          </>
        )}
      </g>
    </svg>
  );
}

/** What is being uploaded, the board's phase when a board photo needs it, and the photo or file itself. */
export function BoardPhotoTypeDialog({view, onViewChange, onFileSelected, onCancel, board, onSaveSetup, trainingPhotoUrl}: BoardPhotoTypeDialogProps) {
  const [error, setError] = useState<string | null>(null);
  const [openingCamera, setOpeningCamera] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const cameraInput = useRef<HTMLInputElement>(null);
  const cameraButton = useRef<HTMLButtonElement>(null);
  const cameraRequest = useRef(0);
  const inferred = board ? inferBoardLayout(board) : {};
  const [phase, setPhase] = useState<'1' | '3' | null>(inferred.phaseConfiguration ?? null);
  const [ways, setWays] = useState('');
  const [saving, setSaving] = useState(false);

  const go = (next: BoardPhotoView | null) => {
    setError(null);
    onViewChange(next);
  };
  const configured = board ? inferBoardLayout(board).phaseConfiguration : undefined;
  const uploadType: BoardUploadType = view === 'test_sheets' ? 'test_sheets' : 'consumer_unit';
  const isGuide = view === 'single_guide' || view === 'three_guide' || view === 'split_guide';
  const rowView = view === 'split_top' || view === 'split_bottom';
  const afterGuide: BoardPhotoView = view === 'split_guide' ? 'split_top' : 'consumer_unit';

  // A guide moves on by itself, as Skip does.
  useEffect(() => {
    if (!isGuide) return;
    const timer = setTimeout(() => onViewChange(afterGuide), GUIDE_ADVANCE_MS);
    return () => clearTimeout(timer);
  }, [isGuide, afterGuide, onViewChange]);
  useEffect(() => {
    if ((view === 'consumer_unit' && !trainingPhotoUrl) || view === 'split_top' || view === 'split_bottom') cameraButton.current?.focus();
  }, [view, trainingPhotoUrl]);

  const choose = (file: File | undefined) => {
    if (!file) return;
    onFileSelected(file, uploadType);
    onViewChange(null);
  };

  const [fetchingTraining, setFetchingTraining] = useState(false);
  const chooseTrainingPhoto = async () => {
    if (!trainingPhotoUrl) return;
    setError(null);
    setFetchingTraining(true);
    try {
      const response = await fetch(trainingPhotoUrl);
      if (!response.ok) throw new Error(TRAINING_PHOTO_UNAVAILABLE);
      const blob = await response.blob();
      choose(new File([blob], 'training-board.jpg', {type: blob.type || 'image/jpeg'}));
    } catch {
      setError(TRAINING_PHOTO_UNAVAILABLE);
    } finally {
      setFetchingTraining(false);
    }
  };

  const takePhoto = async () => {
    if (!isNativeCameraAvailable()) return cameraInput.current?.click();
    setError(null);
    setOpeningCamera(true);
    const request = ++cameraRequest.current;
    try {
      const photo = await captureCameraPhoto('board-photo');
      if (photo && request === cameraRequest.current) choose(photo);
    } catch (cause) {
      setError(cameraErrorMessage(cause));
    } finally {
      setOpeningCamera(false);
    }
  };

  const waysNeeded = phase === '3' && !inferred.numWays;
  const waysValue = Number(ways);
  const waysValid = !waysNeeded || (Number.isInteger(waysValue) && waysValue >= 1 && waysValue <= maxWaysForPhase('3'));
  const saveSetup = async () => {
    if (!phase) return;
    setSaving(true);
    try {
      const result = await onSaveSetup(phase, waysNeeded ? waysValue * 3 : (inferred.numWays ?? null));
      if (!result.locallySaved) return setError(SETUP_NOT_SAVED);
      go(phase === '3' ? 'three_guide' : 'single_guide');
    } catch {
      setError(SETUP_NOT_SAVED);
    } finally {
      setSaving(false);
    }
  };

  const [title, description] = view ? VIEW_TEXT[view] : ['', ''];
  const hasRows = (board?.circuits.length ?? 0) > 0;

  return (
    <Dialog
      open={view !== null}
      onOpenChange={(open) => {
        if (open) return;
        onViewChange(null);
        onCancel();
      }}
    >
      <DialogContent className="sm:max-w-lg">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        {error ? (
          <Alert variant="destructive">
            <AlertDescription>{error}</AlertDescription>
          </Alert>
        ) : null}
        {view === 'choose_type' ? (
          <div className="grid gap-3">
            <Button type="button" variant="outline" className="h-auto flex-col items-start py-4" disabled={!hasRows} onClick={() => go('test_sheets')}>
              <span className="font-medium">Test Sheets</span>
              <span className="text-xs text-muted-foreground whitespace-normal">
                {hasRows ? 'Handwritten or printed circuit schedules, test results' : 'Create circuit rows before uploading test sheets.'}
              </span>
            </Button>
            <Button
              type="button"
              variant="outline"
              className="h-auto flex-col items-start py-4"
              onClick={() => go(board && boardNeedsSetup(board) ? 'board_setup' : configured === '3' ? 'three_guide' : 'single_guide')}
            >
              <span className="font-medium">Consumer Unit</span>
              <span className="text-xs text-muted-foreground whitespace-normal">Photo of distribution board with breakers and labels</span>
            </Button>
            <p className="text-xs text-muted-foreground">
              {configured === '3'
                ? 'Configured as three phase. To use single phase, change the board layout.'
                : configured === '1'
                  ? 'Configured as single phase. To use three phase, change the board layout.'
                  : 'Choose the board phase before adding your photo.'}
            </p>
          </div>
        ) : null}
        {view === 'board_setup' ? (
          <form
            className="space-y-3"
            onSubmit={(event) => {
              event.preventDefault();
              void saveSetup();
            }}
          >
            <fieldset className="space-y-2" disabled={inferred.phaseConfiguration !== undefined}>
              <legend className="text-sm font-medium">Board phase</legend>
              {(['1', '3'] as const).map((value) => (
                <label key={value} className="flex items-center gap-2 text-sm">
                  <input type="radio" name="board-phase" checked={phase === value} onChange={() => setPhase(value)} />
                  {value === '1' ? 'Single phase' : 'Three phase'}
                </label>
              ))}
            </fieldset>
            {waysNeeded ? (
              <div className="space-y-1">
                <Label htmlFor="three-phase-ways">Number of three-phase ways</Label>
                <Input id="three-phase-ways" inputMode="numeric" value={ways} onChange={(event) => setWays(event.target.value)} />
              </div>
            ) : null}
            <DialogFooter>
              <Button type="button" variant="outline" onClick={() => go('choose_type')}>
                Back
              </Button>
              <Button type="submit" disabled={!phase || !waysValid || saving}>
                {saving ? 'Saving…' : 'Continue'}
              </Button>
            </DialogFooter>
          </form>
        ) : null}
        {isGuide ? (
          <div className="space-y-3">
            <BoardGuideDrawing kind={view === 'three_guide' ? 'three' : view === 'split_guide' ? 'dual' : 'single'} />
            <DialogFooter>
              {view === 'single_guide' ? (
                <Button type="button" variant="outline" onClick={() => go('split_guide')}>
                  Dual Board?
                </Button>
              ) : null}
              <Button type="button" autoFocus onClick={() => go(afterGuide)}>
                Skip
              </Button>
            </DialogFooter>
          </div>
        ) : null}
        {view === 'consumer_unit' && trainingPhotoUrl ? (
          <div className="space-y-3" data-slot="training-board-photo">
            <img src={trainingPhotoUrl} alt="Training consumer unit" className="aspect-[4/3] w-full rounded-lg border object-cover" />
            <Button type="button" className="w-full" autoFocus disabled={fetchingTraining} onClick={() => void chooseTrainingPhoto()}>
              {fetchingTraining ? 'Opening training photo...' : 'Use training board photo'}
            </Button>
          </div>
        ) : null}
        {view === 'test_sheets' || view === 'consumer_unit' || rowView ? (
          <div className="space-y-3">
            <PhotoSourceButtons
              cameraRef={cameraButton}
              openingCamera={openingCamera}
              onTakePhoto={() => void takePhoto()}
              onChooseFile={() => fileInput.current?.click()}
            />
            <input
              ref={fileInput}
              type="file"
              hidden
              data-testid="schedule-file-input"
              accept={ACCEPT}
              onChange={(event) => {
                const file = event.target.files?.[0];
                event.target.value = '';
                choose(file);
              }}
            />
            <input
              ref={cameraInput}
              type="file"
              hidden
              accept="image/*"
              capture="environment"
              onChange={(event) => {
                const file = event.target.files?.[0];
                event.target.value = '';
                choose(file);
              }}
            />
            <DialogFooter className="flex-col items-start gap-2 sm:flex-col">
              <div className="flex gap-2">
                <Button type="button" variant="outline" onClick={() => go((view && BACK_FROM[view]) ?? 'choose_type')}>
                  Back
                </Button>
                {view === 'consumer_unit' && configured === '1' && !trainingPhotoUrl ? (
                  <Button type="button" variant="outline" onClick={() => go('split_guide')}>
                    Dual Board?
                  </Button>
                ) : null}
              </div>
              <p className="text-xs text-muted-foreground">Supported formats: JPEG, PNG, WebP, PDF</p>
              <p className="text-xs text-muted-foreground">
                {view === 'test_sheets' ? 'Tip: Clear, well-lit images work best' : 'Use flash for a clear photo with readable labels.'}
              </p>
            </DialogFooter>
          </div>
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
