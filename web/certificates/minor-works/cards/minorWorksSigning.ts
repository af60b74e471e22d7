// Signing the Minor Works declaration through "Sign As...". The review of the
// qualified supervisor is signed only in its own block: bulk signing from the
// inspector's picker never fills it, and the reviewer's picker never fills the
// inspector's block.

type Row = Record<string, unknown>;

export type MinorWorksSignatureBlock = 'inspector' | 'reviewer';

export interface MinorWorksSigner {
  name: string;
  position?: string | null;
}

function blockFields(block: MinorWorksSignatureBlock, signer: MinorWorksSigner, date: string): Row {
  const name = signer.name;
  if (block === 'reviewer') return {reviewerName: name.toUpperCase(), reviewerSignature: name, reviewerDate: date};
  return {inspectorName: name.toUpperCase(), inspectorSignature: name, inspectorPosition: signer.position ?? '', inspectorDate: date};
}

/** The whole part3_declaration after signing one block (bulk included: no other block of this form may be signed from it). */
export function signMinorWorksDeclaration(current: unknown, block: MinorWorksSignatureBlock, signer: MinorWorksSigner, date: string): Row {
  const base = current && typeof current === 'object' && !Array.isArray(current) ? (current as Row) : {};
  return {...base, ...blockFields(block, signer, date)};
}
