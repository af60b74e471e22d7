import {
  CHECKLIST_LEGEND,
  EL_DESIGN_ITEMS,
  EL_INSTALLATION_ITEMS,
  EL_VERIFICATION_ITEMS,
  VERIFICATION_LEGEND,
  type ChecklistEntry,
} from '../../domain/elInstallCatalogues.ts';

// The EL installation certificate's rules that need no component: checklist
// answers and labels, and who a signatory block records as its signer.

type Row = Record<string, unknown>;

const part = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {});

export type ChecklistMember = 'design' | 'installation' | 'verification';

export const CHECKLISTS: Readonly<
  Record<ChecklistMember, {part: 'form2_part3' | 'form3_part3' | 'form4_part3'; title: string; legend: string; items: readonly ChecklistEntry[]}>
> = {
  design: {part: 'form2_part3', title: 'Part 3: Design Declaration of Conformity', legend: CHECKLIST_LEGEND, items: EL_DESIGN_ITEMS},
  installation: {part: 'form3_part3', title: 'Part 3: Installation Declaration of Conformity', legend: CHECKLIST_LEGEND, items: EL_INSTALLATION_ITEMS},
  verification: {part: 'form4_part3', title: 'Part 3: Verification Declaration of Conformity', legend: VERIFICATION_LEGEND, items: EL_VERIFICATION_ITEMS},
};

export const CHECKLIST_OUTCOMES = ['✓', '✗', 'N/A'] as const;
export const NO_ANSWER = '—';

export interface ELInstallChecklistItem {
  id: string;
  clauseNo: string;
  description: string;
  outcome: string;
}

const storedItems = (checklist: unknown): Row[] => {
  const items = part(checklist).items;
  return Array.isArray(items) ? (items.filter((i) => i && typeof i === 'object') as Row[]) : [];
};

/** The stored outcome of a catalogue item, or "" while it has none. */
export function checklistOutcome(checklist: unknown, id: string): string {
  const outcome = storedItems(checklist).find((item) => item.id === id)?.outcome;
  return typeof outcome === 'string' ? outcome : '';
}

/**
 * The checklist part after answering one item: the first answer appends the row
 * with its catalogue clause and description, later ones change only the outcome,
 * and "—" stores the empty outcome in place, keeping the row. Rows stay in the
 * order they were first answered. Clearing an item never answered stores nothing.
 */
export function answerChecklistItem(checklist: unknown, entry: ChecklistEntry, choice: string): Row {
  const stored = part(checklist);
  const outcome = choice === NO_ANSWER ? '' : choice;
  const items = storedItems(checklist);
  const at = items.findIndex((item) => item.id === entry.id);
  if (at < 0 && outcome === '') return stored;
  const next =
    at < 0
      ? [...items, {id: entry.id, clauseNo: entry.clauseNo, description: entry.description, outcome}]
      : items.map((item, i) => (i === at ? {...item, outcome} : item));
  return {...stored, items: next};
}

/** A row's label id: the id up to its first underscore ("D6_5.2.8.3" reads "D6"). */
export const checklistLabelId = (id: string): string => id.split('_')[0]!;

/**
 * How a row reads: "D1 — description" for a top-level item; a design sub-item
 * shows its description after the id with no dash, indented.
 */
export function checklistLabel(entry: ChecklistEntry): {text: string; subItem: boolean} {
  const id = checklistLabelId(entry.id);
  return entry.parent ? {text: `${id} ${entry.description}`, subItem: true} : {text: `${id} — ${entry.description}`, subItem: false};
}

export type SignatoriesMember = 'declaration' | 'design' | 'installation' | 'verification';

export interface SignatoryBlock {
  key: string;
  label: string;
  /** A review block: signed only from its own picker. */
  review?: boolean;
}

export const SIGNATORIES: Readonly<
  Record<SignatoriesMember, {part: 'form1_part3' | 'form2_part5' | 'form3_part5' | 'form4_part6'; blocks: readonly SignatoryBlock[]}>
> = {
  declaration: {
    part: 'form1_part3',
    blocks: [
      {key: 'signatory1', label: 'Responsible Person'},
      {key: 'signatory2', label: 'Contractor'},
      {key: 'signatory3', label: 'Third Signatory'},
    ],
  },
  design: {
    part: 'form2_part5',
    blocks: [
      {key: 'signatory1', label: 'Designer — Signatory 1'},
      {key: 'signatory2', label: 'Designer — Signatory 2'},
    ],
  },
  installation: {
    part: 'form3_part5',
    blocks: [
      {key: 'signatory1', label: 'Installer — Signatory 1'},
      {key: 'signatory2', label: 'Installer — Signatory 2'},
      {key: 'qualifiedSupervisor', label: 'Reviewed by Qualified Supervisor', review: true},
    ],
  },
  verification: {
    part: 'form4_part6',
    blocks: [
      {key: 'signatory1', label: 'Verifier — Signatory 1'},
      {key: 'signatory2', label: 'Verifier — Signatory 2'},
      {key: 'reviewedBy', label: 'Reviewed by', review: true},
    ],
  },
};

/**
 * The blocks one pick signs. Apply-to-all reaches every other signatory of the
 * card but never a review block, and a review block's own pick signs only itself:
 * a review is a second person's check, not a copy of the first signature.
 */
export function blocksToSign(member: SignatoriesMember, picked: string, applyToAll: boolean): string[] {
  const blocks = SIGNATORIES[member].blocks;
  const own = blocks.find((b) => b.key === picked);
  if (!own) return [];
  if (!applyToAll || own.review) return [picked];
  return blocks.filter((b) => !b.review).map((b) => b.key);
}

export interface ELInstallSigner {
  id: string;
  name: string;
  position?: string | null;
}

/**
 * The signatories part after `signer` signs `blocks` on `date`. A block records
 * the member as its signer only when they sign as themself; signing for someone
 * else clears a signer the block recorded before.
 */
export function signElInstall(signatories: unknown, blocks: readonly string[], signer: ELInstallSigner, date: string, memberId: string | null): Row {
  const next: Row = {...part(signatories)};
  for (const key of blocks) {
    next[key] = {
      ...part(next[key]),
      name: signer.name.toUpperCase(),
      signature: signer.name,
      position: signer.position ?? '',
      date,
      signerUserId: memberId && signer.id === memberId ? memberId : '',
    };
  }
  return next;
}
