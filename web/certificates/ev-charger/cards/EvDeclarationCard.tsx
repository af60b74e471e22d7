import {CheckIcon} from 'lucide-react';
import {useMemo, useState, type ReactNode} from 'react';
import {Checkbox} from '../../../ui/checkbox.tsx';
import {cn} from '../../../ui/cn.ts';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {SignAsPicker, type SignerUser} from '../../signing/SignAsPicker.tsx';
import {amendmentYear, signEvDeclaration, withAmendmentYear, type EvSignatureBlock} from '../evChargerKind.ts';
import {EvDateField, EvPartCard, EvSectionHeading, EvTextField, NAVIGABLE, textOf, valueAt, type EvCardProps} from './evFields.tsx';

type Row = Record<string, unknown>;

export interface EvDeclarationCardProps extends EvCardProps {
  /** The provider's users of the company. */
  allUsers: readonly Row[];
  /** The signed-in user. */
  currentUser: {id: string; name?: string | null} | null;
}

const STATEMENT_START =
  'I CERTIFY that the electric vehicle charging equipment installation described in this record has been installed, inspected, tested and commissioned with reasonable skill and care in accordance with BS 7671: 2018, amended to';
const STATEMENT_END =
  '(date), including Section 722, except for any departures recorded below. This supplementary record does not replace the Electrical Installation Certificate or Minor Electrical Installation Works Certificate required by BS 7671.';

const BULK_TEXT: Record<EvSignatureBlock, string> = {
  installer: "Signs this declaration; the supervisor's review is signed only in its own block",
  reviewer: 'Signs only the review: it is never signed with another block',
};

// A name typed by hand is no longer the member who signed: the block stops recording them.
const SIGNER_KEY: Record<EvSignatureBlock, string> = {installer: 'signerUserId', reviewer: 'supervisorSignerUserId'};

function Chip({signed, text}: {signed: boolean; text: string}) {
  return (
    <span
      data-slot="signature-chip"
      className={cn(
        'inline-flex items-center gap-0.5 rounded-full px-2 py-0.5 text-[11px] font-medium',
        signed ? 'bg-emerald-100 text-emerald-900' : 'bg-amber-100 text-amber-900',
      )}
    >
      {signed ? (
        <>
          <CheckIcon className="size-3" aria-hidden /> {text}
        </>
      ) : (
        'Pending'
      )}
    </span>
  );
}

function Block({title, chip, picker, faint, children}: {title: string; chip: ReactNode; picker: ReactNode; faint?: boolean; children: ReactNode}) {
  return (
    <section className="grid gap-3 rounded-lg border p-4" aria-label={title}>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="flex items-center gap-2">
          <EvSectionHeading faint={faint}>{title}</EvSectionHeading>
          {chip}
        </div>
        {picker}
      </div>
      {children}
    </section>
  );
}

