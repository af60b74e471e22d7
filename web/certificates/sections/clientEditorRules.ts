// The client editor's rules: the form a client opens as, the address it is stored
// with, what counts as unsaved input, and which logo files are taken. DOM-free.
import type {Client} from '../../data/schema.ts';

export const CLIENT_LOGO_MAX_BYTES = 5 * 1024 * 1024;
export const CLIENT_LOGO_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/webp'];
export const LOGO_TYPE_MESSAGE = 'Logo must be a PNG, JPEG, or WebP image.';
export const LOGO_SIZE_MESSAGE = 'Logo image must be less than 5MB.';

export interface ClientForm {
  name: string;
  addressLine1: string;
  city: string;
  postcode: string;
  phone: string;
  email: string;
  contactPerson: string;
  contractorRefNo: string;
  logoUrl: string;
  showLogoOnCircuitLabels: boolean;
  whiteLabel: boolean;
}

export const EMPTY_CLIENT_FORM: ClientForm = {
  name: '',
  addressLine1: '',
  city: '',
  postcode: '',
  phone: '',
  email: '',
  contactPerson: '',
  contractorRefNo: '',
  logoUrl: '',
  showLogoOnCircuitLabels: true,
  whiteLabel: false,
};

/** The form of a stored client: its whole address goes into line 1, which is not split again. */
export function clientFormOf(client: Partial<Client> | null | undefined): ClientForm {
  if (!client) return EMPTY_CLIENT_FORM;
  return {
    name: client.name ?? '',
    addressLine1: client.address ?? '',
    city: '',
    postcode: client.postcode ?? '',
    phone: client.phone ?? '',
    email: client.email ?? '',
    contactPerson: client.contactPerson ?? '',
    contractorRefNo: client.contractorRefNo ?? '',
    logoUrl: client.logoUrl ?? '',
    showLogoOnCircuitLabels: client.showLogoOnCircuitLabels ?? true,
    whiteLabel: client.whiteLabel ?? false,
  };
}

/** Line 1 and town, each kept only when it has text, joined by ", ". */
export function clientAddress(form: Pick<ClientForm, 'addressLine1' | 'city'>): string {
  return [form.addressLine1, form.city].filter((part) => part.trim() !== '').join(', ');
}

export function isClientFormDirty(form: ClientForm, initial: ClientForm): boolean {
  return (Object.keys(form) as (keyof ClientForm)[]).some((key) => form[key] !== initial[key]);
}

/** Why a chosen logo is refused, or null: PNG, JPEG or WebP up to and including 5 MiB. */
export function logoFileError(file: {type: string; size: number}): string | null {
  if (!CLIENT_LOGO_TYPES.includes(file.type)) return LOGO_TYPE_MESSAGE;
  if (file.size > CLIENT_LOGO_MAX_BYTES) return LOGO_SIZE_MESSAGE;
  return null;
}

/** The fields written for the form; empty optional texts are stored as absent. */
export function clientFields(form: ClientForm, logoUrl: string) {
  const optional = (value: string) => (value.trim() ? value : null);
  return {
    name: form.name,
    address: optional(clientAddress(form)),
    postcode: optional(form.postcode),
    phone: optional(form.phone),
    email: optional(form.email),
    contactPerson: optional(form.contactPerson),
    contractorRefNo: optional(form.contractorRefNo),
    logoUrl: logoUrl || null,
    showLogoOnCircuitLabels: form.showLogoOnCircuitLabels,
    whiteLabel: form.whiteLabel,
  };
}
