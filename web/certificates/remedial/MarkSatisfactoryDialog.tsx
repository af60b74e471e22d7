import {useEffect, useRef, useState} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useOptionalSyncClient} from '../../sync/SyncProvider.tsx';
import {Alert, AlertDescription, AlertTitle} from '../../ui/alert.tsx';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {Skeleton} from '../../ui/skeleton.tsx';
import {toast} from '../../ui/toast.tsx';
import type {ReportWriteClient} from '../core/reportWrites.ts';
import {runNamedQuery} from '../../sync/runNamedQuery.ts';

import {
  DEFAULT_NEXT_INSPECTION_YEARS,
  NEXT_INSPECTION_INTERVALS,
  createSatisfactoryEicr,
  dangerObservations,
  findRequiredSnippets,
  loadEicrForConversion,
  type SatisfactoryCopy,
} from './markSatisfactory.ts';

type Row = Record<string, unknown>;

export interface MarkSatisfactoryDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  sourceReportId: string;
  /** The editor's current report, unsaved edits included; the list passes only the id. */
  sourceReport?: Row;
  onConverted: (report: Row) => void;
}

const today = () => {
  const now = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
};
const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

interface Prepared {
  source: Row | null;
  copy: SatisfactoryCopy;
  missing: string[];
  confirmed: Record<string, boolean>;
  loading: boolean;
  error: string | null;
}

const LOADING: Prepared = {source: null, copy: {}, missing: [], confirmed: {}, loading: true, error: null};

