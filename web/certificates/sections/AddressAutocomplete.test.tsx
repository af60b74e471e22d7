import '../../ui/test-setup.ts';
import {act, cleanup, fireEvent, render, screen, waitFor} from '@testing-library/react';
import {useState} from 'react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {AddressAutocomplete, DETAILS_FAILED, LOCATION_NOT_SET_UP} from './AddressAutocomplete.tsx';
import {createPlacesService, resetPlacesAvailability, type PlacesService} from './placesService.tsx';

const devices = vi.hoisted(() => ({locate: vi.fn()}));
vi.mock('../../platform/devices.ts', async (original) => ({...(await original<object>()), getDeviceLocation: devices.locate}));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  resetPlacesAvailability();
});

const saved = (address: string, lastUsed: number) => ({key: address.toLowerCase(), address, sources: [{id: address, reportType: 'EICR'}], lastUsed});
const FLAT = {placeId: 'p-flat', mainText: 'Flat 2, 10 Mill Lane', secondaryText: 'Leeds, UK'};
const FLAT_PARTS = [
  {longText: '10', types: ['street_number']},
  {longText: 'Mill Lane', types: ['route']},
  {longText: 'Leeds', types: ['postal_town']},
  {longText: 'LS1 1AA', types: ['postal_code']},
];

function fakePlaces(overrides: Partial<PlacesService> = {}): PlacesService & {autocomplete: ReturnType<typeof vi.fn>} {
  return {
    available: () => true,
    autocomplete: vi.fn(async () => [FLAT]),
    details: vi.fn(async () => FLAT_PARTS),
    reverseGeocode: vi.fn(async () => []),
    ...overrides,
  } as PlacesService & {autocomplete: ReturnType<typeof vi.fn>};
}

function Field(props: {places: PlacesService | null; onAddressSelect?: (a: unknown) => void; installations?: ReturnType<typeof saved>[]; start?: string}) {
  const [value, setValue] = useState(props.start ?? '');
  return (
    <div onKeyDown={(event) => event.key === 'Escape' && dialogClosed()}>
      <AddressAutocomplete
        value={value}
        onChange={setValue}
        onAddressSelect={props.onAddressSelect ?? (() => {})}
        places={props.places}
        previousInstallations={props.installations ?? []}
        onPreviousInstallationSelect={async (i) => ({addressLine1: i.address, city: '', postcode: ''})}
      />
    </div>
  );
}
const dialogClosed = vi.fn();

const type = (text: string) => fireEvent.change(screen.getByRole('combobox', {name: 'Address line 1'}), {target: {value: text}});

