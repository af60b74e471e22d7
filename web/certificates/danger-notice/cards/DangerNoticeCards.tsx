import {AlertTriangleIcon, CheckIcon} from 'lucide-react';
import {useId, useMemo, useState} from 'react';
import {Checkbox} from '../../../ui/checkbox.tsx';
import {Label} from '../../../ui/label.tsx';
import {SignAsPicker, type SignerUser} from '../../signing/SignAsPicker.tsx';
import {DANGER_NOTICE_RISKS, signDangerNoticeIssuer, type DangerNoticeRisk} from '../dangerNoticeKind.ts';
import {DN_PART2_STATEMENT, DN_RECEIPT_STATEMENT} from '../dangerNoticePageRules.ts';
import {DnPartCard, LabelledDate, LabelledTextArea, LabelledTextField, textOf, usePart, type DangerNoticeCardProps} from './dangerNoticeCardParts.tsx';

type Row = Record<string, unknown>;

const RISK_KEYS = Object.keys(DANGER_NOTICE_RISKS) as DangerNoticeRisk[];

function RiskTile({risk, checked, disabled, onChange}: {risk: DangerNoticeRisk; checked: boolean; disabled: boolean; onChange(on: boolean): void}) {
  const id = `dn-risk-${risk}`;
  return (
    <div className="flex items-center gap-2 rounded-md border border-red-200 px-3 py-2 dark:border-red-900">
      <Checkbox id={id} checked={checked} disabled={disabled} onCheckedChange={(on) => onChange(on === true)} />
      <Label htmlFor={id}>{DANGER_NOTICE_RISKS[risk]}</Label>
    </div>
  );
}

/** Part 2: what was found and which risks it presents. */
export function DangerNoticeConditionCard(props: DangerNoticeCardProps) {
  const {current, write} = usePart(props.report, 'part2_danger', props);
  const risks = (current.risks && typeof current.risks === 'object' ? current.risks : {}) as Row;
  const disabled = props.isContentLocked;
  return (
    <DnPartCard
      id="part-2"
      danger
      icon={<AlertTriangleIcon className="size-5" aria-hidden />}
      title="Part 2: Details of the dangerous condition"
      description="Record exactly what was found and identify every applicable risk."
      isContentLocked={disabled}
    >
      <p className="rounded-md bg-red-50 p-3 text-sm text-red-900 dark:bg-red-950 dark:text-red-100">{DN_PART2_STATEMENT}</p>
      <LabelledTextArea
        label="Description of the dangerous condition"
        rows={6}
        placeholder="Describe the location, equipment, exposed parts, damage, isolation state and any other relevant evidence."
        value={current.dangerousCondition}
        disabled={disabled}
        onChange={(text) => write({dangerousCondition: text})}
      />
      <div role="group" aria-labelledby="dn-risks-title" className="grid gap-2">
        <p id="dn-risks-title" className="text-sm font-medium">
          Risk arising from the condition
        </p>
        <div className="grid gap-2 sm:grid-cols-2">
          {RISK_KEYS.map((risk) => (
            <RiskTile key={risk} risk={risk} checked={risks[risk] === true} disabled={disabled} onChange={(on) => write({risks: {...risks, [risk]: on}})} />
          ))}
        </div>
      </div>
    </DnPartCard>
  );
}

/** Part 3: what was done at once. */
export function DangerNoticeImmediateActionCard(props: DangerNoticeCardProps) {
  const {current, write} = usePart(props.report, 'part3_immediate_action', props);
  const disabled = props.isContentLocked;
  return (
    <DnPartCard id="part-3" title="Part 3: Immediate action taken" isContentLocked={disabled}>
      <LabelledTextArea
        label="Action taken to remove or reduce the danger"
        rows={4}
        placeholder="For example: isolated circuit, locked off supply, removed equipment from service, or restricted access."
        value={current.actionTaken}
        disabled={disabled}
        onChange={(text) => write({actionTaken: text})}
      />
      <div className="grid gap-3 sm:grid-cols-2">
        <LabelledDate label="Date" value={current.actionDate} disabled={disabled} onChange={(date) => write({actionDate: date})} />
        <LabelledTextField label="Time" type="time" value={current.actionTime} disabled={disabled} onChange={(time) => write({actionTime: time})} />
      </div>
    </DnPartCard>
  );
}