export function MarkSatisfactoryDialog({open, onOpenChange, sourceReportId, sourceReport, onConverted}: MarkSatisfactoryDialogProps) {
  const {user} = useAuth();
  const client = useOptionalSyncClient() as unknown as ReportWriteClient | null;
  const [state, setState] = useState<Prepared>(LOADING);
  const [rectifiedDate, setRectifiedDate] = useState(today);
  const [years, setYears] = useState(DEFAULT_NEXT_INSPECTION_YEARS);
  const [creating, setCreating] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);
  const generation = useRef(0);
  const given = useRef(sourceReport);
  given.current = sourceReport;
  const clientRef = useRef(client);
  clientRef.current = client;
  const userId = user?.id ?? null;
  const companyId = user?.companyId ?? '';

  useEffect(() => {
    // The counter object itself, not its value: the cleanup moves it on past this run.
    const counter = generation;
    const run = ++counter.current;
    if (!open) return;
    setState(LOADING);
    setRectifiedDate(today());
    setYears(DEFAULT_NEXT_INSPECTION_YEARS);
    setCreateError(null);
    const settle = (next: Prepared) => {
      if (counter.current === run) setState(next);
    };
    if (!userId) {
      settle({...LOADING, loading: false, error: 'You must be logged in to convert a report.'});
      return;
    }
    void (async () => {
      try {
        const client = clientRef.current;
        if (!client) throw new Error('Sync is not ready yet. Please try again.');
        const [source, snippets] = await Promise.all([
          given.current ? Promise.resolve(given.current) : loadEicrForConversion(client, sourceReportId),
          runNamedQuery<Row[]>(client, 'snippets_13c04c55', {p0: companyId, p1: 'EICR'}),
        ]);
        const {copy, missing} = findRequiredSnippets(snippets ?? []);
        const confirmed = Object.fromEntries(dangerObservations(source.observations as Row[] | undefined).map((o) => [String(o.id), false]));
        settle({source, copy, missing, confirmed, loading: false, error: null});
      } catch (error) {
        settle({...LOADING, loading: false, error: messageOf(error, 'The report could not be prepared for conversion.')});
      }
    })();
    return () => {
      counter.current++;
    };
  }, [open, sourceReportId, userId, companyId]);

  const observations = dangerObservations((state.source?.observations as Row[] | undefined) ?? []);
  const confirmedCount = observations.filter((o) => state.confirmed[String(o.id)]).length;
  const allConfirmed = confirmedCount === observations.length;
  const canCreate = Boolean(state.source) && rectifiedDate !== '' && allConfirmed && state.missing.length === 0 && !state.loading && !creating;

  const create = async () => {
    if (!canCreate || !state.source || !user || !client) return;
    setCreating(true);
    setCreateError(null);
    try {
      const source = structuredClone(state.source);
      // The record-level board details are an older shape; the copy takes its boards' own.
      delete source.part11a_db_details;
      const created = await createSatisfactoryEicr(client, source, user, {rectifiedDate, nextInspectionYears: years, copy: state.copy, completion: 'local'});
      toast.success('Satisfactory EICR created', {description: 'The original unsatisfactory report has not been changed.'});
      onConverted(created);
    } catch (error) {
      const message = messageOf(error, 'The satisfactory EICR could not be created.');
      setCreateError(message);
      toast.error('Conversion failed', {description: message});
    } finally {
      setCreating(false);
    }
  };

  const error = state.error ?? createError;
  return (
    <Dialog open={open} onOpenChange={(next) => (creating ? undefined : onOpenChange(next))}>
      <DialogContent
        showCloseButton={!creating}
        onEscapeKeyDown={(event) => creating && event.preventDefault()}
        onInteractOutside={(event) => creating && event.preventDefault()}
        className="sm:max-w-2xl"
      >
        <DialogHeader>
          <DialogTitle>Mark EICR satisfactory</DialogTitle>
          <DialogDescription>Confirm the remedial work below. A new EICR will be created and the original report will remain unchanged.</DialogDescription>
        </DialogHeader>
        {state.loading ? (
          <div role="status" aria-label="Preparing conversion" className="grid gap-2">
            <Skeleton className="h-9 w-full" />
            <Skeleton className="h-24 w-full" />
          </div>
        ) : (
          <div className="grid gap-4">
            <div className="grid gap-3 sm:grid-cols-2">
              <div className="grid gap-1.5">
                <Label htmlFor="satisfactory-rectified-date">Date remedial work was completed</Label>
                <DatePicker id="satisfactory-rectified-date" value={rectifiedDate} disabled={creating} onChange={setRectifiedDate} />
              </div>
              <div className="grid gap-1.5">
                <Label htmlFor="satisfactory-interval">Next inspection</Label>
                <Select value={String(years)} disabled={creating} onValueChange={(value) => setYears(Number(value))}>
                  <SelectTrigger id="satisfactory-interval" aria-label="Next inspection interval">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {NEXT_INSPECTION_INTERVALS.map((i) => (
                      <SelectItem key={i.years} value={String(i.years)}>
                        {i.label}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </div>
            </div>
            <p className="text-sm text-muted-foreground">
              This date becomes the new inspection date. The next inspection will be set {years} {years === 1 ? 'year' : 'years'} later.
            </p>
            {state.missing.length > 0 ? (
              <Alert variant="destructive">
                <AlertTitle>Required snippets are missing</AlertTitle>
                <AlertDescription>Add the following EICR snippets before converting: {state.missing.join(', ')}.</AlertDescription>
              </Alert>
            ) : null}
            {error ? (
              <p role="alert" className="text-sm text-destructive">
                {error}
              </p>
            ) : (
              <section className="grid gap-2" aria-label="Confirm remedial work">
                <div className="flex items-center justify-between gap-2">
                  <h3 className="text-sm font-semibold">Confirm remedial work</h3>
                  <span className="text-sm text-muted-foreground">
                    {confirmedCount} of {observations.length} confirmed
                  </span>
                  {observations.length > 0 ? (
                    <Button
                      size="sm"
                      variant="outline"
                      disabled={allConfirmed || creating}
                      onClick={() => setState((s) => ({...s, confirmed: Object.fromEntries(Object.keys(s.confirmed).map((k) => [k, true]))}))}
                    >
                      Check all
                    </Button>
                  ) : null}
                </div>
                {observations.length === 0 ? (
                  <p className="text-sm text-muted-foreground">No C1 or C2 observations were found on this report.</p>
                ) : (
                  <ul className="grid max-h-72 gap-2 overflow-y-auto">
                    {observations.map((o) => {
                      const id = String(o.id);
                      const code = String(o.code ?? '').toUpperCase();
                      return (
                        <li key={id} className="flex items-start gap-3 rounded-md border p-3">
                          <Checkbox
                            id={`rectified-${id}`}
                            aria-label={`Confirm ${code} observation was rectified`}
                            checked={state.confirmed[id] === true}
                            disabled={creating}
                            onCheckedChange={(checked) => setState((s) => ({...s, confirmed: {...s.confirmed, [id]: checked === true}}))}
                          />
                          <div className="grid gap-1 text-sm">
                            <span className={code === 'C1' ? 'font-semibold text-red-600' : 'font-semibold text-amber-600'}>{code}</span>
                            {o.locationReference ? <span className="text-muted-foreground">{String(o.locationReference)}</span> : null}
                            <span>{String(o.observationText ?? '')}</span>
                            <label htmlFor={`rectified-${id}`} className="text-muted-foreground">
                              Yes, this fault has been rectified
                            </label>
                          </div>
                        </li>
                      );
                    })}
                  </ul>
                )}
              </section>
            )}
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" disabled={creating} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={!canCreate} onClick={() => void create()}>
            {creating ? 'Creating report...' : 'Create satisfactory EICR'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
