import type {ReactNode} from 'react';
import {cn} from '../../ui/cn.ts';
import {CertificateDateInput, CertificateInput} from '../kit/fields.tsx';
import {useCertificateField} from '../kit/useCertificateField.tsx';
import {SignAsPicker, type SignerUser} from './SignAsPicker.tsx';

export interface StatusBadgeTexts {
  signed: string;
  pending: string;
}

const SIGNED_BADGE: StatusBadgeTexts = {signed: '✓ Signed', pending: 'Pending'};

export interface SignatureSectionHeaderProps {
  title: ReactNode;
  description?: ReactNode;
  isSigned: boolean;
  statusBadge?: StatusBadgeTexts;
  children?: ReactNode;
  variant?: 'signature' | 'section';
}

export function SignatureSectionHeader({
  title,
  description,
  isSigned,
  statusBadge = SIGNED_BADGE,
  children,
  variant = 'signature',
}: SignatureSectionHeaderProps) {
  const large = variant === 'signature';
  return (
    <div data-slot="signature-section-header" className="flex flex-wrap items-start justify-between gap-3">
      <div className="flex min-w-0 items-start gap-2">
        <span aria-hidden className={cn('mt-1.5 shrink-0 rounded-full', large ? 'size-2.5' : 'size-2', isSigned ? 'bg-emerald-500' : 'bg-amber-400')} />
        <div className="min-w-0">
          <div className="flex flex-wrap items-center gap-2">
            <h3 className={cn('font-semibold', large ? 'text-base' : 'text-sm')}>{title}</h3>
            <span
              className={cn('rounded-full px-2 py-0.5 text-[11px] font-medium', isSigned ? 'bg-emerald-100 text-emerald-900' : 'bg-amber-100 text-amber-900')}
            >
              {isSigned ? statusBadge.signed : statusBadge.pending}
            </span>
          </div>
          {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
        </div>
      </div>
      {children}
    </div>
  );
}

const FOCUS_THEME = {
  primary: 'focus-visible:ring-primary/50',
  purple: 'focus-visible:ring-purple-500/50',
  blue: 'focus-visible:ring-blue-500/50',
  green: 'focus-visible:ring-green-500/50',
} as const;

export interface SignatureBlockProps {
  basePath: string;
  title: ReactNode;
  description?: ReactNode;
  showFieldHints?: boolean;
  fields: {name: string; signature: string; date: string};
  labels?: {name: string; signature: string; date: string};
  placeholders?: {name: string; signature: string};
  statusBadge?: StatusBadgeTexts;
  users: readonly SignerUser[];
  currentUser?: SignerUser | null;
  onSelectUser: (user: SignerUser, date: string) => void;
  isLocked: boolean;
  colorTheme?: keyof typeof FOCUS_THEME;
  isApplyToAllEnabled: boolean;
  onApplyToAllChange: (on: boolean) => void;
  suggestedDate?: string | null;
}

function hinted(label: string, hint: string | undefined): ReactNode {
  return hint ? (
    <>
      {label}
      <span className="text-xs font-normal text-muted-foreground">{hint}</span>
    </>
  ) : (
    label
  );
}

/** A name, typed signature and date bound under one report path, signed by hand or through "Sign As...". */
export function SignatureBlock({
  basePath,
  title,
  description,
  showFieldHints = true,
  fields,
  labels = {name: 'Name', signature: 'Digital Signature', date: 'Date'},
  placeholders = {name: 'JOHN SMITH', signature: 'John Smith'},
  statusBadge = SIGNED_BADGE,
  users,
  currentUser,
  onSelectUser,
  isLocked,
  colorTheme = 'primary',
  isApplyToAllEnabled,
  onApplyToAllChange,
  suggestedDate,
}: SignatureBlockProps) {
  const name = useCertificateField(`${basePath}.${fields.name}`);
  const isSigned = typeof name.value === 'string' && name.value !== '';
  const focus = FOCUS_THEME[colorTheme];
  return (
    <div className="grid gap-3 rounded-lg border p-4">
      <SignatureSectionHeader title={title} description={description} isSigned={isSigned} statusBadge={statusBadge}>
        <SignAsPicker
          users={users}
          currentUser={currentUser}
          onSelectUser={onSelectUser}
          disabled={isLocked}
          isApplyToAllEnabled={isApplyToAllEnabled}
          onApplyToAllChange={onApplyToAllChange}
          suggestedDate={suggestedDate}
          bulkDescription="Signs all fields; asks before replacing existing signatures"
        />
      </SignatureSectionHeader>
      <div className="grid gap-3 md:grid-cols-3">
        <CertificateInput
          path={`${basePath}.${fields.name}`}
          label={hinted(labels.name, showFieldHints ? '(CAPITALS)' : undefined)}
          placeholder={placeholders.name}
          className={focus}
        />
        <CertificateInput
          path={`${basePath}.${fields.signature}`}
          label={hinted(labels.signature, showFieldHints ? '(Type Name)' : undefined)}
          placeholder={placeholders.signature}
          className={cn('font-[cursive] italic', focus)}
        />
        <CertificateDateInput path={`${basePath}.${fields.date}`} label={labels.date} />
      </div>
    </div>
  );
}