/** Part 4: the urgent work still needed. */
export function DangerNoticeUrgentActionCard(props: DangerNoticeCardProps) {
  const {current, write} = usePart(props.report, 'part4_urgent_action', props);
  return (
    <DnPartCard id="part-4" title="Part 4: Further urgent action recommended" isContentLocked={props.isContentLocked}>
      <LabelledTextArea
        label="Work required to make the installation or equipment safe"
        rows={5}
        placeholder="State the repair, replacement, investigation or other urgent work required."
        value={current.recommendedAction}
        disabled={props.isContentLocked}
        onChange={(text) => write({recommendedAction: text})}
      />
    </DnPartCard>
  );
}

export interface DangerNoticeReceiptCardProps extends DangerNoticeCardProps {
  allUsers: readonly Row[];
  currentUser: {id: string; name?: string | null} | null;
}

/** Part 5: the recipient's acknowledgement and the competent person's issue, signed apart. */
export function DangerNoticeReceiptCard(props: DangerNoticeReceiptCardProps) {
  const {current, write} = usePart(props.report, 'part5_receipt', props);
  const disabled = props.isContentLocked;
  const [bulk, setBulk] = useState(false);
  const headingId = useId();
  const users = useMemo<SignerUser[]>(
    () => props.allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})),
    [props.allUsers],
  );
  const me = props.currentUser ? {id: props.currentUser.id, name: props.currentUser.name ?? null} : null;
  const sign = (user: SignerUser, date: string) => {
    if (disabled) return;
    const row = props.allUsers.find((u) => u.id === user.id);
    const name = textOf(user.name) || textOf(row?.name);
    void props.updateReport({part5_receipt: signDangerNoticeIssuer(current, {id: user.id, name, position: textOf(row?.position)}, date, me?.id)});
  };
  const field = (key: string) => ({value: current[key], disabled, onChange: (text: string) => write({[key]: text})});

  return (
    <DnPartCard
      id="part-5"
      title="Part 5: Receipt and issue"
      description="The recipient acknowledges receipt; the issuing competent person signs the notice separately."
      isContentLocked={disabled}
    >
      <section className="grid gap-3 rounded-lg border p-4" aria-label="Received by the responsible person">
        <h3 className="font-semibold">Received by the responsible person</h3>
        <p className="text-sm text-muted-foreground">{DN_RECEIPT_STATEMENT}</p>
        <div className="grid gap-3 md:grid-cols-3">
          <LabelledTextField label="Print name" {...field('recipientName')} />
          <LabelledTextField label="Position" {...field('recipientPosition')} />
          <LabelledTextField label="Signature" italic {...field('recipientSignature')} />
          <LabelledDate label="Date" value={current.recipientDate} disabled={disabled} onChange={(date) => write({recipientDate: date})} />
          <LabelledTextField label="Time" type="time" {...field('recipientTime')} />
        </div>
      </section>
      <section className="grid gap-3 rounded-lg border p-4" aria-labelledby={headingId}>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <div>
            <h3 id={headingId} className="font-semibold">
              Issued by the competent person
            </h3>
            {textOf(current.issuerName) ? (
              <p className="flex items-center text-sm text-emerald-700" data-slot="issuer-signed">
                <CheckIcon className="size-4" aria-hidden /> Signed
              </p>
            ) : null}
          </div>
          <SignAsPicker users={users} currentUser={me} onSelectUser={sign} disabled={disabled} isApplyToAllEnabled={bulk} onApplyToAllChange={setBulk} />
        </div>
        <div className="grid gap-3 md:grid-cols-4">
          <LabelledTextField label="Print name" {...field('issuerName')} />
          <LabelledTextField label="Position" {...field('issuerPosition')} />
          <LabelledTextField label="Signature" italic readOnly disabled value={current.issuerSignature} onChange={() => undefined} />
          <LabelledDate label="Date" value={current.issuerDate} disabled={disabled} onChange={(date) => write({issuerDate: date})} />
        </div>
      </section>
    </DnPartCard>
  );
}
