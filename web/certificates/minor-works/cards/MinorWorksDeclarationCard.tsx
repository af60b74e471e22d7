import {CheckIcon} from 'lucide-react';
import {useId, useMemo, useState, type ReactNode} from 'react';
import {cn} from '../../../ui/cn.ts';
import {Checkbox} from '../../../ui/checkbox.tsx';
import {DatePicker} from '../../../ui/date-picker.tsx';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {SignAsPicker, type SignerUser} from '../../signing/SignAsPicker.tsx';
import type {MinorWorksFormContextValue, MinorWorksReport} from '../minorWorksFormContext.ts';
import {signMinorWorksDeclaration, typeMinorWorksSignerName, type MinorWorksSignatureBlock} from './minorWorksSigning.ts';
import {MwPartCard, NAVIGABLE, SubHeading, TextField, textOf} from './mwCardParts.tsx';

type Row = Record<string, unknown>;

export interface MinorWorksDeclarationCardProps {
  report: MinorWorksReport | null;
  updateReport: MinorWorksFormContextValue['updateReport'];
  isContentLocked: boolean;
  /** The provider's users of the company. */
  allUsers: readonly Row[];
  /** The signed-in user. */
  currentUser: {id: string; name?: string | null} | null;
  isAm4: boolean;
}

const STATEMENT_START =
  'I CERTIFY that the work covered by this certificate does not impair the safety of the existing installation and that the work has been designed, constructed, inspected and tested in accordance with BS 7671: 2018, amended to';
const STATEMENT_AM4 =
  'and that to the best of my knowledge and belief, at the time of my inspection, complied with BS 7671: 2018 (as amended) except as detailed in PART 2 of this certificate.';
const STATEMENT_AM3 =
  '(date) and that to the best of my knowledge and belief, at the time of my inspection, complied with BS 7671: 2018+A3:2024 except as detailed in PART 2 of this certificate. In addition, I further certify that the electrical installation work covered by this Certificate complies with the relevant parts of the Building (Scotland) Regulations 2004.';

const BULK_TEXT: Record<MinorWorksSignatureBlock, string> = {
  inspector: "Signs this declaration; the supervisor's review is signed only in its own block",
  reviewer: 'Signs only the review: it is never signed with another block',
};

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

function Block({title, chip, picker, children}: {title: string; chip: ReactNode; picker: ReactNode; children: ReactNode}) {
  return (
    <section className="grid gap-3 rounded-lg border p-4" aria-label={title}>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h3 className="flex items-center gap-2 font-semibold">
          {title}
          {chip}
        </h3>
        {picker}
      </div>
      {children}
    </section>
  );
}

