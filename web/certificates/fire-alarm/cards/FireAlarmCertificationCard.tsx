import {CheckIcon} from 'lucide-react';
import {useId, useMemo, useState} from 'react';
import {cn} from '../../../ui/cn.ts';
import {DatePicker} from '../../../ui/date-picker.tsx';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {MwPartCard, NAVIGABLE, SubHeading, TextField, textOf} from '../../minor-works/cards/mwCardParts.tsx';
import {SignAsPicker, type SignerUser} from '../../signing/SignAsPicker.tsx';
import {TickGrid, usePartWriter, type FireAlarmCardProps} from './faCardParts.tsx';
import {signFireAlarmCertification, type FireAlarmSignatory} from './fireAlarmRules.ts';

type Row = Record<string, unknown>;

export interface FireAlarmCertificationCardProps extends FireAlarmCardProps {
  /** The provider's users of the company. */
  allUsers: readonly Row[];
  /** The signed-in user. */
  currentUser: {id: string; name?: string | null} | null;
}

const RESPONSIBILITY = [
  ['responsibleForDesign', 'Design'],
  ['responsibleForInstallation', 'Installation'],
  ['responsibleForCommissioning', 'Commissioning'],
] as const;

const LEAD = 'I/We, being the person(s) responsible (as indicated by my/our signature(s)), for the:';
const CERTIFY =
  'of the fire alarm system, particulars of which are set out in PART 2, CERTIFY that the said work for which I/we have been responsible complies to the best of my/our knowledge and belief and the recommendations of';
const CERTIFY_END = '(date) for the system described in this certificate, except for the variations, if any, stated below.';
const GRADE_NOTE =
  'In the case of Grade C and D systems, the entire system has been tested for satisfactory operation in accordance with the recommendations of Clause 23.3n) of BS 5839-6.';
const LIABILITY =
  'This certificate may be required by an authority responsible for enforcement of fire safety legislation, such as the building control authority or housing authority. The recipient of this certificate might rely on the certificate as evidence of compliance with legislation. Liability could arise on the part of any organisation or person that issues a certificate without due care in ensuring its validity.';

interface BlockSpec {
  key: FireAlarmSignatory;
  title: string;
  empty: string;
  filled: string;
  namePlaceholder: string;
  positionPlaceholder: string;
  bulk: string;
}

const BLOCKS: readonly BlockSpec[] = [
  {
    key: 'signatory1',
    title: 'Signatory 1',
    empty: 'Pending',
    filled: 'Signed',
    namePlaceholder: 'JOHN SMITH',
    positionPlaceholder: 'e.g. QS',
    bulk: "Signs this block; the supervisor's review is signed only in its own block",
  },
  {
    key: 'signatory2',
    title: 'Signatory 2',
    empty: 'Optional',
    filled: 'Signed',
    namePlaceholder: 'N/A',
    positionPlaceholder: 'e.g. N/A',
    bulk: "Signs this block and Signatory 1; the supervisor's review is signed only in its own block",
  },
  {
    key: 'supervisor',
    title: 'Reviewed by Qualified Supervisor',
    empty: 'Pending',
    filled: 'Reviewed',
    namePlaceholder: 'JANE DOE',
    positionPlaceholder: 'e.g. QS',
    bulk: 'Signs only the review: it is never signed with another block',
  },
];

function Badge({signed, text}: {signed: boolean; text: string}) {
  return (
    <span
      data-slot="signature-chip"
      className={cn(
        'inline-flex items-center gap-0.5 rounded-full px-2 py-0.5 text-[11px] font-medium',
        signed ? 'bg-emerald-100 text-emerald-900' : 'bg-amber-100 text-amber-900',
      )}
    >
      {signed ? <CheckIcon className="size-3" aria-hidden /> : null}
      {text}
    </span>
  );
}