/** "Part 5": the certifying statement, the confirmation, departures and the installer's and supervisor's signatures. */
export function EvDeclarationCard({report, updateReport, disabled, allUsers, currentUser}: EvDeclarationCardProps) {
  const [bulk, setBulk] = useState(false);
  const declaration = (report?.part5_declaration ?? {}) as Row;
  const suggestedDate = textOf(valueAt(report?.part2_installation, 'completionDate')) || null;
  const users = useMemo<SignerUser[]>(() => allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})), [allUsers]);
  const me = useMemo<SignerUser | null>(() => (currentUser ? {id: currentUser.id, name: currentUser.name ?? null} : null), [currentUser]);

  const write = (changes: Row) => {
    if (!disabled) void updateReport({part5_declaration: {...declaration, ...changes}});
  };
  const field = (key: string) => ({value: declaration[key], onChange: (text: string) => write({[key]: text}), disabled});
  const nameField = (block: EvSignatureBlock, key: string) => ({
    value: declaration[key],
    onChange: (text: string) => write({[key]: text, ...(textOf(declaration[SIGNER_KEY[block]]) ? {[SIGNER_KEY[block]]: ''} : {})}),
    disabled,
  });
  const sign = (block: EvSignatureBlock) => (user: SignerUser, date: string) => {
    if (disabled) return;
    const row = allUsers.find((u) => u.id === user.id);
    const signer = {id: user.id, name: textOf(user.name) || textOf(row?.name), position: textOf(row?.position)};
    void updateReport({part5_declaration: signEvDeclaration(declaration, block, signer, date, currentUser?.id ?? null)});
  };
  const picker = (block: EvSignatureBlock) => (
    <SignAsPicker
      users={users}
      currentUser={me}
      onSelectUser={sign(block)}
      disabled={disabled}
      isApplyToAllEnabled={bulk}
      onApplyToAllChange={setBulk}
      suggestedDate={suggestedDate}
      bulkDescription={BULK_TEXT[block]}
    />
  );
  const amendment = amendmentYear(declaration.bs7671Amendment);

  return (
    <EvPartCard id="ev-part-5" title="Part 5: Declaration" description="Safety confirmation and signatures" disabled={disabled}>
      <EvSectionHeading>Confirmation of Safety</EvSectionHeading>
      <div className="grid gap-3 rounded-lg bg-muted/60 p-4 text-sm leading-relaxed" data-slot="ev-statement">
        <p>
          {STATEMENT_START}{' '}
          <Label htmlFor="ev-amendment-year" className="sr-only">
            Amended to
          </Label>
          <Input
            id="ev-amendment-year"
            className={cn(NAVIGABLE, 'inline-flex h-7 w-24 align-baseline')}
            placeholder="e.g. 2026"
            value={amendment.year}
            disabled={disabled}
            onChange={(e) => write({bs7671Amendment: withAmendmentYear(declaration.bs7671Amendment, e.target.value)})}
          />{' '}
          {STATEMENT_END}
        </p>
        <div className="flex items-center gap-2">
          <Checkbox
            id="ev-declaration-accepted"
            checked={declaration.declarationAccepted === true}
            disabled={disabled}
            onCheckedChange={(on) => write({declarationAccepted: on === true})}
          />
          <Label htmlFor="ev-declaration-accepted">I certify the above statement is true</Label>
        </div>
      </div>
      <EvTextField id="ev-departures" label="Departures / limitations" rows={3} {...field('departures')} />

      <Block
        title="Contractor / Inspector Declaration"
        chip={<Chip signed={textOf(declaration.installerName) !== ''} text="Signed" />}
        picker={picker('installer')}
      >
        <div className="grid gap-3 md:grid-cols-4">
          <EvTextField id="ev-installer-name" label="Name (Capitals)" placeholder="JOHN SMITH" {...nameField('installer', 'installerName')} />
          <EvTextField
            id="ev-installer-signature"
            label="Signature"
            placeholder="Signature"
            value={declaration.installerSignature}
            onChange={() => undefined}
            readOnly
            disabled={disabled}
            className="font-[cursive] italic"
          />
          <EvTextField id="ev-installer-position" label="Position" placeholder="e.g. Electrician" {...field('installerPosition')} />
          <EvDateField id="ev-installer-date" label="Date" value={declaration.installerDate} onChange={(v) => write({installerDate: v})} disabled={disabled} />
        </div>
      </Block>

      <Block
        title="Reviewed by Qualified Supervisor"
        faint
        chip={<Chip signed={textOf(declaration.reviewerName) !== ''} text="Reviewed" />}
        picker={picker('reviewer')}
      >
        <div className="grid gap-3 md:grid-cols-3">
          <EvTextField id="ev-reviewer-name" label="Name (Capitals)" placeholder="JANE DOE" {...nameField('reviewer', 'reviewerName')} />
          <EvTextField
            id="ev-reviewer-signature"
            label="Signature"
            placeholder="Signature"
            value={declaration.reviewerSignature}
            onChange={() => undefined}
            readOnly
            disabled={disabled}
            className="font-[cursive] italic"
          />
          <EvDateField id="ev-reviewer-date" label="Date" value={declaration.reviewerDate} onChange={(v) => write({reviewerDate: v})} disabled={disabled} />
        </div>
      </Block>
    </EvPartCard>
  );
}
