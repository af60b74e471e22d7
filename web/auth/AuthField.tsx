import type {ReactNode} from 'react';
import {cn} from '../ui/cn.ts';

export interface AuthFieldProps {
  id: string;
  label: ReactNode;
  icon: ReactNode;
  children: ReactNode;
  className?: string;
}

/** A labelled control of the sign-in and sign-up cards. */
export function AuthField({id, label, icon, children, className}: AuthFieldProps) {
  return (
    <div className={cn('auth-field space-y-2', className)}>
      <label htmlFor={id} className="auth-field-label flex items-center gap-2 text-sm font-medium">
        <span className="auth-field-icon flex size-6 items-center justify-center rounded-md bg-muted text-muted-foreground [&_svg]:size-3.5">{icon}</span>
        {label}
      </label>
      {children}
    </div>
  );
}
