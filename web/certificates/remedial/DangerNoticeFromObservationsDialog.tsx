import {useRef, useState} from 'react';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {ObservationCodeBadge} from '../eicr/ObservationCodeBadge.tsx';
import {isDangerCode} from '../eicr/observationCodes.ts';
import {renumberObservations, type ObservationLike} from '../../domain/observationOrder.ts';
import {dangerConditionText, linkedObservationIds} from './remedialDrafts.ts';
import {useObservationDangerNotices} from './useRemedialActions.tsx';

type Row = Record<string, unknown>;

export interface DangerNoticeFromObservationsDialogProps {
  observations: readonly ObservationLike[];
  notices: readonly Row[];
  ready: boolean;
  loadError: boolean;
  waitingForConnection: boolean;
  onRetry?: () => void;
  canCreate: boolean;
  initialObservationId?: string | null;
  onClose: () => void;
  onOpenNotice: (id: string) => void;
  onCreate: (observationIds: string[]) => Promise<void>;
  restoreFocus?: () => void;
}

const textOf = (o: ObservationLike) => (typeof o.observationText === 'string' ? o.observationText.trim() : '');
const sourceObservations = (notice: Row): Row[] => {
  const source = (notice.part2_danger as Row | undefined)?.sourceEicr as Row | undefined;
  return Array.isArray(source?.observations) ? (source.observations as Row[]) : [];
};

