import {CheckIcon} from 'lucide-react';
import {useId, useMemo, useState} from 'react';
import {DatePicker} from '../../../ui/date-picker.tsx';
import {Label} from '../../../ui/label.tsx';
import {MwPartCard, NAVIGABLE, TextField, textOf} from '../../minor-works/cards/mwCardParts.tsx';
import {SignAsPicker, type SignerUser} from '../../signing/SignAsPicker.tsx';
import type {SolarArrayTestFormContextValue, SolarArrayTestReport} from '../solarArrayTestFormContext.ts';
import {signSolarDeclaration, SOLAR_SIGNER_KEYS, type SolarSignatureBlock} from '../solarArrayTestKind.ts';
import {SOLAR_DECLARATION_CARD_TEXT as T, SOLAR_DECLARATION_TEXT} from '../solarArrayTestPageRules.ts';

type Row = Record<string, unknown>;

export interface SolarDeclarationCardProps {
  report: SolarArrayTestReport | null;
  updateReport: SolarArrayTestFormContextValue['updateReport'];
  disabled: boolean;
  /** The provider's users of the company. */
  allUsers: readonly Row[];
  /** The signed-in user. */
  currentUser: {id: string; name?: string | null} | null;
}

const BLOCKS: readonly {block: SolarSignatureBlock; title: string; bulk: string}[] = [
  {block: 'inspector', title: T.inspector, bulk: T.bulkInspector},
  {block: 'reviewer', title: T.reviewer, bulk: T.bulkReviewer},
];

/** The certifying statement, the inspector's and the authoriser's signatures and the next inspection. */
export function SolarDeclarationCard({report, updateReport, disabled, allUsers, currentUser}: SolarDeclarationCardProps) {
  const [bulk, setBulk] = useState(false);
  const baseId = useId();
  const declaration = (report?.declaration ?? {}) as Row;
  const users = useMemo<SignerUser[]>(() => allUsers.map((u) => ({id: textOf(u.id), name: textOf(u.name) || null, role: textOf(u.role) || null})), [allUsers]);
  const me = useMemo<SignerUser | null>(() => (currentUser ? {id: currentUser.id, name: currentUser.name ?? null} : null), [currentUser]);

  const write = (changes: Row) => {
    if (!disabled) void updateReport({declaration: {...declaration, ...changes}});
  };
  const sign = (block: SolarSignatureBlock) => (user: SignerUser, date: string) => {
    if (disabled) return;
    const row = allUsers.find((u) => u.id === user.id);
    const signer = {id: user.id, name: textOf(user.name) || textOf(row?.name), position: textOf(row?.position)};
    void updateReport({declaration: signSolarDeclaration(declaration, block, signer, date, currentUser?.id ?? null)});
  };

  return (
    <MwPartCard id="solar-declaration" title={T.title} description={T.description} isContentLocked={disabled}>
      <p className="rounded-lg bg-muted/60 p-4 text-sm leading-relaxed text-muted-foreground" data-slot="solar-statement">
        {SOLAR_DECLARATION_TEXT}
      </p>
      {BLOCKS.map(({block, title, bulk: bulkText}) => {
        const role = block;
        const name = textOf(declaration[`${role}Name`]);
        const dateId = `${baseId}-${role}-date`;
        // A typed name is no longer the signing member's: the block stops recording them.
        const typedName = (text: string) =>
          write({[`${role}Name`]: text, ...(textOf(declaration[SOLAR_SIGNER_KEYS[block]]) ? {[SOLAR_SIGNER_KEYS[block]]: ''} : {})});
        return (
          <section key={block} className="grid gap-3 rounded-lg border p-4" aria-label={title}>
            <div className="flex flex-wrap items-center justify-between gap-2">
              <div>
                <h3 className="flex items-center gap-2 font-semibold">
                  {title}
                  {name ? (
                    <span
                      data-slot="signature-chip"
                      className="inline-flex items-center gap-0.5 rounded-full bg-emerald-100 px-2 py-0.5 text-[11px] font-medium text-emerald-900"
                    >
                      <CheckIcon className="size-3" aria-hidden /> Signed
                    </span>
                  ) : null}
                </h3>
                <p className="text-sm text-muted-foreground">{name ? T.recorded : T.pending}</p>
              </div>
              <SignAsPicker
                users={users}
                currentUser={me}
                onSelectUser={sign(block)}
                disabled={disabled}
                isApplyToAllEnabled={bulk}
                onApplyToAllChange={setBulk}
                bulkDescription={bulkText}
              />
            </div>
            <div className="grid gap-3 md:grid-cols-4">
              <TextField label="Name" value={declaration[`${role}Name`]} onChange={typedName} disabled={disabled} />
              <TextField
                label="Signature"
                value={declaration[`${role}Signature`]}
                onChange={() => undefined}
                readOnly
                disabled={disabled}
                className="font-[cursive] italic"
              />
              <TextField label="Position" value={declaration[`${role}Position`]} onChange={(text) => write({[`${role}Position`]: text})} disabled={disabled} />
              <div className="grid content-start gap-1.5">
                <Label htmlFor={dateId}>Date</Label>
                <DatePicker
                  id={dateId}
                  inputClassName={NAVIGABLE}
                  value={textOf(declaration[`${role}Date`])}
                  onChange={(v) => write({[`${role}Date`]: v})}
                  disabled={disabled}
                />
              </div>
            </div>
          </section>
        );
      })}
      <div className="grid max-w-xs content-start gap-1.5">
        <Label htmlFor={`${baseId}-next`}>{T.nextInspection}</Label>
        <DatePicker
          id={`${baseId}-next`}
          inputClassName={NAVIGABLE}
          value={textOf(declaration.nextInspectionDate)}
          onChange={(v) => write({nextInspectionDate: v})}
          disabled={disabled}
        />
      </div>
    </MwPartCard>
  );
}
