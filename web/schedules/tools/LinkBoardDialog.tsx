import {AlertTriangle, Check} from 'lucide-react';
import {useState} from 'react';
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
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {CommandDialog, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList} from '../../ui/command.tsx';
import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../../data/boardRecords.ts';
import {boardPhase, describeLinkTransfer, hasSupplyDetails, type FeedPhase, type FeedSource} from './boardLinks.ts';

// Every board name and designation here is user or imported text: React
// renders it as text, never as markup.

export interface LinkBoardDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  allBoards: readonly ReportBoard[];
  currentBoardId: string;
  sourceCircuit: ReportCircuit;
  sourceTest: CircuitTestRecord | undefined;
  currentBoardDesignation: string;
  sourceBoardPhaseConfiguration: FeedPhase;
  threePhaseFeed: FeedSource | null;
  currentFeedPhase: FeedPhase | null;
  threePhaseDisabledReason: string | null;
  onSelectBoard: (boardId: string, overwrite: boolean, feedPhase: FeedPhase) => void;
  onCreateAndLink: (feedPhase: FeedPhase) => void;
  onUnlink?: () => void;
  onResync?: (feedPhase: FeedPhase) => void;
}

const nameOf = (board: Pick<ReportBoard, 'designation'> | undefined) => (board?.designation?.trim() ? board.designation.trim() : 'Unnamed Board');
const phaseBadge = (phase: FeedPhase | null) => (phase === '3' ? '3Ø' : '1Ø');
const phaseWord = (phase: FeedPhase) => (phase === '3' ? 'three' : 'single');

