import {EICR_SIGNATURE_BLOCKS, getAtPath, hasApplicableText, isValidIsoDate} from '../../domain/officeRules.ts';

// The writes of signing an EICR in one name and on one date: one block, or
// all four. A block that already holds details is listed so that the user is
// asked before it is replaced. Every block records the member who signed it
// in their own name (empty when someone signed for them): only that member's
// stored signature image may print in it.

export interface Signer {
  id?: string | null;
  name?: string | null;
  position?: string | null;
  role?: string | null;
}

export interface SignatureChanges {
  changes: Record<string, unknown>;
  /** Titles of the blocks whose existing details the changes replace. */
  replacements: string[];
  /** How many blocks the changes sign. */
  blocks: number;
}

/** The report review is the qualified supervisor's: signing all blocks leaves it to a member with the QS role. */
export const REVIEW_PATH = 'part4_details.review';

export const TESTED_BY_PATH = 'part11b_test_summary.testedBy';

export function signatureChangesFor(
  report: Record<string, unknown> | null | undefined,
  signer: Signer,
  date: string,
  basePath?: string,
  actingUserId?: string | null,
): SignatureChanges {
  const result: SignatureChanges = {changes: {}, replacements: [], blocks: 0};
  if (!hasApplicableText(signer.name) || !isValidIsoDate(date)) return result;
  const name = String(signer.name);
  const signedThemselves = signer.id && actingUserId && signer.id === actingUserId ? signer.id : '';
  const blocks = basePath
    ? EICR_SIGNATURE_BLOCKS.filter((b) => b.path === basePath)
    : EICR_SIGNATURE_BLOCKS.filter((b) => b.path !== REVIEW_PATH || signer.role === 'qs');
  result.blocks = blocks.length;
  for (const block of blocks) {
    const keys = [block.nameKey!, block.signatureKey!, 'date'];
    if (keys.some((key) => hasApplicableText(getAtPath(report, `${block.path}.${key}`)))) result.replacements.push(block.title);
    result.changes[`${block.path}.${block.nameKey}`] = name;
    result.changes[`${block.path}.${block.signatureKey}`] = name;
    result.changes[`${block.path}.date`] = date;
    result.changes[`${block.path}.signerUserId`] = signedThemselves;
    if (block.path === TESTED_BY_PATH) {
      result.changes[`${block.path}.position`] = signer.position ?? '';
      result.changes[`${block.path}.userId`] = signer.id ?? '';
    }
  }
  return result;
}

/** Whether a change set signs the test results block, so the tester's instruments may follow. */
export function signsTester(changes: Record<string, unknown>): boolean {
  return Object.hasOwn(changes, `${TESTED_BY_PATH}.name`);
}
