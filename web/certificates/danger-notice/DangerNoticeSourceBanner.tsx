import {Button} from '../../ui/button.tsx';
import {Link} from '../../platform/router.tsx';
import type {DangerNoticeSource} from './dangerNoticeFormContext.ts';
import {sourceEicrObservationsPath, sourceObservationNumbers} from './dangerNoticeKind.ts';

/** Where a notice raised from an EICR came from, with the way back to that EICR's observations. */
export function DangerNoticeSourceBanner({source}: {source: DangerNoticeSource | null | undefined}) {
  if (!source) return null;
  return (
    <section
      data-slot="danger-notice-source"
      className="flex flex-wrap items-center justify-between gap-3 rounded-lg border px-4 py-3 text-sm"
      aria-label="Source EICR"
    >
      <div className="grid gap-1">
        <p className="font-medium">Created from EICR {source.serialNumber}</p>
        <p className="text-muted-foreground">Observations {sourceObservationNumbers(source)} at creation. This notice does not mark them as rectified.</p>
      </div>
      <Button asChild variant="outline" size="sm">
        <Link href={sourceEicrObservationsPath(source)}>Back to EICR</Link>
      </Button>
    </section>
  );
}
