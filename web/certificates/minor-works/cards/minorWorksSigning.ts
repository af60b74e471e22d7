// Signing the Minor Works declaration through "Sign As...". The review of the
// qualified supervisor is signed only in its own block: bulk signing from the
// inspector's picker never fills it, and the reviewer's picker never fills the
// inspector's block. A block records the member as its signer only when they
// sign as themself, so the print embeds their stored signature image only then.

type Row = Record<string, unknown>;

export type MinorWorksSignatureBlock = 'inspector' | 'reviewer';

export interface MinorWorksSigner {
  /** The member chosen in "Sign As". */
  id: string;
  name: string;
  position?: string | null;
}

/** Where each block records the member who signed it as themself. */
export const MINOR_WORKS_SIGNER_KEYS: Readonly<Record<MinorWorksSignatureBlock, string>> = {
  inspector: 'signerUserId',
  reviewer: 'supervisorSignerUserId',
};

function blockFields(block: MinorWorksSignatureBlock, signer: MinorWorksSigner, date: string, signerId: string): Row {
  const name = signer.name;
  const record = {[MINOR_WORKS_SIGNER_KEYS[block]]: signerId};
  if (block === 'reviewer') return {reviewerName: name.toUpperCase(), reviewerSignature: name, reviewerDate: date, ...record};
  return {inspectorName: name.toUpperCase(), inspectorSignature: name, inspectorPosition: signer.position ?? '', inspectorDate: date, ...record};
}

/** The whole part3_declaration after signing one block (bulk included: no other block of this form may be signed from it). */
export function signMinorWorksDeclaration(
  current: unknown,
  block: MinorWorksSignatureBlock,
  signer: MinorWorksSigner,
  date: string,
  actingUserId: string | null,
): Row {
  const base = current && typeof current === 'object' && !Array.isArray(current) ? (current as Row) : {};
  const signerId = actingUserId && signer.id === actingUserId ? signer.id : '';
  return {...base, ...blockFields(block, signer, date, signerId)};
}

/** The changes of typing over a block's name: a name typed by hand is no longer the member who signed. */
export function typeMinorWorksSignerName(current: Row, block: MinorWorksSignatureBlock, key: string, text: string): Row {
  const signerKey = MINOR_WORKS_SIGNER_KEYS[block];
  return {[key]: text, ...(typeof current[signerKey] === 'string' && current[signerKey] !== '' ? {[signerKey]: ''} : {})};
}
