// The standard file name of a certificate PDF, without the DOM so that the list's PDF
// dispatcher stays DOM-free too.

/** "<site slug>-<code>-<serial or id>.pdf"; the slug is cut at 50 characters. */
export function certificatePdfFileName(siteAddress: string | null | undefined, code: string, serialOrId: string): string {
  const slug = (siteAddress ?? '')
    .trim()
    .replace(/[\s,]+/g, '-')
    .replace(/[^A-Za-z0-9-]/g, '')
    .slice(0, 50);
  return slug ? `${slug}-${code}-${serialOrId}.pdf` : `${code}-${serialOrId}.pdf`;
}

/** A name every file system accepts, ending in ".pdf". */
export function safePdfFileName(name: string): string {
  let safe = '';
  for (const char of name) if (char.charCodeAt(0) >= 32) safe += char;
  safe = safe
    .replace(/[<>:"/\\|?*]/g, '-')
    .replace(/[. ]+$/, '')
    .trim();
  if (!safe) return 'Certificate.pdf';
  return /\.pdf$/i.test(safe) ? safe : `${safe}.pdf`;
}