export function DangerNoticeFromObservationsDialog(props: DangerNoticeFromObservationsDialogProps) {
  const {notices, ready, canCreate, onClose, restoreFocus} = props;
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(props.initialObservationId ? [props.initialObservationId] : []));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const ordered = renumberObservations(props.observations);
  const danger = ordered.filter((o) => isDangerCode(o.code));
  const linked = linkedObservationIds(notices);
  const available = danger.filter((o) => !linked.has(String(o.id)));
  const chosen = available.filter((o) => selected.has(String(o.id)) && textOf(o) !== '');
  const linkedCount = danger.filter((o) => linked.has(String(o.id))).length;

  const create = async () => {
    if (running.current || !ready || !canCreate || chosen.length === 0) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await props.onCreate(chosen.map((o) => String(o.id)));
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'Could not create the Danger Notice. Please retry.');
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const close = () => {
    if (busy) return;
    onClose();
    restoreFocus?.();
  };

  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : close())}>
      <DialogContent
        className="danger-notice-dashboard sm:max-w-2xl"
        showCloseButton={!busy}
        onEscapeKeyDown={(e) => busy && e.preventDefault()}
        onInteractOutside={(e) => busy && e.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>Danger Notices</DialogTitle>
          <DialogDescription>
            Create a notice from C1 or C2 observations, or open an existing notice. A notice records danger; it does not confirm that remedial work is complete.
          </DialogDescription>
        </DialogHeader>
        {ready ? (
          <div className="grid max-h-[60vh] gap-4 overflow-y-auto">
            <p className="text-sm">
              {linkedCount} of {danger.length} C1/C2 observations linked · {notices.length} {notices.length === 1 ? 'notice' : 'notices'}
            </p>
            {notices.length > 0 ? (
              <section className="grid gap-2">
                <h3 className="text-sm font-semibold">Linked notices</h3>
                {notices.map((n) => {
                  const label = String(n.serial_number || n.id);
                  const state = n.lockReferenceNumber ? `Locked${n.isArchived ? ' · Archived' : ''}` : 'Draft';
                  const numbers = sourceObservations(n)
                    .map((o) => `#${String(o.itemNo ?? '')}`)
                    .join(', ');
                  return (
                    <div key={String(n.id)} className="flex items-center justify-between gap-2 rounded-md border p-2 text-sm">
                      <div className="grid">
                        <span className="font-medium">EDN-{label}</span>
                        <span className="text-muted-foreground">
                          {numbers} at creation · {state}
                        </span>
                      </div>
                      <Button
                        size="sm"
                        variant="outline"
                        disabled={busy}
                        aria-label={`Open Danger Notice ${label}`}
                        onClick={() => props.onOpenNotice(String(n.id))}
                      >
                        Open
                      </Button>
                    </div>
                  );
                })}
              </section>
            ) : null}
            <section className="grid gap-2">
              <h3 className="text-sm font-semibold">Select C1 or C2 observations</h3>
              {available.length === 0 ? (
                <p className="text-sm text-muted-foreground">
                  {danger.length > 0
                    ? 'Every C1 or C2 observation is already linked to a Danger Notice.'
                    : 'No C1 or C2 observations. Danger Notices can only be created from C1 or C2 observations.'}
                </p>
              ) : (
                <ul className="grid gap-2">
                  {available.map((o) => {
                    const id = String(o.id);
                    const text = textOf(o);
                    return (
                      <li key={id} className="flex items-start gap-2 rounded-md border p-2 text-sm">
                        <Checkbox
                          aria-label={`Select observation ${String(o.itemNo ?? '')}`}
                          checked={selected.has(id)}
                          disabled={!canCreate || busy || text === ''}
                          onCheckedChange={(checked) =>
                            setSelected((s) => {
                              const next = new Set(s);
                              if (checked === true) next.add(id);
                              else next.delete(id);
                              return next;
                            })
                          }
                        />
                        <div className="grid gap-1">
                          <span className="flex items-center gap-2">
                            <span className="font-medium">#{String(o.itemNo ?? '')}</span>
                            <ObservationCodeBadge code={String(o.code)} />
                          </span>
                          <span className={text ? '' : 'text-muted-foreground'}>{text || 'Add an observation description first.'}</span>
                          {typeof o.locationReference === 'string' && o.locationReference.trim() ? (
                            <span className="text-muted-foreground">{o.locationReference}</span>
                          ) : null}
                        </div>
                      </li>
                    );
                  })}
                </ul>
              )}
            </section>
            {chosen.length > 0 ? (
              <section className="grid gap-2">
                <h3 className="text-sm font-semibold">Dangerous condition preview</h3>
                <pre className="whitespace-pre-wrap rounded-md bg-muted p-2 text-sm">{dangerConditionText(chosen)}</pre>
                <p className="text-sm text-muted-foreground">
                  Client and installation details will be copied. Review the risks, record actions and complete the receipt in the new draft.
                </p>
              </section>
            ) : null}
            {!canCreate ? (
              <p className="text-sm text-muted-foreground">
                Creating a notice requires certificate creation permission and a saved client and installation address.
              </p>
            ) : null}
          </div>
        ) : props.loadError ? (
          <div className="flex items-center gap-2 text-sm">
            <span>Danger Notices could not be loaded.</span>
            {props.onRetry ? (
              <Button size="sm" variant="outline" onClick={props.onRetry}>
                Retry
              </Button>
            ) : null}
          </div>
        ) : props.waitingForConnection ? (
          <p className="text-sm text-muted-foreground">
            Waiting for sync connection to check linked Danger Notices. Creation will be available when the check finishes.
          </p>
        ) : (
          <p className="text-sm text-muted-foreground">Loading linked Danger Notices…</p>
        )}
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={close}>
            Close
          </Button>
          <Button disabled={!ready || !canCreate || chosen.length === 0 || busy} onClick={() => void create()}>
            {busy ? 'Creating…' : `Create Danger Notice${chosen.length > 0 ? ` (${chosen.length})` : ''}`}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** The editor's "Danger Notices": the dialog fed from the report's linked notices. */
export function EicrDangerNoticesDialog({report, initialObservationId, onClose}: {report: Row; initialObservationId?: string | null; onClose: () => void}) {
  const dn = useObservationDangerNotices(report, true);
  return (
    <DangerNoticeFromObservationsDialog
      observations={(Array.isArray(report.observations) ? report.observations : []) as ObservationLike[]}
      notices={dn.notices}
      ready={dn.ready}
      loadError={dn.loadError}
      waitingForConnection={dn.waitingForConnection}
      onRetry={dn.retry}
      canCreate={dn.canCreate}
      initialObservationId={initialObservationId}
      onClose={onClose}
      onOpenNotice={dn.openNotice}
      onCreate={dn.create}
      restoreFocus={() => document.getElementById('actions-menu-trigger')?.focus()}
    />
  );
}
