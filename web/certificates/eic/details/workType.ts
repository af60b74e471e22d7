// The kind of work a certificate covers, as the description templates know it.

export type EICWorkType = 'new' | 'addition' | 'alteration' | 'replacementDistributionBoard';

const ORDER: readonly EICWorkType[] = ['new', 'addition', 'alteration', 'replacementDistributionBoard'];

/** The first ticked of new, addition, alteration and replacement DB; undefined when none is. */
export function eicWorkType(report: Readonly<Record<string, unknown>> | null | undefined): EICWorkType | undefined {
  const details = report?.part2_work_details;
  const ticked = details && typeof details === 'object' ? (details as {installationType?: unknown}).installationType : undefined;
  if (!ticked || typeof ticked !== 'object') return undefined;
  return ORDER.find((kind) => (ticked as Record<string, unknown>)[kind] === true);
}
