import {useState} from 'react';
import {Button} from '../../ui/button.tsx';
import {isDestructiveIntakeAction, type IntakeAction, type IntakeJob} from './schemas.ts';

export const PROPOSAL_STALE = 'This change no longer matches the report.';
export const PROPOSAL_FAILED = 'This change could not be applied. Nothing was changed.';
const RESOLVED_KEY_PREFIX = 'pilotra-proposals-v1:';

/** The editor's answer to an applied proposal: done, or the report no longer holds what the proposal names. */
export type ProposalOutcome = 'applied' | 'stale';
export type ApplyProposal = (action: IntakeAction) => Promise<ProposalOutcome>;

/** What the editor can run of the proposals, and how. */
export interface ProposalRunner {
  apply: ApplyProposal;
  kinds: readonly string[];
}

/** The proposals of a job that remove or rearrange entered work: the server never applies them itself. */
export function pendingProposals(job: IntakeJob | null): IntakeAction[] {
  return (job?.result?.actions ?? []).filter((action) => isDestructiveIntakeAction(action.action));
}

function where(action: IntakeAction): string {
  const circuit = action.circuit ? `circuit ${action.circuit}` : action.row ? `row ${action.row}` : '';
  const board = action.board ? `on ${action.board}` : '';
  return [circuit, board].filter(Boolean).join(' ');
}

/** One line that says what a proposal would do. */
export function describeProposal(action: IntakeAction): string {
  const count = action.observationIds?.length ?? action.observationSnapshot?.length ?? 0;
  switch (action.action) {
    case 'delete_circuit':
      return `Delete ${where(action) || 'a circuit'}`;
    case 'delete_observations':
      return count === 1 ? 'Delete 1 observation' : `Delete ${count} observations`;
    case 'replace_layout':
      return `Replace the layout of ${action.board ?? 'the board'}${action.ways ? ` with ${action.ways} ways` : ''}`;
    case 'move_circuit': {
      const target = action.targetRow
        ? ` to row ${action.targetRow}`
        : action.anchorCircuit
          ? ` ${action.position ?? 'after'} circuit ${action.anchorCircuit}`
          : '';
      return `Move ${where(action) || 'a circuit'}${target}${action.targetBoard ? ` on ${action.targetBoard}` : ''}`;
    }
    case 'convert_observation_to_note':
      return 'Turn an observation into a note';
    default:
      return action.action;
  }
}

function readResolved(jobId: string): number[] {
  try {
    const value = JSON.parse(window.sessionStorage.getItem(`${RESOLVED_KEY_PREFIX}${jobId}`) ?? '[]') as unknown;
    return Array.isArray(value) ? value.filter((entry): entry is number => typeof entry === 'number') : [];
  } catch {
    return [];
  }
}

function writeResolved(jobId: string, resolved: number[]): void {
  try {
    window.sessionStorage.setItem(`${RESOLVED_KEY_PREFIX}${jobId}`, JSON.stringify(resolved));
  } catch {
    // Without storage a proposal may be offered again on the next visit; applying it twice finds it stale.
  }
}

export interface PilotraProposalsProps {
  job: IntakeJob | null;
  runner?: ProposalRunner | undefined;
}

/**
 * "Needs your confirmation": deletions, layout replacements and moves that
 * Pilotra found but left for the user. Each is applied once, through the
 * editor's own operation, or dismissed.
 */
export function PilotraProposals({job, runner}: PilotraProposalsProps) {
  const jobId = job?.id ?? '';
  const [state, setState] = useState<{jobId: string; resolved: number[]; busy: number | null; errors: Record<number, string>}>(() => ({
    jobId,
    resolved: jobId ? readResolved(jobId) : [],
    busy: null,
    errors: {},
  }));
  const current = state.jobId === jobId ? state : {jobId, resolved: jobId ? readResolved(jobId) : [], busy: null, errors: {}};
  if (current !== state) setState(current);
  const proposals = pendingProposals(job)
    .map((action, index) => ({action, index}))
    .filter(({index}) => !current.resolved.includes(index));
  if (!job || job.state !== 'completed' || proposals.length === 0) return null;

  const resolve = (index: number) => {
    setState((previous) => {
      const resolved = [...previous.resolved, index];
      writeResolved(previous.jobId, resolved);
      return {...previous, resolved, busy: null};
    });
  };
  const apply = async (action: IntakeAction, index: number) => {
    if (!runner?.kinds.includes(action.action) || current.busy !== null) return;
    setState((previous) => ({...previous, busy: index, errors: {...previous.errors, [index]: ''}}));
    let outcome: ProposalOutcome | 'failed';
    try {
      outcome = await runner.apply(action);
    } catch {
      outcome = 'failed';
    }
    if (outcome === 'applied') resolve(index);
    else setState((previous) => ({...previous, busy: null, errors: {...previous.errors, [index]: outcome === 'stale' ? PROPOSAL_STALE : PROPOSAL_FAILED}}));
  };

  return (
    <section aria-labelledby="pilotra-proposals-heading" className="grid gap-2 rounded-md border p-3" data-slot="pilotra-proposals">
      <h3 id="pilotra-proposals-heading" className="text-sm font-semibold">
        Needs your confirmation
      </h3>
      <ul className="grid gap-2">
        {proposals.map(({action, index}) => (
          <li key={index} className="grid gap-1" data-slot="pilotra-proposal">
            <div className="flex flex-wrap items-center gap-2">
              <span className="min-w-0 flex-1 text-sm">{describeProposal(action)}</span>
              <Button size="sm" disabled={!runner?.kinds.includes(action.action) || current.busy !== null} onClick={() => void apply(action, index)}>
                Apply
              </Button>
              <Button size="sm" variant="outline" disabled={current.busy === index} onClick={() => resolve(index)}>
                Dismiss
              </Button>
            </div>
            {action.source ? <p className="text-xs text-muted-foreground">{action.source}</p> : null}
            {current.errors[index] ? (
              <p role="alert" className="text-xs text-destructive">
                {current.errors[index]}
              </p>
            ) : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
