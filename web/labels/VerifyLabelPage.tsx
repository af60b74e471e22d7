import {useEffect, useState} from 'react';
import {
  Building2Icon,
  CheckCircle2Icon,
  ClipboardCheckIcon,
  FileTextIcon,
  FlameIcon,
  Loader2Icon,
  MailIcon,
  PhoneIcon,
  SirenIcon,
  SunIcon,
  TriangleAlertIcon,
  ZapIcon,
} from 'lucide-react';
import {API_BASE_URL} from '../platform/config.ts';
import {useParams} from '../platform/router.tsx';
import {savePdfFile} from '../output/pdfSave.ts';
import {Badge} from '../ui/badge.tsx';
import {Button} from '../ui/button.tsx';
import {Card, CardContent} from '../ui/card.tsx';
import {reportKindDisplay, type KindIcon} from './labelKinds.ts';

export interface LabelVerificationReport {
  reportId: string;
  reportType: string;
  isLocked: boolean;
  isClientAccessUnlocked: boolean;
  assessment?: string | null;
  inspectionDate?: string | null;
}

export interface LabelVerification {
  valid: boolean;
  status?: string;
  downloadToken?: string;
  contractorName?: string;
  contractorLogo?: string | null;
  contractorPhone?: string | null;
  contractorEmail?: string | null;
  siteAddress?: string | null;
  reports?: LabelVerificationReport[];
}

export const NOT_RELEASED_MESSAGE = 'Certificate access has not been released yet.';
export const DOWNLOAD_FAILED = 'Download failed.';

const ICONS: Record<KindIcon, typeof FileTextIcon> = {
  'file-text': FileTextIcon,
  'clipboard-check': ClipboardCheckIcon,
  sun: SunIcon,
  zap: ZapIcon,
  flame: FlameIcon,
  'triangle-alert': TriangleAlertIcon,
  siren: SirenIcon,
};

/** A logo path from the server is relative to the API; a full address is used as it is. */
export function logoSource(logo: string): string {
  return logo.startsWith('/') ? `${API_BASE_URL}${logo}` : logo;
}

/** The file name of a Content-Disposition header, else the generic one. */
export function dispositionFileName(header: string | null): string {
  const match = header ? /filename="([^"]+)"/.exec(header) : null;
  return match?.[1] || 'Certificate.pdf';
}

function shortDate(iso: string | null | undefined): string | null {
  if (!iso) return null;
  const date = new Date(iso.length === 10 ? `${iso}T00:00:00` : iso);
  return Number.isNaN(date.getTime()) ? null : date.toLocaleDateString('en-GB', {day: 'numeric', month: 'short', year: 'numeric'});
}

function ProductHeader({suffix}: {suffix?: string}) {
  return (
    <div className="flex items-center justify-center gap-2 py-4">
      <img src="/icons/icon-128x128.png" alt="" className="size-9 rounded-lg" />
      <span className="text-lg font-semibold">Kelvanor{suffix ? ` ${suffix}` : ''}</span>
    </div>
  );
}

function ReportCard({report, downloading, onDownload}: {report: LabelVerificationReport; downloading: boolean; onDownload: () => void}) {
  const kind = reportKindDisplay(report.reportType);
  const Icon = ICONS[kind.icon];
  let badge: {text: string; variant: 'default' | 'secondary' | 'destructive'} | null;
  if (!report.isLocked) badge = {text: 'In Progress', variant: 'secondary'};
  else if (kind.kind === 'EICR') {
    // An EICR's verdict is its assessment: the server gives it only for a released report.
    if (!report.assessment) badge = null;
    else
      badge =
        report.assessment.toLowerCase() === 'satisfactory' ? {text: 'Satisfactory', variant: 'default'} : {text: 'Unsatisfactory', variant: 'destructive'};
  } else badge = {text: 'Valid', variant: 'default'};
  return (
    <Card data-testid="verify-report" data-kind-colour={kind.colour}>
      <CardContent className="flex items-center justify-between gap-3">
        <div className="flex min-w-0 items-center gap-3">
          <Icon className="size-6 shrink-0" aria-hidden />
          <div className="min-w-0">
            <p className="font-medium">{kind.label}</p>
            <p className="flex items-center gap-2 text-sm text-muted-foreground">
              {badge ? (
                <Badge variant={badge.variant}>
                  {badge.text === 'Valid' ? <CheckCircle2Icon /> : null}
                  {badge.text}
                </Badge>
              ) : null}
              {shortDate(report.inspectionDate)}
            </p>
          </div>
        </div>
        <div className="shrink-0 text-right">
          {report.isLocked && report.isClientAccessUnlocked ? (
            <Button size="sm" disabled={downloading} onClick={onDownload}>
              {downloading ? <Loader2Icon className="animate-spin" /> : null} Print PDF
            </Button>
          ) : report.isLocked ? (
            <div>
              <Badge variant="secondary">Not Released</Badge>
              <p className="text-xs text-muted-foreground">Contact contractor for access</p>
            </div>
          ) : (
            <p className="text-xs text-muted-foreground">Inspection not finalized</p>
          )}
        </div>
      </CardContent>
    </Card>
  );
}

