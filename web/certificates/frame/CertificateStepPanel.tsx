import type {CSSProperties, ReactNode} from 'react';
import {cn} from '../../ui/cn.ts';

export interface CertificateStepPanelProps {
  stepKey: string | number;
  direction?: number;
  children: ReactNode;
  className?: string;
  contentClassName?: string;
}

/** One wizard step; a new stepKey mounts its content afresh and replays the entry. */
export function CertificateStepPanel({stepKey, direction = 1, children, className, contentClassName}: CertificateStepPanelProps) {
  const style = {'--certificate-step-offset': direction < 0 ? '-6px' : '6px'} as CSSProperties;
  return (
    <div className={cn('overflow-hidden', className)}>
      <div key={stepKey} data-step-panel={String(stepKey)} className={cn('certificate-step-enter', contentClassName)} style={style}>
        {children}
      </div>
    </div>
  );
}
