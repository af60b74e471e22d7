// The certificate pages' calls to the PDF and label services: a JSON body
// posted through the signed-in fetch; the answer's body is the PDF.

export type PdfFetch = (input: string, init?: RequestInit) => Promise<Response>;

export function postPdfRequest(authFetch: PdfFetch, url: string, body: unknown): Promise<Response> {
  return authFetch(url, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)});
}
