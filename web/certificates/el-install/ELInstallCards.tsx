import {CheckIcon, PlusIcon, Trash2Icon} from 'lucide-react';
import {useId, useMemo, useState, type ReactNode} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {cn} from '../../ui/cn.ts';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {MwPartCard as PartCard, NAVIGABLE, TextField, textOf} from '../minor-works/cards/mwCardParts.tsx';
import {SignAsPicker, type SignerUser} from '../signing/SignAsPicker.tsx';
import type {ELInstallFormContextValue, ELInstallFormPart, ELInstallReport} from './elInstallFormContext.ts';
import {DESCRIPTION_SUBTITLE, DESCRIPTION_TITLE} from './elInstallPageRules.ts';
import {
  answerChecklistItem,
  blocksToSign,
  CHECKLIST_OUTCOMES,
  checklistLabel,
  checklistOutcome,
  CHECKLISTS,
  NO_ANSWER,
  signElInstall,
  SIGNATORIES,
  type ChecklistMember,
  type SignatoriesMember,
} from './elInstallRules.ts';

type Row = Record<string, unknown>;

export interface ELInstallCardProps {
  report: ELInstallReport | null;
  updateReport: ELInstallFormContextValue['updateReport'];
  /** The cards take no input until a client and an address exist, nor while the record is locked or read-only. */
  isContentLocked: boolean;
}

const partOf = (report: ELInstallReport | null, key: ELInstallFormPart): Row => {
  const value = report?.[key];
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {};
};

/** A card writes its whole part: the stored object with the changed members. */
function usePart({report, updateReport, isContentLocked}: ELInstallCardProps, key: ELInstallFormPart) {
  const stored = partOf(report, key);
  const write = (changes: Row) => {
    if (!isContentLocked) void updateReport({[key]: {...stored, ...changes}});
  };
  const field = (name: string) => ({value: stored[name], onChange: (text: string) => write({[name]: text}), disabled: isContentLocked});
  return {stored, write, field};
}

const cardId = (key: string) => key.replace('_', '-');

function Tick({label, checked, onChange, disabled}: {label: string; checked: boolean; onChange(on: boolean): void; disabled: boolean}) {
  const id = useId();
  return (
    <div className="flex items-center gap-2">
      <Checkbox id={id} checked={checked} disabled={disabled} onCheckedChange={(on) => onChange(on === true)} />
      <Label htmlFor={id} className="font-normal">
        {label}
      </Label>
    </div>
  );
}

const INSTALLATION_TYPES: ReadonlyArray<[string, string]> = [
  ['new', 'New'],
  ['addition', 'An addition'],
  ['alteration', 'An alteration'],
];

export function ELInstallDescriptionCard(props: ELInstallCardProps & {formKey: ELInstallFormPart}) {
  const {stored, write, field} = usePart(props, props.formKey);
  const types = stored.installationType && typeof stored.installationType === 'object' ? (stored.installationType as Row) : {};
  return (
    <PartCard id={cardId(props.formKey)} title={DESCRIPTION_TITLE} description={DESCRIPTION_SUBTITLE} isContentLocked={props.isContentLocked}>
      <TextField
        label="Description and extent of the installation"
        rows={3}
        placeholder="Describe the emergency lighting installation..."
        {...field('description')}
      />
      <div className="flex flex-wrap items-center gap-4" role="group" aria-label="The installation is —">
        <span className="text-sm font-medium">The installation is —</span>
        {INSTALLATION_TYPES.map(([key, label]) => (
          <Tick
            key={key}
            label={label}
            checked={types[key] === true}
            onChange={(on) => write({installationType: {...types, [key]: on}})}
            disabled={props.isContentLocked}
          />
        ))}
      </div>
      <TextField label="See additional page No." placeholder="N/A" {...field('additionalPageNo')} />
    </PartCard>
  );
}