export function LinkBoardDialog(props: LinkBoardDialogProps) {
  const {allBoards, currentBoardId, sourceCircuit, sourceTest, currentBoardDesignation, sourceBoardPhaseConfiguration, threePhaseFeed, currentFeedPhase} =
    props;
  const linkedId = sourceCircuit.feedsBoardId ?? null;
  const [phase, setPhase] = useState<FeedPhase | null>(sourceBoardPhaseConfiguration === '3' ? (linkedId ? currentFeedPhase : null) : '1');
  const [overwrite, setOverwrite] = useState<ReportBoard | null>(null);
  const unavailable = props.threePhaseDisabledReason ?? (threePhaseFeed ? null : 'A complete L1, L2 and L3 set is required for this way.');
  const others = allBoards.filter((b) => b.id !== currentBoardId);
  const linked = linkedId ? allBoards.find((b) => b.id === linkedId) : undefined;

  const blockedFor = (board: ReportBoard, chosen: FeedPhase | null) => {
    const target = boardPhase(board);
    const mismatch = chosen !== null && target !== null && target !== chosen;
    return {mismatch, blocked: mismatch && board.circuits.length > 0, adopts: mismatch && board.circuits.length === 0, target};
  };

  const close = () => props.onOpenChange(false);
  const choose = (board: ReportBoard) => {
    if (!phase || blockedFor(board, phase).blocked || board.id === linkedId) return;
    if (hasSupplyDetails(board)) {
      setOverwrite(board);
      return;
    }
    props.onSelectBoard(board.id, false, phase);
    close();
  };

  const three = phase === '3';
  const preview = phase
    ? describeLinkTransfer(sourceCircuit, sourceTest, currentBoardDesignation, '(selected board)', {
        feedPhase: phase,
        sourceTests: three && threePhaseFeed ? threePhaseFeed.tests : [sourceTest],
        circuitReferences: three && threePhaseFeed ? threePhaseFeed.circuitReferences : [sourceCircuit.circuitNumber?.trim() || '?'],
      })
    : 'Choose single phase or three phase to continue.';
  const resyncPhase = phase ?? currentFeedPhase ?? '1';
  const linkedBlocked = linked ? blockedFor(linked, phase).blocked : false;

  return (
    <>
      <CommandDialog
        open={props.open}
        onOpenChange={props.onOpenChange}
        title="Link Distribution Board"
        description="Select the board fed by this circuit"
        className="sm:max-w-lg"
      >
        <div className="px-4 pt-4">
          <h2 className="font-semibold">Link Distribution Board</h2>
          <p className="text-muted-foreground text-sm">Select the board fed by this circuit</p>
        </div>
        <CommandInput placeholder="Search boards..." />
        <CommandList className="max-h-[400px]" data-link-board-list="">
          <CommandEmpty>No boards found.</CommandEmpty>
          {linked ? (
            <CommandGroup heading="Current Link">
              <div className="flex flex-wrap items-center gap-2 px-2 py-2 text-sm" data-current-link="">
                <Badge>Feeds</Badge>
                <span className="font-medium">{nameOf(linked)}</span>
                <Badge variant="outline">{phaseBadge(currentFeedPhase)}</Badge>
              </div>
              <div className="flex flex-wrap gap-2 px-2 pb-2">
                {props.onResync ? (
                  <Button
                    type="button"
                    size="sm"
                    variant="outline"
                    disabled={linkedBlocked}
                    onClick={() => {
                      props.onResync?.(resyncPhase);
                      close();
                    }}
                  >
                    {phase && currentFeedPhase && phase !== currentFeedPhase ? 'Apply & Re-sync' : 'Re-sync Data'}
                  </Button>
                ) : null}
                <Button
                  type="button"
                  size="sm"
                  variant="destructive"
                  onClick={() => {
                    props.onUnlink?.();
                    close();
                  }}
                >
                  Unlink
                </Button>
              </div>
              {linkedBlocked ? <p className="px-2 pb-2 text-xs text-amber-700">This populated board cannot change phase configuration.</p> : null}
            </CommandGroup>
          ) : null}
          {sourceBoardPhaseConfiguration === '3' ? (
            <CommandGroup heading="Feed configuration">
              <div role="radiogroup" aria-label="Feed configuration" className="grid gap-2 px-2 py-2">
                {(
                  [
                    ['1', 'Single phase', 'Link only the selected phase circuit.'],
                    ['3', 'Three phase', 'Link L1, L2 and L3. Worst-case Zs and RCD time are used.'],
                  ] as const
                ).map(([value, label, hint]) => (
                  <button
                    key={value}
                    type="button"
                    role="radio"
                    aria-checked={phase === value}
                    disabled={value === '3' && unavailable !== null}
                    onClick={() => setPhase(value)}
                    className="flex items-start gap-2 rounded-md border p-2 text-left text-sm disabled:opacity-50 aria-checked:border-primary"
                  >
                    <span className="mt-0.5 w-6 text-xs">{phase === value ? <Check className="size-4" aria-hidden /> : phaseBadge(value)}</span>
                    <span>
                      <span className="block font-medium">{label}</span>
                      <span className="text-muted-foreground block text-xs">{hint}</span>
                    </span>
                  </button>
                ))}
                {unavailable ? (
                  <p className="flex items-center gap-1 text-xs text-amber-700">
                    <AlertTriangle className="size-3" aria-hidden /> {unavailable}
                  </p>
                ) : null}
                {!phase ? <p className="text-xs text-amber-700">Choose a feed configuration before selecting a board.</p> : null}
              </div>
            </CommandGroup>
          ) : null}
          <CommandGroup heading="Data Transfer Preview">
            <p className="px-2 py-2 text-xs" data-link-preview="">
              {preview}
            </p>
          </CommandGroup>
          <CommandGroup heading={linked ? 'Change Link To' : 'Select Board to Feed'}>
            {others.length === 0 ? (
              <p className="text-muted-foreground px-2 py-2 text-sm">No other boards available yet. Create a new board below to link this circuit.</p>
            ) : null}
            {others.map((board) => {
              const state = blockedFor(board, phase);
              const current = board.id === linkedId;
              const hasData = hasSupplyDetails(board);
              return (
                <CommandItem
                  key={board.id}
                  value={board.designation?.trim() || board.id}
                  disabled={!phase || current || state.blocked}
                  onSelect={() => choose(board)}
                  data-link-board-option={board.id}
                >
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="truncate">
                      {nameOf(board)}
                      {board.location ? <span className="text-muted-foreground">{` (${board.location})`}</span> : null}
                    </span>
                    {state.blocked && phase ? (
                      <span className="text-xs text-amber-700">{`Populated ${phaseWord(state.target!)}-phase board cannot accept a ${phaseWord(phase)}-phase feed.`}</span>
                    ) : null}
                  </span>
                  <span className="flex gap-1">
                    {state.target ? <Badge variant="outline">{phaseBadge(state.target)}</Badge> : null}
                    {state.adopts && phase ? <Badge variant="secondary">{`Will change to ${phaseBadge(phase)}`}</Badge> : null}
                    {current ? <Badge>Current</Badge> : null}
                    {state.mismatch ? <Badge variant="destructive">Phase mismatch</Badge> : null}
                    {hasData && !current && !state.blocked ? <Badge variant="secondary">Has Data</Badge> : null}
                  </span>
                </CommandItem>
              );
            })}
            <CommandItem
              value="create new board"
              disabled={!phase}
              onSelect={() => {
                if (!phase) return;
                props.onCreateAndLink(phase);
                close();
              }}
            >
              {phase ? `Create New ${phase === '3' ? 'Three' : 'Single'}-Phase Board and Link` : 'Choose Feed Configuration to Create a Board'}
            </CommandItem>
          </CommandGroup>
        </CommandList>
      </CommandDialog>
      <AlertDialog open={overwrite !== null} onOpenChange={(open) => !open && setOverwrite(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Overwrite Existing Data?</AlertDialogTitle>
            <AlertDialogDescription>
              {`${nameOf(overwrite ?? undefined)} already has supply details configured. Linking this${three ? ' three-phase feeder ' : ' single-phase circuit '}will overwrite the existing supply details with the protective device data and worst-case available test results.`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              onClick={() => {
                if (overwrite && phase) props.onSelectBoard(overwrite.id, true, phase);
                setOverwrite(null);
                close();
              }}
            >
              Overwrite & Link
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}
