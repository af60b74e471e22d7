import {useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent as ReactPointerEvent} from 'react';
import {HistoryIcon, Loader2Icon, LocateFixedIcon, MapPinIcon} from 'lucide-react';
import {Input} from '../../ui/input.tsx';
import {getDeviceLocation, permissionDeniedMessage} from '../../platform/devices.ts';
import {parseGeocodeAddress, parsePlaceAddress, rankPreviousInstallations} from './addressRules.ts';
import {PlacesError, usePlacesService, type PlaceSuggestion, type PlacesService} from './placesService.tsx';
import type {PostalAddress, PreviousInstallation} from './sectionRules.ts';

export const INSTALLATION_GONE = 'This installation address is no longer available.';
export const DETAILS_FAILED = 'Address lookup failed. Try again or enter the address manually.';
export const DETAILS_MISSING = 'Address details were not found. Enter the address manually.';
export const CHOICE_FAILED = 'Could not use this address. Try again.';
export const LOCATION_FAILED = 'Could not find your location. Try again or enter the address manually.';
export const LOCATION_NOT_SET_UP = 'Your position was found, but address lookup is not set up on this server. Enter the address manually.';
const SEARCH_DEBOUNCE_MS = 300;

export interface AddressAutocompleteProps {
  id?: string;
  value: string;
  onChange: (text: string) => void;
  onAddressSelect: (address: PostalAddress) => void;
  disabled?: boolean;
  placeholder?: string;
  className?: string;
  previousInstallations?: readonly PreviousInstallation[];
  onPreviousInstallationSelect?: (installation: PreviousInstallation) => Promise<PostalAddress | null | undefined> | PostalAddress | null | undefined;
  /** The place search and reverse geocoding; the app's by default. Without one only previous installations are offered. */
  places?: PlacesService | null;
  onFocus?: () => void;
  onBlur?: () => void;
}

type Option =
  | {kind: 'saved'; key: string; installation: PreviousInstallation}
  | {kind: 'more'; key: 'more'; count: number}
  | {kind: 'place'; key: string; place: PlaceSuggestion};

const newSessionToken = () => crypto.randomUUID();

/**
 * The first address line of a form, with suggestions: the client's previous
 * installations, places from the address lookup, and the device's position.
 * A chosen suggestion fills line 1, town and postcode; whatever goes wrong,
 * the typed text stays and the reason shows under the field.
 */
export function AddressAutocomplete(props: AddressAutocompleteProps) {
  const appPlaces = usePlacesService();
  // The field starts afresh whenever it is enabled or disabled.
  return <AddressField key={props.disabled ? 'disabled' : 'enabled'} {...props} places={props.places === undefined ? appPlaces : props.places} />;
}

