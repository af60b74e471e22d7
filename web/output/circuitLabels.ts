// What every certificate's "Print Circuit Label" shares: whether the client's
// logo goes on the sheet and how the sheet is named. DOM-free.

/** Whether the client lets its logo go on circuit labels; no setting counts as yes. */
export function includesClientLogo(client: {logoUrl?: unknown; showLogoOnCircuitLabels?: unknown} | null | undefined): boolean {
  return !!client && typeof client.logoUrl === 'string' && client.logoUrl !== '' && client.showLogoOnCircuitLabels !== false;
}

/** "<code>-Circuit-Labels-<serial or id>.pdf". */
export function circuitLabelPdfFileName(code: string, serialOrId: string): string {
  return `${code}-Circuit-Labels-${serialOrId}.pdf`;
}