/** What anyone who scans a smart label sees: no sign-in, no access token. */
export function VerifyLabelPage() {
  const {labelId = ''} = useParams();
  const [answer, setAnswer] = useState<LabelVerification | 'loading' | 'failed'>('loading');
  const [downloading, setDownloading] = useState<string | null>(null);
  const [alert, setAlert] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    setAnswer('loading');
    fetch(`${API_BASE_URL}/api/public/verify/${encodeURIComponent(labelId)}`, {credentials: 'omit'})
      .then(async (response) => {
        if (!response.ok) throw new Error(String(response.status));
        const body = (await response.json()) as LabelVerification;
        if (current) setAnswer(body);
      })
      .catch(() => current && setAnswer('failed'));
    return () => {
      current = false;
    };
  }, [labelId]);

  if (answer === 'loading') {
    return (
      <div className="flex flex-col items-center gap-3 py-16 text-muted-foreground">
        <Loader2Icon className="size-8 animate-spin" /> Verifying Smart Label...
      </div>
    );
  }
  if (answer === 'failed' || !answer.valid) {
    const unlinked = answer !== 'failed' && answer.status === 'unlinked';
    return (
      <div className="mx-auto max-w-md px-4">
        <ProductHeader />
        <Card>
          <CardContent className="space-y-2 text-center">
            <h1 className="text-xl font-semibold">Invalid Label</h1>
            <p className="text-muted-foreground">
              {unlinked ? 'This label has not yet been linked to a digital certificate.' : 'This QR code is not recognized by our system.'}
            </p>
          </CardContent>
        </Card>
        <p className="py-3 text-center text-xs text-muted-foreground">ID: {labelId}</p>
      </div>
    );
  }

  const reports = answer.reports ?? [];
  const download = async (report: LabelVerificationReport | undefined) => {
    const target = report ?? reports[0];
    if (!answer.downloadToken || !target || downloading) return;
    setDownloading(target.reportId);
    setAlert(null);
    try {
      const response = await fetch(
        `${API_BASE_URL}/api/public/download-smart-label/${encodeURIComponent(answer.downloadToken)}?reportId=${encodeURIComponent(target.reportId)}`,
        {credentials: 'omit'},
      );
      if (response.status === 403) throw new Error(NOT_RELEASED_MESSAGE);
      if (!response.ok) throw new Error(DOWNLOAD_FAILED);
      await savePdfFile(await response.blob(), dispositionFileName(response.headers.get('Content-Disposition')));
    } catch (failure) {
      setAlert(failure instanceof Error && failure.message ? failure.message : DOWNLOAD_FAILED);
    } finally {
      setDownloading(null);
    }
  };
  const current = reports[0];
  return (
    <div className="mx-auto max-w-xl space-y-4 px-4 pb-10">
      <ProductHeader suffix="Verify" />
      <Card>
        <CardContent className="space-y-3">
          <div className="flex items-center gap-3">
            {answer.contractorLogo ? (
              <img src={logoSource(answer.contractorLogo)} alt="Contractor Logo" className="h-12 max-w-32 object-contain" />
            ) : (
              <Building2Icon className="size-10" aria-hidden />
            )}
            <div>
              <p className="text-lg font-semibold">{answer.contractorName}</p>
              <p className="text-sm text-muted-foreground">Approved Contractor</p>
            </div>
          </div>
          {current ? (
            <Badge variant={current.isLocked ? 'default' : 'secondary'}>
              {current.isLocked ? (
                <>
                  <CheckCircle2Icon /> Certification Valid
                </>
              ) : (
                'Inspection In Progress'
              )}
            </Badge>
          ) : null}
          {answer.siteAddress ? (
            <div>
              <p className="text-xs font-medium text-muted-foreground uppercase">Installation Address</p>
              <p>{answer.siteAddress}</p>
            </div>
          ) : null}
          <div className="flex gap-2">
            {answer.contractorPhone ? (
              <Button asChild variant="outline" size="sm">
                <a href={`tel:${answer.contractorPhone}`}>
                  <PhoneIcon /> Call
                </a>
              </Button>
            ) : null}
            {answer.contractorEmail ? (
              <Button asChild variant="outline" size="sm">
                <a href={`mailto:${answer.contractorEmail}`}>
                  <MailIcon /> Email
                </a>
              </Button>
            ) : null}
          </div>
          <p className="text-xs text-muted-foreground">ID: {labelId}</p>
        </CardContent>
      </Card>
      {alert ? (
        <p role="alert" className="rounded-md border border-destructive p-3 text-sm text-destructive">
          {alert}
        </p>
      ) : null}
      <h2 className="text-lg font-semibold">Compliance History</h2>
      {reports.map((report) => (
        <ReportCard key={report.reportId} report={report} downloading={downloading === report.reportId} onDownload={() => void download(report)} />
      ))}
    </div>
  );
}
