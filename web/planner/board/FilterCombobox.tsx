import {useState} from 'react';
import {CheckIcon, ChevronsUpDownIcon} from 'lucide-react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList, CommandSeparator} from '../../ui/command.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';

export interface FilterOption {
  value: string;
  label: string;
}

const ALL = '__all__';

/** A searchable single choice with an "all" entry that stands for no choice. */
export function FilterCombobox({
  label,
  allLabel,
  searchPlaceholder,
  emptyMessage,
  value,
  options,
  specialOptions = [],
  onChange,
}: {
  label: string;
  allLabel: string;
  searchPlaceholder: string;
  emptyMessage: string;
  value: string | null;
  options: readonly FilterOption[];
  specialOptions?: readonly FilterOption[];
  onChange(value: string | null): void;
}) {
  const [open, setOpen] = useState(false);
  const selected = [...specialOptions, ...options].find((o) => o.value === value);
  const choose = (next: string | null) => {
    onChange(next);
    setOpen(false);
  };
  const item = (option: FilterOption) => (
    // Options are found by their label; the value keeps two equal labels apart.
    <CommandItem key={option.value} value={`${option.label}\u0000${option.value}`} keywords={[option.label]} onSelect={() => choose(option.value)}>
      <CheckIcon className={cn('size-4', value === option.value ? 'opacity-100' : 'opacity-0')} aria-hidden="true" />
      {option.label}
    </CommandItem>
  );
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" role="combobox" aria-expanded={open} aria-label={label} className="w-full justify-between font-normal sm:w-56">
          <span className="truncate">{selected?.label ?? allLabel}</span>
          <ChevronsUpDownIcon className="size-4 opacity-50" aria-hidden="true" />
        </Button>
      </PopoverTrigger>
      <PopoverContent className="w-64 p-0" align="start">
        <Command filter={(_value, search, keywords) => ((keywords?.[0] ?? '').toLowerCase().includes(search.trim().toLowerCase()) ? 1 : 0)}>
          <CommandInput placeholder={searchPlaceholder} aria-label={searchPlaceholder} />
          <CommandList aria-label={label}>
            <CommandEmpty>{emptyMessage}</CommandEmpty>
            <CommandGroup>
              <CommandItem value={`${allLabel}\u0000${ALL}`} keywords={[allLabel]} onSelect={() => choose(null)}>
                <CheckIcon className={cn('size-4', value ? 'opacity-0' : 'opacity-100')} aria-hidden="true" />
                {allLabel}
              </CommandItem>
              {specialOptions.map(item)}
            </CommandGroup>
            {options.length > 0 ? <CommandSeparator /> : null}
            <CommandGroup>{options.map(item)}</CommandGroup>
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}
