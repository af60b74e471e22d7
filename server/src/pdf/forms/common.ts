import type {Cell, LayoutDocument, LayoutNode, Sequence, TableRow} from './layout.ts';

/** What the server adds to a payload from the asking company's own records. */
export interface FormContext {
  company: CompanyDetails | null;
  /** True when the payload or the report's client asks to hide the branding. */
  whiteLabel: boolean;
  /** The company logo (never set while white label is on). */
  logo: Buffer | null;
  /** Signature images by signature block path, e.g. "part11b_summary.testedBy". */
  signatures: Map<string, Buffer>;
}

export interface CompanyDetails {
  companyName: string | null;
  tradingTitle: string | null;
  address: string | null;
  postcode: string | null;
  contactInfo: string | null;
  schemeName: string | null;
  registrationNumber: string | null;
  branchNo: string | null;
}

export type Json = null | boolean | number | string | Json[] | {[key: string]: Json};
export type JsonObject = {[key: string]: Json};

export const HEADING_FILL = '#1f3a5f';
export const LABEL_FILL = '#eef2f7';

export function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function objectAt(value: unknown, ...path: string[]): JsonObject {
  let at: unknown = value;
  for (const key of path) at = isObject(at) ? at[key] : undefined;
  return isObject(at) ? at : {};
}

/** Printable text of a stored value: true and false print as ✓ and ✗, lists are joined. */
export function show(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (value === true || value === 'true') return '✓';
  if (value === false || value === 'false') return '✗';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) return value.map(show).filter(Boolean).join(', ');
  return '';
}

/** "maxZsMeasuredOhms" → "Max zs measured ohms". */
export function humanise(key: string): string {
  const words = key
    .replace(/_/g, ' ')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/\s+/g, ' ')
    .trim()
    .toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export function heading(text: string): LayoutNode {
  return {
    type: 'block',
    fill: HEADING_FILL,
    padding: [3, 5, 3, 5],
    keepTogether: true,
    keepWithNext: true,
    children: [{type: 'text', text, bold: true, size: 9.5, color: '#ffffff'}],
  };
}

/** A section: its heading kept with the start of its content. */
export function section(title: string, children: LayoutNode[]): LayoutNode[] {
  return [heading(title), ...children];
}

/** Label and value pairs, two pairs to a row. */
export function fieldGrid(fields: [string, string][], pairsPerRow = 2): LayoutNode {
  const rows: TableRow[] = [];
  for (let i = 0; i < fields.length; i += pairsPerRow) {
    const cells: Cell[] = [];
    for (let j = 0; j < pairsPerRow; j++) {
      const field = fields[i + j];
      cells.push({text: field?.[0] ?? '', fill: LABEL_FILL, bold: true}, field?.[1] ?? '');
    }
    rows.push(cells);
  }
  const columns = Array.from({length: pairsPerRow}, () => [2, 3]).flat();
  return {type: 'table', columns, rows, size: 8, ruleColor: '#9aa7b8'};
}

/** Every leaf of a stored part as a labelled field, nested keys joined with " › ". */
export function flatten(value: unknown, prefix = '', out: [string, string][] = []): [string, string][] {
  if (isObject(value)) {
    for (const [key, inner] of Object.entries(value)) {
      if (/signature$/i.test(key) && typeof inner === 'string' && inner.startsWith('data:')) continue;
      flatten(inner, prefix ? `${prefix} › ${humanise(key)}` : humanise(key), out);
    }
  } else if (Array.isArray(value) && value.some((item) => isObject(item) || Array.isArray(item))) {
    value.forEach((item, index) => flatten(item, `${prefix} ${index + 1}`, out));
  } else {
    const text = show(value);
    if (text !== '') out.push([prefix, text]);
  }
  return out;
}

export function imageData(images: Record<string, string>, id: string, bytes: Buffer | null | undefined): string | null {
  if (!bytes) return null;
  images[id] = bytes.toString('base64');
  return id;
}

/** The company block at the top of the first page: logo and trading name unless white label. */
export function brandHeader(title: string, subtitle: string, context: FormContext, images: Record<string, string>): LayoutNode {
  const logo = context.whiteLabel ? null : imageData(images, 'logo', context.logo);
  const company = context.company;
  const lines: LayoutNode[] = [];
  if (company && !context.whiteLabel) {
    const name = company.tradingTitle || company.companyName;
    if (name) lines.push({type: 'text', text: name, bold: true, size: 11, align: 'right'});
  }
  return {
    type: 'row',
    gap: 8,
    columns: [
      {
        width: 3,
        children: [
          {type: 'text', text: title, bold: true, size: 14, color: HEADING_FILL},
          {type: 'text', text: subtitle, size: 8.5},
        ],
      },
      {width: 2, children: logo ? [{type: 'image', src: logo, height: 42, width: 150, align: 'right'}, ...lines] : lines},
    ],
  };
}

export function footer(details: JsonObject): Sequence['footer'] {
  const serial = show(details.serialNumber);
  const lock = show(details.lockReferenceNumber);
  return {
    left: serial ? `Serial number ${serial}` : '',
    center: lock ? `Lock reference ${lock}` : '',
    right: 'Page {page} of {pages}',
  };
}

export function document(title: string, images: Record<string, string>, sequences: Sequence[]): LayoutDocument {
  return {title, author: 'Kelvanor', images, sequences};
}

/** A signatory: name, position and date, with the signature image when the company holds one. */
export function signatureBlock(
  title: string,
  block: JsonObject,
  image: Buffer | null | undefined,
  images: Record<string, string>,
  id: string,
  nameKey = 'name',
  signatureKey = 'signature',
): LayoutNode {
  const src = imageData(images, `signature:${id}`, image);
  const typed = show(block[signatureKey]);
  const fields: [string, string][] = [
    ['Name', show(block[nameKey])],
    ['Position', show(block.position)],
    ['Date', show(block.date)],
  ];
  return {
    type: 'block',
    border: 0.5,
    borderColor: '#9aa7b8',
    padding: 4,
    gap: 3,
    keepTogether: true,
    children: [
      {type: 'text', text: title, bold: true, size: 8.5},
      {
        type: 'row',
        gap: 6,
        columns: [
          {
            width: 3,
            children: [
              fieldGrid(
                fields.filter(([, value]) => value !== ''),
                1,
              ),
            ],
          },
          {
            width: 2,
            children: src
              ? [{type: 'image', src, height: 34, width: 140}]
              : [{type: 'text', text: typed.startsWith('data:') ? '' : typed, italic: true, size: 10}],
          },
        ],
      },
    ],
  };
}
