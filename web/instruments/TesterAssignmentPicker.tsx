import {CheckIcon, ChevronsUpDownIcon} from 'lucide-react';
import {useState} from 'react';
import {formatInstrumentName} from '../domain/officeRules.ts';
import type {TesterDefault, TestingInstrument} from './useTestingEquipment.tsx';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';
import {Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList} from '../ui/command.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../ui/popover.tsx';

export interface CompanyMember {
  id: string;
  name?: string | null;
  email?: string | null;
}

export const memberName = (member: CompanyMember) => member.name?.trim() || member.email?.trim() || 'Unnamed user';

/** "Used by": the testers whose default of this type is this instrument. */
export function TesterAssignmentPicker({
  id,
  users,
  selected,
  onChange,
  instrumentId,
  instrumentType,
  equipment,
  defaults,
  disabled,
}: {
  id?: string;
  users: readonly CompanyMember[];
  selected: readonly string[];
  onChange: (userIds: string[]) => void;
  instrumentId: string | null;
  instrumentType: string;
  equipment: readonly TestingInstrument[];
  defaults: readonly TesterDefault[];
  disabled?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const chosen = new Set(selected);
  const label = selected.length === 0 ? 'Assign to testers…' : `${selected.length} tester${selected.length === 1 ? '' : 's'} selected`;
  const otherDefault = (userId: string) => {
    const row = defaults.find((d) => d.userId === userId && d.instrumentType === instrumentType);
    if (!row || row.instrumentId === instrumentId) return null;
    const instrument = equipment.find((i) => i.id === row.instrumentId);
    return instrument ? formatInstrumentName({...instrument}) : 'Instrument unavailable';
  };
  const names = users.filter((u) => chosen.has(u.id)).map(memberName);
  return (
    <div className="space-y-1.5">
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverTrigger asChild>
          <Button
            id={id}
            type="button"
            variant="outline"
            role="combobox"
            aria-expanded={open}
            disabled={disabled}
            className="w-full justify-between font-normal"
          >
            <span className={cn('truncate', selected.length === 0 && 'text-muted-foreground')}>{label}</span>
            <ChevronsUpDownIcon className="opacity-50" aria-hidden />
          </Button>
        </PopoverTrigger>
        <PopoverContent className="w-(--radix-popover-trigger-width) min-w-72 p-0">
          <Command>
            <CommandInput placeholder="Search testers…" />
            <CommandList>
              <CommandEmpty>No testers found.</CommandEmpty>
              <CommandGroup>
                {users.map((user) => {
                  const on = chosen.has(user.id);
                  const current = otherDefault(user.id);
                  return (
                    <CommandItem
                      key={user.id}
                      value={`${memberName(user)} ${user.email ?? ''} ${user.id}`}
                      onSelect={() => onChange(on ? selected.filter((s) => s !== user.id) : [...selected, user.id])}
                    >
                      <CheckIcon className={cn(on ? 'opacity-100' : 'opacity-0')} aria-hidden />
                      <span className="flex min-w-0 flex-col">
                        <span className="truncate">{memberName(user)}</span>
                        {current ? (
                          <span className="truncate text-xs text-muted-foreground">{on ? `Will replace ${current}` : `Current default: ${current}`}</span>
                        ) : null}
                      </span>
                    </CommandItem>
                  );
                })}
              </CommandGroup>
            </CommandList>
          </Command>
        </PopoverContent>
      </Popover>
      <p className="text-xs text-muted-foreground">One default per instrument type. Shared instruments can be assigned to several testers.</p>
      {names.length > 0 ? <p className="text-xs">{names.join(', ')}</p> : null}
    </div>
  );
}
