import {useCallback, useEffect, useRef, useState, type ReactNode} from 'react';
import {AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {toast} from '../../ui/toast.tsx';
import {applyTesterEquipmentDefaults, type InstrumentLike} from '../../domain/officeRules.ts';
import {signatureChangesFor, signsTester, type Signer} from './signatureChanges.ts';
import type {SigningEquipment} from '../../instruments/useTestingEquipment.tsx';
import {ukDate} from '../../base/ukDate.ts';

export const SIGNATURE_SAVE_FAILED = 'Signature changes could not be saved. Please try again.';

type Save = (changes: Record<string, unknown>) => unknown;

interface Pending {
  changes: Record<string, unknown>;
  replacements: string[];
  blocks: number;
  single: boolean;
  signer: Signer;
  date: string;
  error: string | null;
}

const instrumentsAdded = (n: number) => `Signed. ${n} ${n === 1 ? 'instrument' : 'instruments'} added from tester defaults.`;

/**
 * Signing in one name and date, one block or all of them; asks before details
 * already there are replaced. A tester's signature brings their default
 * instruments into the empty instrument slots.
 */
export function useCertificateSigning(
  report: Record<string, unknown> | null,
  readOnly: boolean,
  save: Save,
  equipment: SigningEquipment,
  actingUserId?: string | null,
): {sign: (signer: Signer, date: string, basePath?: string) => void; dialog: ReactNode} {
  const [pending, setPending] = useState<Pending | null>(null);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const returnFocus = useRef<HTMLElement | null>(null);
  const latest = useRef({report, readOnly, save, equipment, actingUserId});
  latest.current = {report, readOnly, save, equipment, actingUserId};

  const commit = useCallback(async (p: Pending): Promise<boolean> => {
    const {report: current, save: write, equipment: eq} = latest.current;
    let changes = p.changes;
    let added = 0;
    const tester = signsTester(changes);
    if (eq.ready && tester) {
      const defaults = applyTesterEquipmentDefaults(current, p.signer.id, eq.companyId, eq.defaults, eq.equipment as unknown as InstrumentLike[]);
      changes = {...changes, ...defaults.changes};
      added = defaults.added.length;
    }
    savingRef.current = true;
    setSaving(true);
    try {
      const answer = (await write(changes)) as {locallySaved?: boolean} | undefined;
      if (answer && answer.locallySaved === false) throw new Error('not saved');
    } catch {
      setPending({...p, error: SIGNATURE_SAVE_FAILED});
      return false;
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
    if (added > 0) toast.success(instrumentsAdded(added));
    else if (tester && !eq.ready) toast.success('Signed. Equipment defaults are unavailable; select instruments manually.');
    else toast.success(p.single ? 'Signature updated.' : 'Certificate signatures updated.');
    return true;
  }, []);

  const sign = useCallback(
    (signer: Signer, date: string, basePath?: string) => {
      const {report: current, readOnly: frozen, actingUserId: acting} = latest.current;
      if (frozen || savingRef.current) return;
      const {changes, replacements, blocks} = signatureChangesFor(current, signer, date, basePath, acting);
      if (Object.keys(changes).length === 0) return;
      const active = document.activeElement as HTMLElement | null;
      returnFocus.current = active?.closest('[data-radix-popper-content-wrapper]') ? null : active;
      const p: Pending = {changes, replacements, blocks, single: !!basePath, signer, date, error: null};
      if (replacements.length > 0) setPending(p);
      else void commit(p);
    },
    [commit],
  );

  // Another report or a frozen form closes the question.
  const reportId = report?.id;
  useEffect(() => setPending(null), [reportId]);
  useEffect(() => {
    if (readOnly) setPending(null);
  }, [readOnly]);

  const close = () => {
    setPending(null);
    const target = returnFocus.current;
    returnFocus.current = null;
    if (target?.isConnected) requestAnimationFrame(() => target.focus());
  };

  const dialog = (
    <AlertDialog
      open={pending !== null}
      onOpenChange={(open) => {
        if (!open && !saving) close();
      }}
    >
      {pending ? (
        <AlertDialogContent
          onEscapeKeyDown={(event) => {
            if (saving) event.preventDefault();
          }}
        >
          <AlertDialogHeader>
            <AlertDialogTitle>{pending.single ? 'Replace signature?' : 'Replace certificate signatures?'}</AlertDialogTitle>
            <AlertDialogDescription>
              {pending.single
                ? 'This will replace the name, signature and date in this block'
                : `This will replace existing names, signatures and dates, and sign all ${pending.blocks === 4 ? 'four' : 'three'} blocks`}
              {` with ${String(pending.signer.name)} dated ${ukDate(pending.date)}. Your current details will be replaced after you confirm.`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <div className="grid gap-1 text-sm">
            <p className="font-medium">Existing details to replace</p>
            <ul className="list-disc pl-5">
              {pending.replacements.map((title) => (
                <li key={title}>{title}</li>
              ))}
            </ul>
          </div>
          {pending.error ? (
            <p role="alert" className="text-sm text-destructive">
              {pending.error}
            </p>
          ) : null}
          <AlertDialogFooter>
            <Button variant="outline" autoFocus disabled={saving} onClick={close}>
              Cancel
            </Button>
            <Button disabled={saving} onClick={() => void commit(pending).then((ok) => ok && close())}>
              {saving ? 'Saving…' : pending.single ? 'Replace signature' : 'Replace signatures'}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      ) : null}
    </AlertDialog>
  );
  return {sign, dialog};
}