function AddressField({
  id,
  value,
  onChange,
  onAddressSelect,
  disabled = false,
  placeholder = 'Start typing address...',
  className,
  previousInstallations = [],
  onPreviousInstallationSelect,
  places = null,
  onFocus,
  onBlur,
}: AddressAutocompleteProps) {
  const listId = useId();
  const errorId = useId();
  const optionId = useId();
  const fieldRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const [frozen, setFrozen] = useState<Option[] | null>(null);
  const [showAllSaved, setShowAllSaved] = useState(false);
  const [found, setFound] = useState<{text: string; suggestions: PlaceSuggestion[]}>({text: '', suggestions: []});
  const [searching, setSearching] = useState(false);
  const [resolving, setResolving] = useState(false);
  const [locating, setLocating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const session = useRef(newSessionToken());
  const requests = useRef(0);
  const current = useRef({value, disabled});
  current.current = {value, disabled};

  // Place search: debounced, only for the current non-blank text of an open, enabled field.
  useEffect(() => {
    if (!places || !open || disabled || !value.trim()) return;
    const controller = new AbortController();
    const timer = setTimeout(() => {
      if (!places.available()) return;
      setSearching(true);
      places
        .autocomplete(value, session.current, controller.signal)
        .then(
          (suggestions) => setFound({text: value, suggestions}),
          () => {
            if (!controller.signal.aborted) setFound({text: value, suggestions: []});
          },
        )
        .finally(() => {
          if (!controller.signal.aborted) setSearching(false);
        });
    }, SEARCH_DEBOUNCE_MS);
    return () => {
      clearTimeout(timer);
      controller.abort();
      setSearching(false);
    };
  }, [places, open, disabled, value]);

  const saved = useMemo(() => rankPreviousInstallations(previousInstallations, value), [previousInstallations, value]);
  const live = useMemo<Option[]>(() => {
    const shown = showAllSaved ? saved : saved.slice(0, 1);
    const options: Option[] = shown.map((installation) => ({kind: 'saved', key: `saved:${installation.key}`, installation}));
    if (!showAllSaved && saved.length > 1) options.push({kind: 'more', key: 'more', count: saved.length - 1});
    if (found.text === value) for (const place of found.suggestions) options.push({kind: 'place', key: `google:${place.placeId}`, place});
    return options;
  }, [saved, showAllSaved, found, value]);
  // While the user moves through the list it holds still; new places join at the end.
  const options = useMemo(() => {
    if (!frozen) return live;
    const seen = new Set(frozen.map((o) => o.key));
    return [...frozen, ...live.filter((o) => o.kind === 'place' && !seen.has(o.key))];
  }, [frozen, live]);
  const listShown = open && !disabled && options.length > 0;

  const close = () => {
    setOpen(false);
    setHighlight(-1);
    setFrozen(null);
  };

  // A press anywhere outside the field and the list closes it.
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (fieldRef.current?.contains(target) || listRef.current?.contains(target))) return;
      close();
    };
    document.addEventListener('pointerdown', onPress);
    return () => document.removeEventListener('pointerdown', onPress);
  }, [open]);

  const fail = (message: string) => setError(message);

  /** Runs one choice; only the newest counts, and only while the text and the field are as they were. */
  const resolveChoice = async (work: () => Promise<PostalAddress>) => {
    const mine = ++requests.current;
    const text = current.current.value;
    close();
    setError(null);
    setResolving(true);
    try {
      const address = await work();
      if (mine !== requests.current || current.current.value !== text || current.current.disabled) return;
      setFound({text: '', suggestions: []});
      onAddressSelect(address);
    } catch (failure) {
      if (mine === requests.current) fail(failure instanceof Error && failure.message ? failure.message : CHOICE_FAILED);
    } finally {
      if (mine === requests.current) setResolving(false);
    }
  };

  const choose = (option: Option) => {
    if (disabled) return;
    if (option.kind === 'more') {
      setShowAllSaved(true);
      setFrozen(null);
      fieldRef.current?.focus();
      return;
    }
    if (option.kind === 'saved') {
      void resolveChoice(async () => {
        const address = onPreviousInstallationSelect ? await onPreviousInstallationSelect(option.installation) : null;
        if (!address) throw new Error(INSTALLATION_GONE);
        return address;
      });
      return;
    }
    const token = session.current;
    // A session spans the typing and one details request, whatever its outcome.
    session.current = newSessionToken();
    void resolveChoice(async () => {
      if (!places) throw new Error(DETAILS_FAILED);
      let components;
      try {
        components = await places.details(option.place.placeId, token);
      } catch {
        throw new Error(DETAILS_FAILED);
      }
      if (!components.length) throw new Error(DETAILS_MISSING);
      return parsePlaceAddress(components, option.place.mainText);
    });
  };

  const locate = async () => {
    if (disabled || locating) return;
    const mine = ++requests.current;
    setError(null);
    setLocating(true);
    try {
      let position;
      try {
        position = await getDeviceLocation();
      } catch (failure) {
        const code = (failure as {code?: unknown} | null)?.code;
        const denied = code === 1 || code === 'LOCATION_DENIED' || (failure as {name?: unknown} | null)?.name === 'NotAllowedError';
        throw new Error(denied ? `${permissionDeniedMessage('Location')} You can also enter the address manually.` : LOCATION_FAILED, {cause: failure});
      }
      if (!places || !places.available()) throw new Error(LOCATION_NOT_SET_UP);
      let results;
      try {
        results = await places.reverseGeocode(position.latitude, position.longitude);
      } catch (failure) {
        throw new Error(failure instanceof PlacesError && failure.notSetUp ? LOCATION_NOT_SET_UP : LOCATION_FAILED, {cause: failure});
      }
      const best = results.find((r) => r.address_components.some((c) => c.types.includes('route'))) ?? results[0];
      if (!best) throw new Error(LOCATION_FAILED);
      const address = parseGeocodeAddress(best.address_components);
      if (!address.addressLine1) address.addressLine1 = best.formatted_address.split(',')[0]!.trim();
      if (mine !== requests.current || current.current.disabled) return;
      onChange(address.addressLine1);
      onAddressSelect(address);
    } catch (failure) {
      if (mine === requests.current) fail(failure instanceof Error ? failure.message : LOCATION_FAILED);
    } finally {
      setLocating(false);
    }
  };

  const move = (step: 1 | -1) => {
    setOpen(true);
    if (!options.length) return;
    setFrozen(options);
    const next = highlight < 0 ? (step === 1 ? 0 : options.length - 1) : (highlight + step + options.length) % options.length;
    setHighlight(next);
    requestAnimationFrame(() => document.getElementById(`${optionId}-${next}`)?.scrollIntoView?.({block: 'nearest'}));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      move(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter' && listShown && highlight >= 0 && options[highlight]) {
      event.preventDefault();
      choose(options[highlight]);
    } else if (event.key === 'Escape' && listShown) {
      // Consumed, so that a surrounding dialog stays open.
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === 'Tab') {
      close();
    }
  };

  const hasSaved = previousInstallations.length > 0;
  const firstPlace = options.findIndex((o) => o.kind === 'place');
  const typed = value.trim() !== '';

  return (
    <div className="relative">
      <div className="relative">
        <Input
          ref={fieldRef}
          id={id}
          role="combobox"
          aria-label="Address line 1"
          aria-autocomplete="list"
          aria-expanded={listShown}
          aria-controls={listId}
          aria-activedescendant={listShown && highlight >= 0 ? `${optionId}-${highlight}` : undefined}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          aria-busy={resolving || undefined}
          autoComplete="off"
          className={`pr-16 ${className ?? ''}`}
          value={value}
          disabled={disabled}
          placeholder={placeholder}
          onChange={(event) => {
            setError(null);
            setOpen(true);
            setHighlight(-1);
            setFrozen(null);
            onChange(event.target.value);
          }}
          onKeyDown={onKeyDown}
          onClick={() => {
            setOpen(true);
            setHighlight(-1);
            setFrozen(null);
          }}
          onFocus={() => {
            setOpen(true);
            setHighlight(-1);
            setFrozen(null);
            onFocus?.();
          }}
          onBlur={(event) => {
            if (!listRef.current?.contains(event.relatedTarget as Node | null)) close();
            onBlur?.();
          }}
        />
        <div className="absolute inset-y-0 right-1 flex items-center gap-1">
          {searching || resolving ? <Loader2Icon className="size-4 animate-spin text-muted-foreground" aria-hidden="true" /> : null}
          <button
            type="button"
            className="rounded p-1 text-muted-foreground hover:text-foreground disabled:opacity-50"
            aria-label="Use current GPS location"
            title="Use current GPS location"
            disabled={disabled || locating}
            onClick={() => void locate()}
          >
            <LocateFixedIcon className={`size-4 ${locating ? 'animate-pulse' : ''}`} aria-hidden="true" />
          </button>
        </div>
      </div>
      <span className="sr-only" aria-live="polite">
        {resolving ? 'Loading address details…' : ''}
      </span>
      {listShown ? (
        <ul
          ref={listRef}
          id={listId}
          role="listbox"
          aria-label="Address suggestions"
          className="absolute z-50 mt-1 w-full min-w-72 overflow-auto rounded-md border bg-popover shadow-md"
          style={{maxHeight: 'min(320px, 45vh)'}}
        >
          {options.map((option, index) => {
            const active = index === highlight;
            const common = {
              id: `${optionId}-${index}`,
              role: 'option' as const,
              'aria-selected': active,
              className: `previous-installation-enter flex cursor-pointer items-center gap-2 px-3 py-2 text-sm ${active ? 'bg-accent' : 'hover:bg-accent'}`,
              onMouseDown: (event: MouseEvent) => event.preventDefault(),
              onPointerMove: (event: ReactPointerEvent) => {
                if (event.pointerType !== 'mouse' || index === highlight) return;
                setFrozen(options);
                setHighlight(index);
              },
              onClick: () => choose(option),
            };
            return (
              <li key={option.key} role="presentation">
                {index === 0 && option.kind === 'saved' ? (
                  <div className="px-3 pt-2 text-xs font-medium text-muted-foreground">Previous installations</div>
                ) : null}
                {index === firstPlace && hasSaved ? <div className="px-3 pt-2 text-xs font-medium text-muted-foreground">Google addresses</div> : null}
                {option.kind === 'saved' ? (
                  <div {...common} aria-label={`${option.installation.address}, previous installation`}>
                    <HistoryIcon className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                    <span className="min-w-0">
                      <span className="block truncate">{option.installation.address}</span>
                      <span className="block text-xs text-muted-foreground">{typed ? 'Use this installation address' : 'Recently used'}</span>
                    </span>
                  </div>
                ) : option.kind === 'more' ? (
                  <div {...common}>Show other saved matches ({option.count})</div>
                ) : (
                  <div {...common}>
                    <MapPinIcon className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                    <span className="min-w-0">
                      <span className="block truncate">{option.place.mainText}</span>
                      <span className="block truncate text-xs text-muted-foreground">{option.place.secondaryText}</span>
                    </span>
                  </div>
                )}
              </li>
            );
          })}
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
