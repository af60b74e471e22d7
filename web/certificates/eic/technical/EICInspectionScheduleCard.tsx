import {InfoIcon} from 'lucide-react';
import {useMemo, useState, type KeyboardEvent} from 'react';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import {Alert, AlertDescription, AlertTitle} from '../../../ui/alert.tsx';
import {cn} from '../../../ui/cn.ts';
import type {PlainObject} from '../../../base/merge.ts';
import {partWithValue, readPath} from '../../eicr/summaryRules.ts';
import {CertificateDateInput, CertificateInput} from '../../kit/fields.tsx';
import {SignAsPicker, type SignerUser} from '../../signing/SignAsPicker.tsx';
import {EIC_INSPECTION_ITEMS, type EICInspectionItem} from '../eicInspectionItems.ts';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import {TechnicalCard, TechnicalSection, useFillOnOpen, useTechnicalDisabled} from './technicalParts.tsx';
import {inspectionOutcomeShown, inspectionPrefillPatch, nextInspectionOutcome} from './technicalRules.ts';

const PART = 'part7_inspection';
const BLOCK = `${PART}.inspectedBy`;
const upperCase = (value: unknown) => (typeof value === 'string' ? value.toUpperCase() : value);

function InspectionRow({item, value, disabled, onToggle}: {item: EICInspectionItem; value: unknown; disabled: boolean; onToggle: () => void}) {
  const shown = inspectionOutcomeShown(value);
  const toggle = () => {
    if (!disabled) onToggle();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    toggle();
  };
  return (
    <div
      role="button"
      tabIndex={disabled ? -1 : 0}
      aria-disabled={disabled || undefined}
      aria-pressed={shown === '✓'}
      data-item-key={item.key}
      onClick={toggle}
      onKeyDown={onKeyDown}
      className={cn(
        'flex items-center gap-3 rounded-lg border p-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50',
        disabled ? 'cursor-not-allowed' : 'cursor-pointer hover:bg-accent/40',
        shown === 'N/A' && 'text-muted-foreground',
      )}
    >
      <span className="w-6 shrink-0 text-right font-medium tabular-nums">{item.num}</span>
      <span aria-hidden className="size-1.5 shrink-0 rounded-full bg-current" />
      <span className="flex-1">{item.label}</span>
      <span
        data-testid={`outcome-${item.key}`}
        className={cn('rounded-full px-2 py-0.5 text-xs font-semibold', shown === '✓' ? 'bg-emerald-100 text-emerald-900' : 'bg-muted')}
      >
        {shown}
      </span>
    </div>
  );
}

/** Part 7: the 14 items inspected, pre-filled as satisfactory, and who inspected them. */
export function EICInspectionScheduleCard() {
  const {updateReport, signSingleBlock, signAllEmptyFields} = useEICFormActions();
  const allUsers = useEICFormSelector((form) => form.allUsers);
  // The items only: typing the inspector's name leaves the checklist alone.
  const items = useEICFormSelector((form) => readPath(form.report, `${PART}.items`));
  const {user} = useAuth();
  // Two quick clicks each see the value the one before wrote.
  const toggle = (key: string) =>
    updateReport((latest) => {
      const path = `${PART}.items.${key}`;
      return partWithValue(latest as unknown as PlainObject, path, nextInspectionOutcome(readPath(latest, path))) as never;
    });
  const disabled = useTechnicalDisabled();
  // Every item without a value becomes "✓"; one already marked keeps its mark.
  useFillOnOpen(PART, inspectionPrefillPatch);
  const [applyToAll, setApplyToAll] = useState(false);

  const currentUser = useMemo(() => (user ? {id: user.id, name: user.name ?? null} : null), [user]);
  const signers = useMemo<SignerUser[]>(() => {
    const listed = allUsers.map((u) => ({id: String(u.id), name: typeof u.name === 'string' ? u.name : null}));
    // Someone who cannot see the company's members can still sign as themselves.
    return listed.length > 0 ? listed : currentUser ? [currentUser] : [];
  }, [allUsers, currentUser]);
  const sign = (signer: SignerUser, date: string) => {
    const row = allUsers.find((u) => u.id === signer.id);
    const position = typeof row?.position === 'string' ? row.position : null;
    const role = typeof row?.role === 'string' ? row.role : signer.id === user?.id ? (user?.role ?? null) : null;
    const who = {name: signer.name ?? '', position, id: signer.id, role};
    if (applyToAll) signAllEmptyFields(who, date);
    else signSingleBlock(BLOCK, who, date);
    setApplyToAll(false);
  };

  return (
    <TechnicalCard id="eic-part-7" title="PART 7: SCHEDULE OF ITEMS INSPECTED" subtitle="Schedule of items inspected during installation verification">
      <Alert>
        <InfoIcon aria-hidden />
        <AlertTitle>Pre-filled for Convenience</AlertTitle>
        <AlertDescription>All items are pre-filled as satisfactory (✓). Uncheck or mark as N/A only where applicable.</AlertDescription>
      </Alert>
      <TechnicalSection title="Inspection Checklist" badge="✓ or N/A">
        {EIC_INSPECTION_ITEMS.map((item) => {
          const value = readPath(items, item.key);
          return <InspectionRow key={item.key} item={item} value={value} disabled={disabled} onToggle={() => void toggle(item.key)} />;
        })}
      </TechnicalSection>
      <TechnicalSection
        title="Schedule of Items Inspected by"
        className="md:grid-cols-3"
        aside={
          <SignAsPicker
            users={signers}
            currentUser={currentUser}
            onSelectUser={sign}
            disabled={disabled}
            isApplyToAllEnabled={applyToAll}
            onApplyToAllChange={setApplyToAll}
          />
        }
      >
        <CertificateInput path={`${BLOCK}.name`} label="Name (capitals)" placeholder="JOHN SMITH" transform={upperCase} />
        <CertificateInput path={`${BLOCK}.signature`} label="Signature" placeholder="Signature" />
        <CertificateDateInput path={`${BLOCK}.date`} label="Date" />
      </TechnicalSection>
    </TechnicalCard>
  );
}
