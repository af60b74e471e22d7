/**
 * Images the server stored for a company (logo, signatures) are named by the
 * path it issued: "/api/assets/<company id>/<file name>". Rows may hold only
 * such a path of their own company, or nothing, so that no service ever
 * fetches an address that a client wrote into a row.
 */
export const ASSET_PATH_PREFIX = '/api/assets/';
const ISSUED_PATH = /^\/api\/assets\/([A-Za-z0-9_-]{1,64})\/([A-Za-z0-9_-][A-Za-z0-9._-]{0,127})$/;

export function issuedAssetPath(companyId: string, fileName: string): string {
  return `${ASSET_PATH_PREFIX}${companyId}/${fileName}`;
}

/** The company and file of an issued path, or null for anything else. */
export function parseIssuedAssetPath(value: string): {companyId: string; fileName: string} | null {
  const match = ISSUED_PATH.exec(value);
  if (!match || match[2]!.includes('..')) return null;
  return {companyId: match[1]!, fileName: match[2]!};
}

/** Empty, or a path issued for this company (a cache-busting "t" parameter is never stored). */
export function isOwnAssetReference(value: unknown, companyId: string): boolean {
  if (value === null || value === undefined || value === '') return true;
  if (typeof value !== 'string') return false;
  return parseIssuedAssetPath(value)?.companyId === companyId;
}
