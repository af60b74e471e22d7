import {useCallback, useRef, useState, type MutableRefObject, type ReactNode} from 'react';
import {toast as sonnerToast} from 'sonner';
import {parseTpCircuitWay} from '../circuitRefs.ts';
import {createId} from '../../base/createId.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import {isDeepEqual, type PlainObject} from '../../base/merge.ts';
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
import {toast} from '../../ui/toast.tsx';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {selectedRowIndexes} from '../grid/rowActions.ts';
import type {MenuItem, ScheduleGridInstance} from '../grid/types.ts';
import {retargetSupplyFrom} from './boardLinks.ts';
import {combineThreePhaseWay, splitThreePoleWay, TP_SUMMARY_LABELS, type ThreePoleConversionPlan} from './threePhase.ts';

type Plan = Exclude<ThreePoleConversionPlan, {error: string}>;

interface SaveMetadata {
  deletedCircuitIds?: string[];
}

export interface ThreePoleConversionOptions {
  report: PlainObject | null;
  board: ReportBoard | null;
  disabled: boolean;
  hotRef: MutableRefObject<ScheduleGridInstance | null>;
  updateReport: (changes: (current: PlainObject) => ReportPatchMap, metadata?: SaveMetadata) => Promise<{locallySaved: boolean}>;
}

interface Pending {
  reportId: string;
  boardId: string;
  plan: Plan;
  newIds: [string, string];
}

/** The same action planned again on another board state: equal when it would convert the same rows and readings. */
function samePlan(a: Plan, b: Plan): boolean {
  return isDeepEqual(a.members, b.members) && isDeepEqual(a.sourceTests, b.sourceTests);
}

/**
 * "Convert to TP" and "Split TP": planned on request and shown, then planned
 * again inside the report update; a change that arrived meanwhile (a tester
 * reading, another device) makes the action stale and nothing is written.
 */
