import {LockIcon} from 'lucide-react';
import {useMemo, useState} from 'react';
import {useNavigate} from '../../platform/router.tsx';
import {DETAIL_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {namedQueries} from '../../data/queries.ts';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Progress} from '../../ui/progress.tsx';
import {ObservationCodeBadge} from '../eicr/ObservationCodeBadge.tsx';
import type {ObservationLike} from '../../domain/observationOrder.ts';
import {CreateRemedialMinorWorksDialog} from './CreateRemedialMinorWorksDialog.tsx';
import {DEFAULT_REMEDIAL_FILTER, REMEDIAL_FILTER_CODES, remedialProgress, summariseRemedialLinks} from './remedialDrafts.ts';
import {useRemedialMinorWorksCreation} from './useRemedialActions.tsx';

type Row = Record<string, unknown>;

export interface RemedialWorksProgressDialogProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  reportId: string;
  observations: readonly ObservationLike[];
  report: Row;
  currentUserId: string;
}

const FILTER_CLASSES: Record<string, string> = {
  C1: 'border-red-500 bg-red-600 text-white',
  C2: 'border-orange-500 bg-orange-500 text-white',
  C3: 'border-blue-500 bg-blue-600 text-white',
  FI: 'border-purple-500 bg-purple-600 text-white',
};

export function RemedialWorksProgressDialog({isOpen, onOpenChange, reportId, observations, report, currentUserId}: RemedialWorksProgressDialogProps) {
  const navigate = useNavigate();
  const [filter, setFilter] = useState<ReadonlySet<string>>(DEFAULT_REMEDIAL_FILTER);
  const [creating, setCreating] = useState<{open: boolean; observationId: string | null}>({open: false, observationId: null});
  const [rows] = useSyncQuery(isOpen && reportId ? namedQueries.remedial_links_75f1957e({p0: reportId}) : null, DETAIL_QUERY_OPTIONS);
  const links = useMemo(() => summariseRemedialLinks((rows ?? []) as unknown as Row[]), [rows]);
  const progress = remedialProgress(observations, links, filter);
  const onCreateMW = useRemedialMinorWorksCreation(reportId, () => {
    setCreating({open: false, observationId: null});
    onOpenChange(false);
  });

  const toggle = (code: string) =>
    setFilter((current) => {
      const next = new Set(current);
      if (next.has(code)) next.delete(code);
      else next.add(code);
      return next;
    });

  return (
    <>
      <Dialog open={isOpen} onOpenChange={onOpenChange}>
        <DialogContent className="sm:max-w-2xl">
          <DialogHeader>
            <DialogTitle>Remedial Works</DialogTitle>
            <DialogDescription>Minor Works certificates raised for this report's observations.</DialogDescription>
          </DialogHeader>
          <section className="grid gap-2" aria-label="Overall Progress">
            <div className="flex items-center justify-between text-sm">
              <span className="font-semibold">Overall Progress</span>
              <span>
                {progress.linked}/{progress.total} observations linked ({progress.percentage}%)
              </span>
            </div>
            <Progress value={progress.percentage} />
          </section>
          <section className="grid gap-2">
            <h3 className="text-sm font-semibold">Filter by severity</h3>
            <div className="flex flex-wrap gap-2">
              {REMEDIAL_FILTER_CODES.map(({code, label}) => {
                const active = filter.has(code);
                const counts = progress.perCode[code]!;
                return (
                  <Button
                    key={code}
                    size="sm"
                    variant="outline"
                    aria-pressed={active}
                    onClick={() => toggle(code)}
                    className={cn(active ? FILTER_CLASSES[code] : 'opacity-60')}
                  >
                    {label} ({counts.linked}/{counts.total})
                  </Button>
                );
              })}
            </div>
          </section>
          <ul className="grid max-h-[50vh] gap-2 overflow-y-auto" aria-label="Observations">
            {progress.visible.length === 0 ? <li className="text-sm text-muted-foreground">No observations match the selected filters</li> : null}
            {progress.visible.map((o) => {
              const id = String(o.id);
              const link = links.get(id);
              return (
                <li key={id} className={cn('flex items-start gap-3 rounded-md border p-3', link && 'border-green-300 bg-green-50 dark:bg-green-950/30')}>
                  <div className="grid flex-1 gap-1 text-sm">
                    <span className="flex items-center gap-2">
                      <span className="font-medium">#{String(o.itemNo ?? '')}</span>
                      <ObservationCodeBadge code={typeof o.code === 'string' && o.code ? o.code : 'N/A'} />
                    </span>
                    <span className="line-clamp-2 text-muted-foreground">
                      {typeof o.observationText === 'string' && o.observationText ? o.observationText : 'No description'}
                    </span>
                  </div>
                  {link ? (
                    <Button
                      size="sm"
                      variant="outline"
                      onClick={() => {
                        onOpenChange(false);
                        navigate(`/minor-works/${link.minorWorksReportId}`);
                      }}
                    >
                      {link.serial ?? 'MW Cert'}
                      {link.locked ? <LockIcon aria-label="Locked" /> : null}
                    </Button>
                  ) : (
                    <Button size="sm" variant="outline" className="border-dashed" onClick={() => setCreating({open: true, observationId: id})}>
                      Create MW
                    </Button>
                  )}
                </li>
              );
            })}
          </ul>
        </DialogContent>
      </Dialog>
      <CreateRemedialMinorWorksDialog
        isOpen={creating.open}
        onOpenChange={(open) => setCreating((c) => ({...c, open}))}
        report={report}
        observations={observations}
        initialObservationId={creating.observationId}
        currentUserId={currentUserId}
        onCreateMW={onCreateMW}
      />
    </>
  );
}