/** "Part 6": responsibility, the certifying statement, variations and the three signature blocks. */
export function FireAlarmCertificationCard(props: FireAlarmCertificationCardProps) {
  const {allUsers, currentUser, updateReport} = props;
  const {current, write} = usePartWriter(props, 'part6_certification');
  const disabled = props.isContentLocked;
  const [bulk, setBulk] = useState(false);
  const amendmentId = useId();
  const dateIds = {signatory1: useId(), signatory2: useId(), supervisor: useId()};
  const users = useMemo<SignerUser[]>(() => allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})), [allUsers]);
  const me = useMemo<SignerUser | null>(() => (currentUser ? {id: currentUser.id, name: currentUser.name ?? null} : null), [currentUser]);

  const sign = (block: FireAlarmSignatory) => (user: SignerUser, date: string) => {
    if (disabled) return;
    const row = allUsers.find((u) => u.id === user.id);
    const name = textOf(user.name) || textOf(row?.name);
    const signed = signFireAlarmCertification(current, block, {id: user.id, name, position: textOf(row?.position)}, date, bulk, currentUser?.id ?? null);
    void updateReport({part6_certification: signed});
  };
  const field = (key: string) => ({value: current[key], onChange: (text: string) => write({[key]: text}), disabled});
  // A name or signature typed over a signed block no longer is that member's signing: their image must not print beside it.
  const signerField = (block: FireAlarmSignatory, key: string) => ({
    ...field(key),
    onChange: (text: string) => write({[key]: text, ...(textOf(current[`${block}SignerUserId`]) ? {[`${block}SignerUserId`]: ''} : {})}),
  });

  return (
    <MwPartCard
      id="part-6"
      title="Part 6: Certification of Design, Installation and Commissioning"
      description="Tick bracket(s) to indicate the area of responsibility"
      isContentLocked={disabled}
    >
      <SubHeading>Area of Responsibility</SubHeading>
      <div className="grid gap-3 rounded-lg bg-muted/60 p-4 text-sm leading-relaxed">
        <p>{LEAD}</p>
        <TickGrid items={RESPONSIBILITY} values={current} disabled={disabled} columns={1} onChange={(key, on) => write({[key]: on})} />
        <p>
          {CERTIFY} <em>BS 5839-6</em>, amended to{' '}
          <Label htmlFor={amendmentId} className="sr-only">
            Amended to
          </Label>
          <Input
            id={amendmentId}
            className={cn(NAVIGABLE, 'inline-flex h-7 w-28 align-baseline')}
            placeholder="N/A"
            value={textOf(current.bs5839AmendmentDate)}
            disabled={disabled}
            onChange={(e) => write({bs5839AmendmentDate: e.target.value})}
          />{' '}
          {CERTIFY_END}
        </p>
      </div>

      <SubHeading>Variations (if any)</SubHeading>
      <TextField label="Variations" rows={2} placeholder="NONE" {...field('variations')} />
      <TextField label="See additional page No." placeholder="N/A" containerClassName="max-w-xs" {...field('variationsAdditionalPageNo')} />

      <p className="rounded-lg border border-amber-200 bg-amber-50 p-3 text-sm">{GRADE_NOTE}</p>

      {BLOCKS.map((b) => {
        const signed = textOf(current[`${b.key}Name`]) !== '';
        return (
          <section key={b.key} className="grid gap-3 rounded-lg border p-4" aria-label={b.title}>
            <div className="flex flex-wrap items-center justify-between gap-2">
              <h3 className="flex items-center gap-2 font-semibold">
                {b.title}
                <Badge signed={signed} text={signed ? b.filled : b.empty} />
              </h3>
              <SignAsPicker
                users={users}
                currentUser={me}
                onSelectUser={sign(b.key)}
                disabled={disabled}
                isApplyToAllEnabled={bulk}
                onApplyToAllChange={setBulk}
                bulkDescription={b.bulk}
              />
            </div>
            <div className="grid gap-3 md:grid-cols-4">
              <TextField label="Name (Capitals)" placeholder={b.namePlaceholder} {...signerField(b.key, `${b.key}Name`)} />
              <TextField label="Signature" placeholder="Signature" className="font-[cursive] italic" {...signerField(b.key, `${b.key}Signature`)} />
              <TextField label="Position" placeholder={b.positionPlaceholder} {...field(`${b.key}Position`)} />
              <div className="grid content-start gap-1.5">
                <Label htmlFor={dateIds[b.key]}>Date</Label>
                <DatePicker
                  id={dateIds[b.key]}
                  inputClassName={NAVIGABLE}
                  value={textOf(current[`${b.key}Date`])}
                  onChange={(v) => write({[`${b.key}Date`]: v})}
                  disabled={disabled}
                />
              </div>
            </div>
          </section>
        );
      })}

      <p className="text-xs text-muted-foreground">{LIABILITY}</p>
    </MwPartCard>
  );
}
