import {useState} from 'react';
import {MinusIcon, PlusIcon} from 'lucide-react';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../platform/config.ts';
import {savePdfWithToast} from '../output/pdfSave.ts';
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

/** Printing batches of QR stickers that link installations to their reports. */
export function SmartLabelsPage() {
  const authFetch = useAuthenticatedFetch();
  const [quantity, setQuantity] = useState(8);
  const [includeQr, setIncludeQr] = useState(true);
  const [sameQr, setSameQr] = useState(false);
  const [busy, setBusy] = useState(false);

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
