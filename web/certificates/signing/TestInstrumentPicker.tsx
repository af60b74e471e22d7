import {CheckIcon, ChevronsUpDownIcon, PlusIcon, XIcon} from 'lucide-react';
import {lazy, Suspense, useRef, useState} from 'react';
import {useOptionalAuth} from '../../auth/AuthProvider.tsx';
import {roleHasPermission} from '../../data/roles.ts';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList, CommandSeparator} from '../../ui/command.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {formatInstrumentName, type InstrumentLike} from '../../domain/officeRules.ts';
import {InstrumentCalibrationBadge} from '../../instruments/InstrumentCalibrationBadge.tsx';

export interface TestInstrumentPickerProps {
  allInstruments: readonly InstrumentLike[];
  instrumentCategory: string;
  /** The stored serial number; "" for none. */
  value: string;
  onChange: (serial: string, instrument: InstrumentLike | undefined) => void;
  disabled?: boolean;
  testDate?: string | null;
  /** Judged for calibration in place of the register's match, such as a snapshot kept on the certificate. */
  calibrationInstrument?: InstrumentLike | null;
  allowManualEntry?: boolean;
  id?: string;
  'aria-describedby'?: string;
  'aria-invalid'?: boolean;
}

// The editor is loaded the first time someone asks to add an instrument.
const EquipmentEditorModal = lazy(() => import('../../instruments/EquipmentEditorModal.tsx').then((m) => ({default: m.EquipmentEditorModal})));

const serialOf = (instrument: InstrumentLike) => (typeof instrument.serialNumber === 'string' ? instrument.serialNumber.trim() : '');

/** The company's instruments of one type by serial number, or a serial typed by hand; callers store only the serial. */
export function TestInstrumentPicker({
  allInstruments,
  instrumentCategory,
  value,
  onChange,
  disabled,
  testDate,
  calibrationInstrument,
  allowManualEntry = true,
  id,
  'aria-describedby': describedBy,
  'aria-invalid': invalid,
}: TestInstrumentPickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [adding, setAdding] = useState(false);
  const [editorLoaded, setEditorLoaded] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  // Only roles that may write the register are offered to add to it: the server would refuse anyone else.
  const auth = useOptionalAuth();
  const mayAdd = !!auth?.user?.companyId && roleHasPermission(auth.user.role, 'manage_equipment');
  const listed = allInstruments.filter((i) => i.instrumentType === instrumentCategory);
  const match = value ? listed.find((i) => serialOf(i) === value) : undefined;
  const judged = calibrationInstrument ?? match;
  const typed = search.trim();
  const choose = (serial: string) => {
    onChange(serial, serial ? listed.find((i) => serialOf(i) === serial) : undefined);
    setSearch('');
    setOpen(false);
  };
  return (
    <div className="flex items-center gap-1.5">
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverTrigger asChild>
          <Button
            ref={trigger}
            id={id}
            type="button"
            variant="outline"
            role="combobox"
            aria-expanded={open}
            aria-describedby={describedBy}
            aria-invalid={invalid}
            disabled={disabled}
            className="navigable-form-input min-w-0 flex-1 justify-between font-normal"
          >
            <span className={cn('truncate', !value && 'text-muted-foreground')}>
              {value ? (match ? `${formatInstrumentName(match)} · S/N: ${value}` : `S/N: ${value}`) : `Select ${instrumentCategory}...`}
            </span>
            <ChevronsUpDownIcon className="opacity-50" aria-hidden />
          </Button>
        </PopoverTrigger>
        <PopoverContent className="w-(--radix-popover-trigger-width) min-w-72 max-w-[calc(100vw-2rem)] p-0">
          <Command>
            <CommandInput placeholder={`Search ${instrumentCategory}...`} value={search} onValueChange={setSearch} />
            <CommandList>
              <CommandEmpty>No matching instruments found.</CommandEmpty>
              <CommandGroup>
                {listed.map((instrument) => {
                  const serial = serialOf(instrument);
                  return (
                    <CommandItem
                      key={String(instrument.id)}
                      value={`${formatInstrumentName(instrument)} ${serial} ${instrument.id}`}
                      disabled={!serial}
                      onSelect={() => choose(serial)}
                    >
                      <CheckIcon className={cn(serial && serial === value ? 'opacity-100' : 'opacity-0')} aria-hidden />
                      <span className="truncate">
                        {formatInstrumentName(instrument)} S/N: {serial || 'Not recorded'}
                      </span>
                    </CommandItem>
                  );
                })}
              </CommandGroup>
              {(allowManualEntry && typed) || value ? <CommandSeparator /> : null}
              <CommandGroup>
                {allowManualEntry && typed ? (
                  <CommandItem value={`__manual__ ${typed}`} onSelect={() => choose(typed)}>
                    Use “{typed}” as serial number
                  </CommandItem>
                ) : null}
                {value && !typed ? (
                  <CommandItem value="__clear__" onSelect={() => choose('')}>
                    <XIcon aria-hidden />
                    Clear selection
                  </CommandItem>
                ) : null}
              </CommandGroup>
              {mayAdd ? (
                <>
                  <CommandSeparator />
                  <CommandGroup forceMount>
                    <CommandItem
                      value="__add__"
                      forceMount
                      onSelect={() => {
                        setOpen(false);
                        setEditorLoaded(true);
                        setAdding(true);
                      }}
                    >
                      <PlusIcon aria-hidden />
                      Add new instrument
                    </CommandItem>
                  </CommandGroup>
                </>
              ) : null}
            </CommandList>
          </Command>
        </PopoverContent>
      </Popover>
      {value && judged ? <InstrumentCalibrationBadge instrument={judged} testDate={testDate} /> : null}
      {editorLoaded ? (
        <Suspense fallback={null}>
          <EquipmentEditorModal
            isOpen={adding}
            onOpenChange={setAdding}
            initialInstrumentType={instrumentCategory}
            onSave={(saved) => {
              const serial = serialOf(saved as InstrumentLike);
              if (saved.instrumentType === instrumentCategory && serial) onChange(serial, saved as InstrumentLike);
            }}
            onCloseAutoFocus={(event) => {
              event.preventDefault();
              trigger.current?.focus();
            }}
          />
        </Suspense>
      ) : null}
    </div>
  );
}
