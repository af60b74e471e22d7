import type {MouseEvent} from 'react';
import {Lightbulb} from 'lucide-react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Tooltip, TooltipContent, TooltipTrigger} from '../../ui/tooltip.tsx';
import {isDesktopShell} from '../../platform/host.ts';
import {openExternalUrl} from '../../platform/openExternalUrl.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {formatStatusTime, STATUS_LEVEL_STYLES, type ServiceStatus} from '../../onboarding/serviceStatus.ts';
import {useServiceStatus} from '../../onboarding/useServiceStatus.ts';
import {useFeatureRequests} from '../../onboarding/useFeatureRequests.ts';
import {FooterReview} from '../../onboarding/ReviewWidget.tsx';
import {supportSettings} from '../supportSettings.ts';

function statusFootnote(status: ServiceStatus): string {
  if (status.source === 'cache')
    return status.checkedAt ? `Last checked ${formatStatusTime(status.checkedAt)}` : 'Showing the last status fetched while online.';
  if (status.checkedAt) return `Checked ${formatStatusTime(status.checkedAt)}`;
  return status.isLoading ? 'Fetching live status from Better Stack.' : 'Unable to reach Better Stack status.';
}

function StatusBadge({pageUrl}: {pageUrl: string}) {
  const status = useServiceStatus(pageUrl);
  const styles = STATUS_LEVEL_STYLES[status.level];
  const label = status.source === 'cache' ? `Last known: ${status.label}` : status.label;
  const openOutside = (event: MouseEvent) => {
    if (!isDesktopShell()) return;
    event.preventDefault();
    openExternalUrl(pageUrl).catch((error: unknown) => console.error('[Desktop] Failed to open external link:', error));
  };
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <a
          href={pageUrl}
          target="_blank"
          rel="noopener noreferrer"
          onClick={openOutside}
          data-testid="service-status"
          className={cn('inline-flex items-center gap-2 rounded-full px-3 py-1 text-xs font-medium', styles.link, styles.text)}
        >
          <span className={cn('size-2 rounded-full', styles.dot, status.isLoading && 'animate-pulse')} aria-hidden />
          {label}
        </a>
      </TooltipTrigger>
      <TooltipContent>
        <div className="grid gap-1 text-xs">
          <p className="font-medium">{status.label}</p>
          {status.resources.slice(0, 4).map((resource) => (
            <p key={resource.name}>{`${resource.name}: ${resource.status}`}</p>
          ))}
          <p>{statusFootnote(status)}</p>
        </div>
      </TooltipContent>
    </Tooltip>
  );
}

function RequestFeature() {
  const {isOpening, openFeatureRequests} = useFeatureRequests(supportSettings.featureRequests);
  return (
    <Button id="feature-request-link" variant="ghost" size="sm" disabled={isOpening} aria-busy={isOpening} onClick={() => void openFeatureRequests()}>
      <Lightbulb className="size-4" aria-hidden />
      Request feature
    </Button>
  );
}

/** The footer's support entries, each shown only when its hosted service is configured. */
export function FooterSupport() {
  const {user} = useAuth();
  const {statusPageUrl, featureRequests, reviewUrl} = supportSettings;
  if (!statusPageUrl && !featureRequests && !(reviewUrl && user)) return null;
  return (
    <div className="flex flex-wrap items-center gap-3">
      {statusPageUrl ? <StatusBadge pageUrl={statusPageUrl} /> : null}
      {featureRequests ? <RequestFeature /> : null}
      {reviewUrl ? <FooterReview reviewUrl={reviewUrl} /> : null}
    </div>
  );
}