export function useThreePoleConversion({report, board, disabled, hotRef, updateReport}: ThreePoleConversionOptions): {
  request: (rows: number[]) => void;
  dialog: ReactNode;
} {
  const [pending, setPending] = useState<Pending | null>(null);
  const saving = useRef(false);
  const focusBefore = useRef<Element | null>(null);
  const live = useRef({report, board, disabled});
  live.current = {report, board, disabled};

  const current = pending && report?.id === pending.reportId && board?.id === pending.boardId ? pending : null;

  const request = useCallback((rows: number[]) => {
    const {report: r, board: b, disabled: off} = live.current;
    if (off || saving.current || !b || !r?.id) return;
    const ids = rows.map((row) => b.circuits[row]?.id).filter((id): id is string => Boolean(id));
    const newIds: [string, string] = [createId(), createId()];
    const single = ids.length === 1 && parseTpCircuitWay(b.circuits[rows[0]!]?.circuitNumber) !== null;
    const plan = single ? splitThreePoleWay(b, ids[0]!, newIds) : combineThreePhaseWay(b, ids);
    if (plan.error !== undefined) {
      sonnerToast.error(single ? 'Could not split TP' : 'Could not convert to TP', {description: plan.error});
      return;
    }
    focusBefore.current = document.activeElement;
    setPending({reportId: String(r.id), boardId: b.id, plan: plan as Plan, newIds});
  }, []);

  const close = () => {
    setPending(null);
    const target = focusBefore.current;
    if (target instanceof HTMLElement && target.isConnected) target.focus({preventScroll: true});
    hotRef.current?.listen();
  };

  const confirm = async () => {
    const action = current;
    if (!action || live.current.disabled || saving.current) return;
    saving.current = true;
    setPending(null);
    let stale = false;
    let applied = false;
    const metadata: SaveMetadata = {deletedCircuitIds: []};
    try {
      const result = await updateReport((latest) => {
        const boards = (latest.boards ?? []) as ReportBoard[];
        const target = boards.find((b) => b.id === action.boardId);
        if (String(latest.id) !== action.reportId || !target) {
          stale = true;
          return {};
        }
        const plan = action.plan;
        const again =
          plan.action === 'split'
            ? splitThreePoleWay(target, plan.members[0]!.id, action.newIds)
            : combineThreePhaseWay(
                target,
                plan.members.map((m) => m.id),
              );
        if (again.error !== undefined || !samePlan(plan, again as Plan)) {
          stale = true;
          return {};
        }
        const next = again as Plan;
        applied = true;
        if (next.action === 'combine') metadata.deletedCircuitIds = next.deletedCircuitIds;
        const tpRow = next.members[0]!;
        const nextBoards = boards.map((b) => {
          if (b.id === action.boardId) return next.board;
          // Boards fed by the TP row now name its L1 row as their supply.
          return next.action === 'split' ? retargetSupplyFrom(b, target.designation, tpRow, next.firstPhase!.circuitNumber ?? '') : b;
        });
        return {boards: nextBoards} as unknown as ReportPatchMap;
      }, metadata);
      if (stale) toast.error('This way changed. Open the action again to review the latest readings.');
      else if (applied && result.locallySaved) {
        toast.success(
          action.plan.action === 'split' ? `Circuit ${action.plan.label} split into three phases` : `Circuit ${action.plan.label} saved on this device`,
        );
      } else toast.error('The change could not be saved. Check the report save status.');
    } catch {
      toast.error('The change could not be saved. Check the report save status.');
    } finally {
      saving.current = false;
    }
  };

  const plan = current?.plan;
  const dialog = (
    <AlertDialog open={Boolean(plan)} onOpenChange={(open) => !open && close()}>
      <AlertDialogContent onOpenAutoFocus={() => hotRef.current?.unlisten()} data-three-pole-dialog="">
        <AlertDialogHeader>
          <AlertDialogTitle>{plan ? (plan.action === 'split' ? `Split ${plan.label}?` : `Convert to ${plan.label}?`) : ''}</AlertDialogTitle>
          <AlertDialogDescription>
            {plan?.action === 'split'
              ? 'This creates L1, L2 and L3 rows. Each phase gets a copy of the current circuit details and readings.'
              : 'Confirm that these three phase rows belong to one three-pole circuit. This replaces them with one row and removes the separate phase readings.'}
          </AlertDialogDescription>
        </AlertDialogHeader>
        {plan && plan.summarized.length > 0 ? (
          <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-sm" data-three-pole-summary="">
            {plan.summarized.map(({field, value}) => (
              <div key={field} className="contents">
                <dt className="text-muted-foreground">{TP_SUMMARY_LABELS[field] ?? field}</dt>
                <dd className="font-mono">{value}</dd>
              </div>
            ))}
          </dl>
        ) : null}
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction
            disabled={disabled}
            onClick={(event) => {
              event.preventDefault();
              void confirm();
            }}
          >
            {plan?.action === 'split' ? 'Split TP' : 'Convert to TP'}
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
  return {request, dialog};
}

/** The row menu's three-pole item: "Split TP" on one TP row, else "Convert to TP". */
export function createThreePoleMenuItem(
  canConvert: () => boolean,
  request: (rows: number[]) => void,
  grid: () => ScheduleGridInstance | null,
  rowsOf: () => ReportBoard['circuits'],
  icons?: {split: () => Element | null; merge: () => Element | null},
): MenuItem {
  const selection = (ranges: Parameters<typeof selectedRowIndexes>[0]) => {
    const g = grid();
    return g ? selectedRowIndexes(ranges, g) : [];
  };
  const isSplit = (rows: number[]) => rows.length === 1 && parseTpCircuitWay(rowsOf()[rows[0]!]?.circuitNumber) !== null;
  return {
    name: (ranges) => (isSplit(selection(ranges)) ? 'Split TP' : 'Convert to TP'),
    icon: icons ? () => (isSplit(selection([])) ? icons.split() : icons.merge()) : undefined,
    hidden: () => !canConvert(),
    disabled: (ranges) => selection(ranges).length === 0,
    callback: (_key, ranges) => {
      if (canConvert()) request(selection(ranges));
    },
  };
}
