import {describe, expect, it} from 'vitest';
import type {FormContext, JsonObject} from './common.ts';
import {genericForm} from './generic.ts';
import type {LayoutNode} from './layout.ts';

const context: FormContext = {company: null, whiteLabel: false, logo: null, signatures: new Map()};

/** Every text the layout prints, depth first. */
function texts(node: unknown, out: string[] = []): string[] {
  if (Array.isArray(node)) node.forEach((child) => texts(child, out));
  else if (node && typeof node === 'object') {
    const value = node as {type?: string; text?: unknown};
    if (value.type === 'text' && typeof value.text === 'string') out.push(value.text);
    for (const child of Object.values(node)) if (child && typeof child === 'object') texts(child, out);
  }
  return out;
}

describe('genericForm title', () => {
  it.each([
    ['EIC', 'eicDetails', 'Electrical Installation Certificate'],
    ['COC', 'cocDetails', 'Certificate of Construction (Scotland)'],
  ])('a %s prints its own name in the header and the document title', (type, detailsKey, title) => {
    const payload: JsonObject = {type, certificateRevision: 'AM4', [detailsKey]: {serialNumber: 'S-12', reportId: 'r1'}, part1: {}};
    const layout = genericForm(payload, context);
    expect(layout.title).toBe(`${title} S-12`);
    const header = layout.sequences[0]!.content[0] as LayoutNode;
    expect(texts(header)[0]).toBe(title);
    expect(texts(layout).join('\n')).not.toMatch(/Certificate of Compliance/);
  });
});
