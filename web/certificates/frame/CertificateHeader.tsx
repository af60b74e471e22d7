import type {ReactNode} from 'react';
import {ArrowLeftIcon, LockIcon} from 'lucide-react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {useReadOnly} from '../../ui/read-only.tsx';
import {CERTIFICATE_TYPE_TITLES, type CertificateHeaderKey} from '../../data/reportTypes.ts';
import {OFFICE_ROLE_MESSAGE} from '../../domain/officeRules.ts';
import {getCertificatesReturnPath} from './certificateSteps.ts';
import {CertificateStepper, type CertificateStepperProps} from './CertificateStepper.tsx';

export const LOCKED_READ_ONLY_NOTE = 'Scheduling, assignments, workflow and archiving remain available. Printed client and property details are locked.';

export interface CertificateHeaderProps {
  reportType: CertificateHeaderKey;
  serialNumber?: string | null;
  isLocked?: boolean;
  lockReference?: string | null;
  revision?: string | null;
  actions?: ReactNode;
  onBack?: (path: string) => void;
  stepper?: CertificateStepperProps;
}

export function CertificateHeader({reportType, serialNumber, isLocked = false, lockReference, revision, actions, onBack, stepper}: CertificateHeaderProps) {
  const readOnly = useReadOnly();
  const title = CERTIFICATE_TYPE_TITLES[reportType];
  const back = () => {
    const path = getCertificatesReturnPath();
    if (onBack) onBack(path);
    else {
      window.history.pushState(null, '', path);
      window.dispatchEvent(new PopStateEvent('popstate'));
    }
  };
  return (
    <header className="flex flex-col gap-3 border-b pb-4" data-slot="certificate-header">
      <div className="flex items-start gap-3">
        <Button variant="ghost" size="icon" onClick={back}>
          <ArrowLeftIcon aria-hidden="true" />
          <span className="sr-only">Back to Certificates</span>
        </Button>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className={cn('size-2.5 shrink-0 rounded-full', title.dotClassName)} aria-hidden="true" />
            <h1 aria-label={title.label} className="truncate text-lg font-semibold">
              <span className="hidden sm:inline">{title.label}</span>
              <span className="sm:hidden">{title.mobileLabel}</span>
            </h1>
          </div>
          <div className="mt-1 flex flex-wrap items-center gap-2 text-sm text-muted-foreground">
            <span data-testid="certificate-serial">{serialNumber || 'Draft Report'}</span>
            {revision ? <span className="rounded-full border px-2 py-0.5 text-xs font-medium">{revision}</span> : null}
            {isLocked ? (
              <span className="inline-flex items-center gap-1 rounded-full bg-muted px-2 py-0.5 text-xs font-medium">
                <LockIcon className="size-3" aria-hidden="true" />
                {lockReference ? `Locked · ${lockReference}` : 'Locked'}
              </span>
            ) : null}
          </div>
        </div>
        {!readOnly && actions ? <div className="flex shrink-0 items-center gap-2">{actions}</div> : null}
      </div>
      {readOnly ? (
        <p className="rounded-md bg-muted px-3 py-2 text-sm" data-slot="certificate-read-only-note">
          Technical content is read-only. {isLocked ? LOCKED_READ_ONLY_NOTE : OFFICE_ROLE_MESSAGE}
        </p>
      ) : null}
      {stepper ? <CertificateStepper {...stepper} /> : null}
    </header>
  );
}