export function ELInstallVariationsCard(props: ELInstallCardProps & {formKey: ELInstallFormPart; title: string}) {
  const {field} = usePart(props, props.formKey);
  return (
    <PartCard id={cardId(props.formKey)} title={props.title} description="" isContentLocked={props.isContentLocked}>
      <div className="grid gap-3 md:grid-cols-[12rem_1fr]">
        <TextField label="Clause No." placeholder="e.g. 6.3" {...field('clauseNo')} />
        <TextField label="Details of the variation" rows={2} placeholder="N/A" {...field('variationDetails')} />
      </div>
      <TextField label="See additional page No." placeholder="N/A" {...field('additionalPageNo')} />
    </PartCard>
  );
}

const EMPTY_DOCUMENT = {description: '', refNo: ''};

export function ELInstallReferenceDocumentsCard(props: ELInstallCardProps) {
  const {stored, write, field} = usePart(props, 'form1_part5');
  const disabled = props.isContentLocked;
  // Without stored documents one empty row shows; it is stored with its first edit.
  const documents = (Array.isArray(stored.documents) && stored.documents.length ? stored.documents : [EMPTY_DOCUMENT]) as Row[];
  const setDocuments = (next: Row[]) => write({documents: next});
  const edit = (index: number, name: string) => (text: string) => setDocuments(documents.map((d, i) => (i === index ? {...d, [name]: text} : d)));
  return (
    <PartCard id="form1-part5" title="Part 5: Related Reference Documents" description="" isContentLocked={disabled}>
      {documents.map((doc, index) => (
        <div key={index} className="grid items-end gap-3 md:grid-cols-[1fr_12rem_auto]" data-slot="reference-document">
          <TextField
            label="Document Description"
            placeholder="e.g. EICR, Fire Risk Assessment..."
            value={doc.description}
            onChange={edit(index, 'description')}
            disabled={disabled}
          />
          <TextField label="Ref No." placeholder="N/A" value={doc.refNo} onChange={edit(index, 'refNo')} disabled={disabled} />
          {documents.length > 1 ? (
            <Button
              type="button"
              variant="ghost"
              size="icon"
              aria-label={`Delete document ${index + 1}`}
              disabled={disabled}
              onClick={() => setDocuments(documents.filter((_, i) => i !== index))}
            >
              <Trash2Icon className="size-4" />
            </Button>
          ) : null}
        </div>
      ))}
      <div>
        <Button type="button" variant="outline" size="sm" disabled={disabled} onClick={() => setDocuments([...documents, {...EMPTY_DOCUMENT}])}>
          <PlusIcon className="size-4" />
          Add Document
        </Button>
      </div>
      <TextField label="See additional page No." placeholder="N/A" {...field('additionalPageNo')} />
    </PartCard>
  );
}

const INSTRUMENTS: ReadonlyArray<[string, string]> = [
  ['lightMeter1', 'Light Meter'],
  ['lightMeter2', 'Light Meter (2)'],
  ['other1', 'Other (if any)'],
  ['other2', 'Other (2)'],
];

export function ELInstallInstrumentsCard(props: ELInstallCardProps) {
  const {stored, write} = usePart(props, 'form4_part4');
  const disabled = props.isContentLocked;
  return (
    <PartCard
      id="form4-part4"
      title="Part 4: Test Instruments Used"
      description="Where verification requirement V8 is carried out by measurement, details of instruments MUST be recorded"
      isContentLocked={disabled}
    >
      <div className="grid gap-4 md:grid-cols-2">
        {INSTRUMENTS.map(([key, label]) => {
          const instrument = stored[key] && typeof stored[key] === 'object' ? (stored[key] as Row) : {};
          const edit = (name: string) => (text: string) => write({[key]: {...instrument, [name]: text}});
          return (
            <fieldset key={key} className="grid gap-3 rounded-lg border p-3" aria-label={label}>
              <legend className="px-1 text-sm font-semibold">{label}</legend>
              <TextField label="Model" placeholder="Model" value={instrument.model} onChange={edit('model')} disabled={disabled} />
              <TextField label="Serial No." placeholder="Serial No." value={instrument.serialNo} onChange={edit('serialNo')} disabled={disabled} />
            </fieldset>
          );
        })}
      </div>
    </PartCard>
  );
}