describe('AddressAutocomplete', () => {
  it('searches places 300 ms after typing stops, once, and fills a flat address from the chosen one', async () => {
    vi.useFakeTimers();
    const places = fakePlaces();
    const onAddressSelect = vi.fn();
    render(<Field places={places} onAddressSelect={onAddressSelect} installations={[saved('12 High Street', 1)]} />);
    fireEvent.focus(screen.getByRole('combobox'));
    type('10 m');
    type('10 mill');
    await act(async () => vi.advanceTimersByTime(299));
    expect(places.autocomplete).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(places.autocomplete).toHaveBeenCalledTimes(1);
    expect(places.autocomplete.mock.calls[0]![0]).toBe('10 mill');
    vi.useRealTimers();
    const option = await screen.findByRole('option', {name: /Flat 2, 10 Mill Lane/});
    expect(screen.getByText('Google addresses')).toBeTruthy();
    const firstToken = places.autocomplete.mock.calls[0]![1] as string;
    fireEvent.click(option);
    await waitFor(() => expect(onAddressSelect).toHaveBeenCalledWith({addressLine1: 'Flat 2, 10 Mill Lane', city: 'Leeds', postcode: 'LS1 1AA'}));
    expect(places.details).toHaveBeenCalledWith('p-flat', firstToken);
  });

  it('drops a chosen place whose details arrive after the text changed, and shows a failed lookup under the field', async () => {
    let answer!: (parts: typeof FLAT_PARTS) => void;
    const places = fakePlaces({details: vi.fn(() => new Promise<typeof FLAT_PARTS>((resolve) => (answer = resolve)))});
    const onAddressSelect = vi.fn();
    render(<Field places={places} onAddressSelect={onAddressSelect} start="10 mill" />);
    fireEvent.focus(screen.getByRole('combobox'));
    fireEvent.click(await screen.findByRole('option', {name: /Flat 2/}));
    type('10 mill lane, otley');
    await act(async () => answer(FLAT_PARTS));
    expect(onAddressSelect).not.toHaveBeenCalled();
    expect(screen.getByRole('combobox')).toHaveValue('10 mill lane, otley');

    places.details = vi.fn(async () => {
      throw new Error('502');
    });
    fireEvent.click(await screen.findByRole('option', {name: /Flat 2/}));
    expect(await screen.findByRole('alert')).toHaveTextContent(DETAILS_FAILED);
    expect(screen.getByRole('combobox')).toHaveAttribute('aria-invalid', 'true');
  });

  it('offers one saved match until asked for the others; Escape closes the list but not the dialog', async () => {
    render(<Field places={null} installations={[saved('12 High Street', 2), saved('12 High Road', 1), saved('3 Mill Lane', 3)]} />);
    fireEvent.focus(screen.getByRole('combobox'));
    type('12 high');
    expect(screen.getAllByRole('option').map((o) => o.getAttribute('aria-label') ?? o.textContent)).toEqual([
      '12 High Street, previous installation',
      'Show other saved matches (1)',
    ]);
    fireEvent.click(screen.getByRole('option', {name: 'Show other saved matches (1)'}));
    expect(screen.getAllByRole('option')).toHaveLength(2);
    expect(screen.getByRole('option', {name: '12 High Road, previous installation'})).toBeTruthy();
    // ArrowUp from no highlight goes to the last option.
    fireEvent.keyDown(screen.getByRole('combobox'), {key: 'ArrowUp'});
    expect(screen.getByRole('option', {name: '12 High Road, previous installation'})).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(screen.getByRole('combobox'), {key: 'Escape'});
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(dialogClosed).not.toHaveBeenCalled();
  });

  it('makes no more place requests after the server says lookup is not set up, and says so for a found position', async () => {
    vi.useFakeTimers();
    const send = vi.fn(async () => new Response(JSON.stringify({detail: 'Address lookup is not set up on this server.'}), {status: 503}));
    const places = createPlacesService(send);
    render(<Field places={places} />);
    fireEvent.focus(screen.getByRole('combobox'));
    type('10');
    await act(async () => vi.advanceTimersByTime(300));
    type('10 mill');
    await act(async () => vi.advanceTimersByTime(300));
    expect(send).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
    devices.locate.mockResolvedValue({latitude: 53.8, longitude: -1.55, accuracy: 5});
    fireEvent.click(screen.getByRole('button', {name: 'Use current GPS location'}));
    expect(await screen.findByRole('alert')).toHaveTextContent(LOCATION_NOT_SET_UP);
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('fills the address from the position, using the result with a road', async () => {
    devices.locate.mockResolvedValue({latitude: 53.8, longitude: -1.55, accuracy: 5});
    const onAddressSelect = vi.fn();
    const places = fakePlaces({
      reverseGeocode: vi.fn(async () => [
        {address_components: [{long_name: 'Leeds', types: ['postal_town']}], formatted_address: 'Leeds, UK'},
        {
          address_components: [
            {long_name: '7', types: ['street_number']},
            {long_name: 'Park Row', types: ['route']},
            {long_name: 'Leeds', types: ['postal_town']},
          ],
          formatted_address: '7 Park Row, Leeds',
        },
      ]),
    });
    render(<Field places={places} onAddressSelect={onAddressSelect} />);
    fireEvent.click(screen.getByRole('button', {name: 'Use current GPS location'}));
    await waitFor(() => expect(onAddressSelect).toHaveBeenCalledWith({addressLine1: '7 Park Row', city: 'Leeds', postcode: ''}));
    expect(screen.getByRole('combobox')).toHaveValue('7 Park Row');
  });
});
