import {useMemo, useRef} from 'react';
import {proposalApplier, proposalKinds, type ProposalEditor, type ProposalReport} from './intakeProposals.ts';

export interface ProposalSource {
  report: unknown;
  activeBoardId: string | null;
  updateReport: (changes: never, metadata?: never) => Promise<{locallySaved: boolean}>;
  /** Where the report has observations: the editor's own deletion of them. */
  bulkDeleteObservations?: (ids: readonly string[]) => Promise<boolean>;
  /** Where the report has observations: the editor's own turning of one into a manual note. */
  detachObservation?: (id: string) => Promise<{locallySaved: boolean}>;
}

/**
 * Pilotra's confirmed proposals run through the open editor's own writes; the
 * editor is read at the moment a proposal runs, so a stale report is refused
 * rather than written over.
 */
export function useIntakeProposals(source: ProposalSource): {apply: ReturnType<typeof proposalApplier>; kinds: string[]} {
  const live = useRef(source);
  live.current = source;
  const canDeleteObservations = !!source.bulkDeleteObservations;
  const canConvertObservations = !!source.detachObservation;
  return useMemo(() => {
    const editor: ProposalEditor = {
      currentReport: () => live.current.report as ProposalReport | null,
      activeBoardId: () => live.current.activeBoardId,
      updateReport: ((changes, metadata) => live.current.updateReport(changes as never, metadata as never)) as ProposalEditor['updateReport'],
      ...(canDeleteObservations ? {deleteObservations: (ids: readonly string[]) => live.current.bulkDeleteObservations!(ids)} : {}),
      ...(canConvertObservations ? {convertObservation: async (id: string) => (await live.current.detachObservation!(id)).locallySaved} : {}),
    };
    return {apply: proposalApplier(editor), kinds: proposalKinds(editor)};
  }, [canDeleteObservations, canConvertObservations]);
}
