import {PenLineIcon} from 'lucide-react';
import {useEffect, useMemo, useRef, useState, type KeyboardEvent} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Label} from '../../ui/label.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {localToday} from '../../domain/detailsRules.ts';
import {TesterEquipmentList} from './SigningEquipment.tsx';
import {useSigningEquipment} from '../../instruments/useTestingEquipment.tsx';

export interface SignerUser {
  id: string;
  name?: string | null;
  /** Bulk signing leaves a qualified supervisor's review to a member with the QS role. */
  role?: string | null;
}

export interface SignAsPickerProps {
  users: readonly SignerUser[];
  currentUser?: SignerUser | null;
  onSelectUser: (user: SignerUser, date: string) => void;
  disabled?: boolean;
  isApplyToAllEnabled: boolean;
  onApplyToAllChange: (on: boolean) => void;
  suggestedDate?: string | null;
  bulkDescription?: string;
  signsTester?: boolean;
}

const collator = new Intl.Collator(undefined, {sensitivity: 'base'});

/** The signers offered: the current user first, the rest by name. */
export function orderSigners(users: readonly SignerUser[], currentUserId?: string | null): SignerUser[] {
  const me = users.filter((u) => u.id === currentUserId);
  const rest = users.filter((u) => u.id !== currentUserId).sort((a, b) => collator.compare(a.name ?? '', b.name ?? ''));
  return [...me, ...rest];
}

/** "Sign As...": signs one block, or every empty block, in one name and on one date. */
export function SignAsPicker({
  users,
  currentUser,
  onSelectUser,
  disabled = false,
  isApplyToAllEnabled,
  onApplyToAllChange,
  suggestedDate,
  bulkDescription = 'Signs all empty fields automatically',
  signsTester = false,
}: SignAsPickerProps) {
  const [open, setOpen] = useState(false);
  const [selected, setSelected] = useState<SignerUser | null>(null);
  const [date, setDate] = useState('');
  const equipment = useSigningEquipment();
  const ordered = useMemo(() => orderSigners(users, currentUser?.id), [users, currentUser?.id]);
  const listRef = useRef<HTMLDivElement>(null);
  const signRef = useRef<HTMLButtonElement>(null);

  const onOpenChange = (next: boolean) => {
    if (next) {
      // The signer's own calendar day: in UTC it is still yesterday just after midnight in a UK summer.
      setDate(suggestedDate ? suggestedDate : localToday());
      onApplyToAllChange(true);
      setSelected(users.length === 1 ? users[0]! : null);
    }
    setOpen(next);
  };

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      if (selected) signRef.current?.focus();
      else (listRef.current?.querySelector<HTMLElement>('[role="option"]') ?? listRef.current)?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [open, selected]);

  const submit = () => {
    if (!selected || !date) return;
    onSelectUser(selected, date);
    setOpen(false);
  };

  const listKeys = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const options = [...(listRef.current?.querySelectorAll<HTMLElement>('[role="option"]') ?? [])];
    const at = options.indexOf(document.activeElement as HTMLElement);
    const next = event.key === 'ArrowDown' ? Math.min(at + 1, options.length - 1) : Math.max(at - 1, 0);
    options[next]?.focus();
    event.preventDefault();
  };

  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>
        <Button type="button" variant="outline" size="sm" disabled={disabled} className="gap-1.5">
          <PenLineIcon className="size-3.5" aria-hidden />
          Sign As...
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-80 p-0" onOpenAutoFocus={(event) => event.preventDefault()}>
        {selected ? (
          <form
            className="grid gap-3 p-4"
            onKeyDown={(event) => {
              if (event.key === 'Enter' && (event.repeat || event.nativeEvent.isComposing)) event.preventDefault();
            }}
            onSubmit={(event) => {
              event.preventDefault();
              submit();
            }}
          >
            <div>
              <p className="text-xs text-muted-foreground">Signing as</p>
              <p className="font-medium">{selected.name || 'Unnamed user'}</p>
            </div>
            <div className="grid gap-1.5">
              <p className="text-xs text-muted-foreground">Signing scope</p>
              <div className="flex gap-1.5" role="group" aria-label="Signing scope">
                <Button
                  type="button"
                  size="sm"
                  variant={isApplyToAllEnabled ? 'outline' : 'default'}
                  aria-pressed={!isApplyToAllEnabled}
                  onClick={() => onApplyToAllChange(false)}
                >
                  Single
                </Button>
                <Button
                  type="button"
                  size="sm"
                  variant={isApplyToAllEnabled ? 'default' : 'outline'}
                  aria-pressed={isApplyToAllEnabled}
                  onClick={() => onApplyToAllChange(true)}
                >
                  Bulk
                </Button>
              </div>
              <p className="text-xs text-muted-foreground">{isApplyToAllEnabled ? bulkDescription : 'Signs only this specific field'}</p>
            </div>
            <div className="grid gap-1.5">
              <Label htmlFor="sign-as-date">Date</Label>
              <DatePicker id="sign-as-date" inputClassName="navigable-form-input" value={date} onChange={setDate} />
            </div>
            {/* Outside a form that provides equipment there is no company to read it from. */}
            {equipment.companyId !== null && (signsTester || isApplyToAllEnabled) ? (
              <TesterEquipmentList userId={selected.id} date={date} data={equipment} />
            ) : null}
            <div className="flex justify-between gap-2">
              <Button type="button" variant="ghost" size="sm" onClick={() => (users.length === 1 ? setOpen(false) : setSelected(null))}>
                Back
              </Button>
              <Button ref={signRef} type="submit" size="sm" disabled={!date}>
                Sign Document
              </Button>
            </div>
          </form>
        ) : (
          <div ref={listRef} role="listbox" aria-label="Sign as" tabIndex={-1} className="grid max-h-72 overflow-y-auto p-1" onKeyDown={listKeys}>
            {ordered.length === 0 ? <p className="p-3 text-sm text-muted-foreground">No user found.</p> : null}
            {ordered.map((user) => (
              <button
                key={user.id}
                type="button"
                role="option"
                aria-selected={false}
                className={cn('flex items-center justify-between rounded-sm px-3 py-2 text-left text-sm outline-none hover:bg-accent focus:bg-accent')}
                onClick={() => setSelected(user)}
              >
                <span>{user.name || 'Unnamed user'}</span>
                {user.id === currentUser?.id ? <span className="text-xs text-muted-foreground">You</span> : null}
              </button>
            ))}
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}