export function ELInstallChecklistCard(props: ELInstallCardProps & {member: ChecklistMember}) {
  const checklist = CHECKLISTS[props.member];
  const stored = partOf(props.report, checklist.part);
  const disabled = props.isContentLocked;
  const answer = (index: number) => (choice: string) => {
    if (!disabled) void props.updateReport({[checklist.part]: answerChecklistItem(stored, checklist.items[index]!, choice)});
  };
  return (
    <PartCard id={cardId(checklist.part)} title={checklist.title} description={checklist.legend} isContentLocked={disabled}>
      <table className="w-full text-sm">
        <thead>
          <tr className="border-b text-left text-muted-foreground">
            <th className="w-24 py-2 pr-2 font-medium">Clause No.</th>
            <th className="py-2 pr-2 font-medium">Items assessed for compliance</th>
            <th className="w-32 py-2 font-medium">Declared outcome</th>
          </tr>
        </thead>
        <tbody>
          {checklist.items.map((entry, index) => {
            const label = checklistLabel(entry);
            const outcome = checklistOutcome(stored, entry.id);
            return (
              <tr key={entry.id} className={cn('border-b align-top', label.subItem && 'bg-muted/40')} data-item-id={entry.id}>
                <td className="py-2 pr-2 text-muted-foreground">{entry.clauseNo}</td>
                <td className={cn('py-2 pr-2', label.subItem && 'pl-6')}>{label.text}</td>
                <td className="py-1.5">
                  <Select value={outcome || NO_ANSWER} onValueChange={answer(index)} disabled={disabled}>
                    <SelectTrigger className={NAVIGABLE} aria-label={`Outcome of ${entry.id}`}>
                      <SelectValue />
                    </SelectTrigger>
                    <SelectContent>
                      {[NO_ANSWER, ...CHECKLIST_OUTCOMES].map((choice) => (
                        <SelectItem key={choice} value={choice}>
                          {choice}
                        </SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </PartCard>
  );
}

const Std = ({children}: {children: ReactNode}) => <em>{children}</em>;
const STANDARDS = (
  <>
    <Std>BS 5266-1:2025</Std>, <Std>BS EN 1838:2024</Std> and <Std>BS EN 50172:2024</Std>
  </>
);

function formDeclaration(form: string, word: string, rest: string) {
  return (
    <>
      I/we* hereby declare that the emergency lighting system installation, as described in PART 2 of {form}, has been <strong>{word}</strong>
      {rest}
      {STANDARDS}.
    </>
  );
}

const SIGNATORY_CARDS: Readonly<Record<SignatoriesMember, {title: string; subtitle: string; paragraph: ReactNode; placeholders: boolean}>> = {
  declaration: {
    title: 'Part 3: Declaration of Conformity',
    subtitle: 'Signatures confirming conformity with BS 5266-1:2025, BS EN 1838:2024 and BS EN 50172:2024',
    paragraph: (
      <>
        In consequence of acceptance of the appended declarations on <strong>Forms 2, 3 and 4</strong>, I/we* hereby declare that the emergency lighting system
        installation, as described in PART 2, conforms to the appropriate recommendations and requirements given in {STANDARDS}, except for any variations
        listed in PART 4.
      </>
    ),
    placeholders: true,
  },
  design: {
    title: 'Part 5: Design',
    subtitle: 'Declaration that the installation has been DESIGNED in conformity with BS 5266-1:2025',
    paragraph: formDeclaration(
      'Form 2',
      'DESIGNED',
      ' by me/us* and, to the best of my/our* knowledge and belief, the design conforms to the relevant recommendations and requirements given in ',
    ),
    placeholders: false,
  },
  installation: {
    title: 'Part 5: Installation',
    subtitle: 'Declaration that the installation has been INSTALLED in conformity with BS 5266-1:2025',
    paragraph: formDeclaration(
      'Form 3',
      'INSTALLED',
      ' by me/us* and, to the best of my/our* knowledge and belief, the construction conforms to the relevant recommendations and requirements given in ',
    ),
    placeholders: false,
  },
  verification: {
    title: 'Part 6: Verification',
    subtitle: 'Declaration that the installation has been VERIFIED in conformity with BS 5266-1:2025',
    paragraph: formDeclaration(
      'Form 4',
      'VERIFIED',
      ' by me/us* and, to the best of my/our* knowledge and belief, the installation conforms to the relevant recommendations and requirements given in ',
    ),
    placeholders: false,
  },
};

export function ELInstallSignatoriesCard(props: ELInstallCardProps & {member: SignatoriesMember; allUsers: readonly Row[]}) {
  const {part: key, blocks} = SIGNATORIES[props.member];
  const card = SIGNATORY_CARDS[props.member];
  const {stored} = usePart(props, key);
  const {user} = useAuth();
  const [bulk, setBulk] = useState(false);
  const disabled = props.isContentLocked;
  const users = useMemo<SignerUser[]>(
    () => props.allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})),
    [props.allUsers],
  );
  const me = user ? {id: user.id, name: user.name ?? null} : null;
  const blockOf = (name: string): Row => (stored[name] && typeof stored[name] === 'object' ? (stored[name] as Row) : {});
  const writeBlock = (name: string, changes: Row) => {
    if (!disabled) void props.updateReport({[key]: {...stored, [name]: {...blockOf(name), ...changes}}});
  };
  const sign = (name: string) => (picked: SignerUser, date: string) => {
    if (disabled) return;
    const row = props.allUsers.find((u) => u.id === picked.id);
    const signer = {id: picked.id, name: textOf(picked.name) || textOf(row?.name), position: textOf(row?.position)};
    void props.updateReport({[key]: signElInstall(stored, blocksToSign(props.member, name, bulk), signer, date, user?.id ?? null)});
  };
  return (
    <PartCard id={cardId(key)} title={card.title} description={card.subtitle} isContentLocked={disabled}>
      <p className="text-sm leading-relaxed" data-slot="declaration">
        {card.paragraph}
      </p>
      {blocks.map(({key: name, label, review}) => {
        const block = blockOf(name);
        const signed = textOf(block.name) !== '';
        return (
          <section key={name} className="grid gap-3 rounded-lg border p-4" aria-label={label}>
            <div className="flex flex-wrap items-center justify-between gap-2">
              <h3 className="flex items-center gap-2 font-semibold">
                {label}
                <span
                  data-slot="signature-chip"
                  className={cn(
                    'inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-medium',
                    signed ? 'bg-emerald-100 text-emerald-900' : 'bg-amber-100 text-amber-900',
                  )}
                >
                  {signed ? <CheckIcon className="size-3" aria-hidden /> : null}
                  {signed ? 'Signed' : 'Pending'}
                </span>
              </h3>
              <SignAsPicker
                users={users}
                currentUser={me}
                onSelectUser={sign(name)}
                disabled={disabled}
                isApplyToAllEnabled={bulk}
                onApplyToAllChange={setBulk}
                {...(review ? {bulkDescription: 'A review is signed in its own block only'} : {})}
              />
            </div>
            <div className="grid gap-3 md:grid-cols-4">
              <TextField
                label="Name (Capitals)"
                placeholder={card.placeholders ? 'JOHN SMITH' : undefined}
                value={block.name}
                onChange={(v) => writeBlock(name, {name: v})}
                disabled={disabled}
              />
              <TextField
                label="Signature"
                placeholder={card.placeholders ? 'Signature' : undefined}
                value={block.signature}
                onChange={() => undefined}
                readOnly
                disabled={disabled}
                className="font-[cursive] italic"
              />
              <TextField
                label="Position"
                placeholder={card.placeholders ? 'e.g. Director' : undefined}
                value={block.position}
                onChange={(v) => writeBlock(name, {position: v})}
                disabled={disabled}
              />
              <DateCell label="Date" value={block.date} onChange={(v) => writeBlock(name, {date: v})} disabled={disabled} />
            </div>
          </section>
        );
      })}
    </PartCard>
  );
}

function DateCell({label, value, onChange, disabled}: {label: string; value: unknown; onChange(v: string): void; disabled: boolean}) {
  const id = useId();
  return (
    <div className="grid content-start gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <DatePicker id={id} inputClassName={NAVIGABLE} value={textOf(value)} onChange={onChange} disabled={disabled} />
    </div>
  );
}
