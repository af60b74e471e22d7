import {useId, useState} from 'react';
import {HistoryIcon} from 'lucide-react';
import {Input} from '../../ui/input.tsx';
import type {PostalAddress, PreviousInstallation} from './sectionRules.ts';

export interface AddressAutocompleteProps {
  id?: string;
  value: string;
  onChange: (text: string) => void;
  onAddressSelect: (address: PostalAddress) => void;
  disabled?: boolean;
  placeholder?: string;
  className?: string;
  previousInstallations?: readonly PreviousInstallation[];
  onPreviousInstallationSelect?: (installation: PreviousInstallation) => Promise<PostalAddress | null | undefined>;
  onFocus?: () => void;
  onBlur?: () => void;
}

/**
 * The installation address field. It offers the client's previous
 * installations while typing; place search needs a service key and is not
 * offered here. A choice that cannot be resolved leaves the typed address
 * and shows why under the field.
 */
export function AddressAutocomplete({
  id,
  value,
  onChange,
  onAddressSelect,
  disabled,
  placeholder,
  className,
  previousInstallations = [],
  onPreviousInstallationSelect,
  onFocus,
  onBlur,
}: AddressAutocompleteProps) {
  const listId = useId();
  const errorId = useId();
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [resolving, setResolving] = useState(false);
  const query = value.trim().toLowerCase();
  const choices = previousInstallations.filter((p) => !query || p.address.toLowerCase().includes(query)).slice(0, 8);

  const choose = async (installation: PreviousInstallation) => {
    setOpen(false);
    setError(null);
    if (!onPreviousInstallationSelect) return;
    setResolving(true);
    try {
      const address = await onPreviousInstallationSelect(installation);
      if (address) onAddressSelect(address);
      else setError('This installation address is no longer available. Try another address.');
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setResolving(false);
    }
  };

  return (
    <div className="relative">
      <Input
        id={id}
        role="combobox"
        aria-expanded={open && choices.length > 0}
        aria-controls={listId}
        aria-describedby={error ? errorId : undefined}
        aria-busy={resolving || undefined}
        autoComplete="off"
        className={className}
        value={value}
        disabled={disabled}
        placeholder={placeholder}
        onChange={(event) => {
          setError(null);
          setOpen(true);
          onChange(event.target.value);
        }}
        onFocus={() => {
          setOpen(true);
          onFocus?.();
        }}
        onBlur={() => {
          // Let a press on a choice land before the list closes.
          setTimeout(() => setOpen(false), 150);
          onBlur?.();
        }}
      />
      {open && !disabled && choices.length > 0 ? (
        <ul
          id={listId}
          role="listbox"
          aria-label="Previous installations"
          className="absolute z-50 mt-1 w-full overflow-hidden rounded-md border bg-popover shadow-md"
        >
          {choices.map((p) => (
            <li
              key={p.key}
              role="option"
              aria-selected={false}
              className="previous-installation-enter flex cursor-pointer items-center gap-2 px-3 py-2 text-sm hover:bg-accent"
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => void choose(p)}
            >
              <HistoryIcon className="size-4 text-muted-foreground" aria-hidden="true" />
              {p.address}
            </li>
          ))}
        </ul>
      ) : null}
      {error ? (
        <p id={errorId} role="alert" className="mt-1 text-xs text-destructive">
          {error}
        </p>
      ) : null}
    </div>
  );
}