/** "Part 5": the certifying statement, the confirmation and the inspector's and supervisor's signatures. */
export function MinorWorksDeclarationCard({report, updateReport, isContentLocked, allUsers, currentUser, isAm4}: MinorWorksDeclarationCardProps) {
  const [bulk, setBulk] = useState(false);
  const amendmentId = useId();
  const confirmId = useId();
  const inspectorDateId = useId();
  const reviewerDateId = useId();
  const declaration = (report?.part3_declaration ?? {}) as Row;
  const disabled = isContentLocked;
  const users = useMemo<SignerUser[]>(() => allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})), [allUsers]);
  const me = useMemo<SignerUser | null>(() => (currentUser ? {id: currentUser.id, name: currentUser.name ?? null} : null), [currentUser]);

  const write = (changes: Row) => {
    if (!disabled) updateReport({part3_declaration: {...declaration, ...changes}});
  };
  const field = (key: string) => ({value: declaration[key], onChange: (text: string) => write({[key]: text}), disabled});
  const nameField = (block: MinorWorksSignatureBlock, key: string) => ({
    value: declaration[key],
    onChange: (text: string) => write(typeMinorWorksSignerName(declaration, block, key, text)),
    disabled,
  });
  const sign = (block: MinorWorksSignatureBlock) => (user: SignerUser, date: string) => {
    if (disabled) return;
    const row = allUsers.find((u) => u.id === user.id);
    const signer = {id: user.id, name: textOf(user.name) || textOf(row?.name), position: textOf(row?.position)};
    const signed = signMinorWorksDeclaration(declaration, block, signer, date, currentUser?.id ?? null);
    updateReport({part3_declaration: signed});
  };
  const picker = (block: MinorWorksSignatureBlock) => (
    <SignAsPicker
      users={users}
      currentUser={me}
      onSelectUser={sign(block)}
      disabled={disabled}
      isApplyToAllEnabled={bulk}
      onApplyToAllChange={setBulk}
      bulkDescription={BULK_TEXT[block]}
    />
  );
  const inspectorSigned = textOf(declaration.inspectorName) !== '';
  const reviewerSigned = textOf(declaration.reviewerName) !== '';

  return (
    <MwPartCard id="mw-part-5" title="Part 5: Declaration" description="Safety confirmation and signatures" isContentLocked={isContentLocked}>
      <SubHeading>Confirmation of Safety</SubHeading>
      <div className="grid gap-3 rounded-lg bg-muted/60 p-4 text-sm leading-relaxed" data-slot="mw-statement">
        <p>
          {STATEMENT_START}{' '}
          <Label htmlFor={amendmentId} className="sr-only">
            Amended to
          </Label>
          <Input
            id={amendmentId}
            className={cn(NAVIGABLE, 'inline-flex h-7 w-24 align-baseline')}
            placeholder="e.g. 2022"
            value={textOf(declaration.bs7671AmendmentDate)}
            disabled={disabled}
            onChange={(e) => write({bs7671AmendmentDate: e.target.value})}
          />{' '}
          {isAm4 ? STATEMENT_AM4 : STATEMENT_AM3}
        </p>
        <div className="flex items-center gap-2">
          <Checkbox
            id={confirmId}
            checked={declaration.confirmationOfSafety === true}
            disabled={disabled}
            onCheckedChange={(on) => write({confirmationOfSafety: on === true})}
          />
          <Label htmlFor={confirmId}>I certify the above statement is true</Label>
        </div>
      </div>

      <Block title="Contractor / Inspector Declaration" chip={<Chip signed={inspectorSigned} text="Signed" />} picker={picker('inspector')}>
        <div className="grid gap-3 md:grid-cols-4">
          <TextField label="Name (Capitals)" placeholder="JOHN SMITH" {...nameField('inspector', 'inspectorName')} />
          <TextField
            label="Signature"
            placeholder="Signature"
            value={declaration.inspectorSignature}
            onChange={() => undefined}
            readOnly
            disabled={disabled}
            className="font-[cursive] italic"
          />
          <TextField label="Position" placeholder="e.g. Electrician" {...field('inspectorPosition')} />
          <div className="grid content-start gap-1.5">
            <Label htmlFor={inspectorDateId}>Date</Label>
            <DatePicker
              id={inspectorDateId}
              inputClassName={NAVIGABLE}
              value={textOf(declaration.inspectorDate)}
              onChange={(v) => write({inspectorDate: v})}
              disabled={disabled}
            />
          </div>
        </div>
      </Block>

      <Block title="Reviewed by Qualified Supervisor" chip={<Chip signed={reviewerSigned} text="Reviewed" />} picker={picker('reviewer')}>
        <div className="grid gap-3 md:grid-cols-3">
          <TextField label="Name (Capitals)" placeholder="JANE DOE" {...nameField('reviewer', 'reviewerName')} />
          <TextField
            label="Signature"
            value={declaration.reviewerSignature}
            onChange={() => undefined}
            readOnly
            disabled={disabled}
            className="font-[cursive] italic"
          />
          <div className="grid content-start gap-1.5">
            <Label htmlFor={reviewerDateId}>Date</Label>
            <DatePicker
              id={reviewerDateId}
              inputClassName={NAVIGABLE}
              value={textOf(declaration.reviewerDate)}
              onChange={(v) => write({reviewerDate: v})}
              disabled={disabled}
            />
          </div>
        </div>
      </Block>
    </MwPartCard>
  );
}
