import {useEffect, useState} from 'react';
import {MinusIcon, PlusIcon, TriangleAlertIcon} from 'lucide-react';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../platform/config.ts';
import {savePdfWithToast} from '../output/pdfSave.ts';
import {Alert, AlertDescription, AlertTitle} from '../ui/alert.tsx';
import {Button} from '../ui/button.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../ui/card.tsx';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {Switch} from '../ui/switch.tsx';
import {toast} from '../ui/toast.tsx';

export const MIN_LABELS = 1;
export const MAX_LABELS = 8;

/** A typed quantity counts only as a whole number from 1 to 8; anything else keeps the last one. */
export function typedQuantity(text: string, current: number): number {
  if (!/^\d+$/.test(text.trim())) return current;
  const value = Number(text);
  return value >= MIN_LABELS && value <= MAX_LABELS ? value : current;
}

export const LOCAL_ORIGIN_TITLE = 'These labels will only work on this computer';

/**
 * The address the server puts in the codes, once it has said so; null while unknown. A
 * failed question shows nothing: the print itself reports a server that cannot be reached.
 */
function useQrOrigin(authFetch: ReturnType<typeof useAuthenticatedFetch>): {origin: string; loopback: boolean} | null {
  const [answer, setAnswer] = useState<{origin: string; loopback: boolean} | null>(null);
  useEffect(() => {
    const abort = new AbortController();
    void (async () => {
      try {
        const response = await authFetch(`${API_BASE_URL}/api/smart-labels/qr-origin`, {signal: abort.signal});
        if (!response.ok) return;
        const body = (await response.json()) as {origin?: unknown; loopback?: unknown};
        if (!abort.signal.aborted && typeof body.origin === 'string') setAnswer({origin: body.origin, loopback: body.loopback === true});
      } catch {
        // Unknown origin: no warning.
      }
    })();
    return () => abort.abort();
  }, [authFetch]);
  return answer;
}

/** Printing batches of QR stickers that link installations to their reports. */
export function SmartLabelsPage() {
  const authFetch = useAuthenticatedFetch();
  const [quantity, setQuantity] = useState(8);
  const [includeQr, setIncludeQr] = useState(true);
  const [sameQr, setSameQr] = useState(false);
  const [busy, setBusy] = useState(false);
  const qrOrigin = useQrOrigin(authFetch);

  const print = async () => {
    if (quantity < MIN_LABELS || quantity > MAX_LABELS) {
      toast.error('Quantity must be between 1 and 8 to fit on A4 paper.');
      return;
    }
    setBusy(true);
    const id = toast.loading('Generating Smart Labels...');
    try {
      const response = await authFetch(`${API_BASE_URL}/api/smart-labels/generate`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({quantity, includeQr, sameQr: includeQr && sameQr}),
      });
      if (!response.ok) throw new Error(String(response.status));
      await savePdfWithToast(await response.blob(), `SmartLabels-${quantity}.pdf`, id);
    } catch {
      toast.error('Could not generate labels.', {id});
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="space-y-6 py-6">
      <div>
        <h1 className="text-2xl font-semibold tracking-tight">Smart Labels</h1>
        <p className="text-muted-foreground">Generate QR-coded stickers to link physical installations to digital reports.</p>
      </div>
      <div className="grid gap-6 md:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>Generate Label Batch</CardTitle>
            <CardDescription>Create a PDF of unique, unassigned QR labels to print and take to site.</CardDescription>
          </CardHeader>
          <CardContent className="space-y-4">
            {qrOrigin?.loopback ? (
              <Alert className="border-amber-500/60 bg-amber-50 text-amber-900 dark:bg-amber-950/40 dark:text-amber-100" data-testid="smart-label-local-origin">
                <TriangleAlertIcon />
                <AlertTitle className="line-clamp-none">{LOCAL_ORIGIN_TITLE}</AlertTitle>
                <AlertDescription className="text-current">
                  <p>
                    The QR codes will point at {qrOrigin.origin}, an address that only this computer can open. A client or a phone that scans them will not
                    reach the certificate.
                  </p>
                  <p>
                    Before printing, set <code>KELVANOR_WEB_ORIGIN</code> to the address where others reach Kelvanor (for example https://app.yourfirm.co.uk)
                    and restart the server.
                  </p>
                </AlertDescription>
              </Alert>
            ) : null}
            <div className="space-y-1.5">
              <Label htmlFor="smart-label-quantity">Number of Labels</Label>
              <div className="flex items-center gap-2">
                <Button
                  type="button"
                  variant="outline"
                  size="icon"
                  aria-label="Fewer labels"
                  disabled={quantity <= MIN_LABELS}
                  onClick={() => setQuantity((q) => Math.max(MIN_LABELS, q - 1))}
                >
                  <MinusIcon />
                </Button>
                <Input
                  id="smart-label-quantity"
                  className="w-20 text-center"
                  inputMode="numeric"
                  value={String(quantity)}
                  onChange={(e) => setQuantity((q) => typedQuantity(e.target.value, q))}
                />
                <Button
                  type="button"
                  variant="outline"
                  size="icon"
                  aria-label="More labels"
                  disabled={quantity >= MAX_LABELS}
                  onClick={() => setQuantity((q) => Math.min(MAX_LABELS, q + 1))}
                >
                  <PlusIcon />
                </Button>
              </div>
              <p className="text-xs text-muted-foreground">Maximum 8 labels per sheet (A4 paper). Label size: 95mm x 65mm.</p>
            </div>
            <div className="flex items-center justify-between gap-3">
              <div>
                <Label htmlFor="smart-label-qr">Include QR Code</Label>
                <p className="text-xs text-muted-foreground">Show QR code on labels for scanning</p>
              </div>
              <Switch id="smart-label-qr" checked={includeQr} onCheckedChange={setIncludeQr} />
            </div>
            <div className="flex items-center justify-between gap-3">
              <div>
                <Label htmlFor="smart-label-same">Use Same QR for All</Label>
                <p className="text-xs text-muted-foreground">Generate one QR code for multiple labels</p>
              </div>
              <Switch id="smart-label-same" checked={sameQr} disabled={!includeQr} onCheckedChange={setSameQr} />
            </div>
            <Button className="w-full" disabled={busy} onClick={() => void print()}>
              {busy ? 'Generating PDF...' : 'Print PDF'}
            </Button>
          </CardContent>
        </Card>
        <div className="space-y-4">
          <Card>
            <CardHeader>
              <CardTitle>How it works</CardTitle>
            </CardHeader>
            <CardContent>
              <ol className="list-decimal space-y-2 pl-5 text-sm">
                <li>
                  <strong>Print:</strong> print a batch on sticky label paper, or on plain paper in adhesive pouches.
                </li>
                <li>
                  <strong>Stick:</strong> apply a label to the consumer unit on site.
                </li>
                <li>
                  <strong>Link:</strong> open the report, choose "Link Smart Label" and scan the code.
                </li>
                <li>
                  <strong>Done:</strong> the client can now scan the code at any time to view the certificate status.
                </li>
              </ol>
            </CardContent>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>Printing Tips</CardTitle>
            </CardHeader>
            <CardContent className="space-y-1 text-sm">
              <p>• Print at actual size (100 % scale), not "fit to page".</p>
              <p>• The layout is designed for 8 labels per A4 sheet (2 columns, 4 rows).</p>
              <p>• Dimensions: 95mm x 65mm per label.</p>
            </CardContent>
          </Card>
        </div>
      </div>
    </section>
  );
}
