/** What a certificate prints where an image had to be left out. */
export const IMAGE_LEFT_OUT = 'Image left out: it is too large to print.';

/** The renderer's answer when an image's header declares more pixels than it decodes. */
const TOO_LARGE = /^The image "(.*)" is too large to print\.$/;

/** The image a renderer refusal names as too large, if that is what it says. */
export function tooLargeImage(message: string): string | null {
  return TOO_LARGE.exec(message)?.[1] ?? null;
}

/**
 * The layout document without the named images: each place one was drawn says
 * so in words, and the rest of the certificate prints as it was.
 */
export function withoutImages(layout: unknown, ids: string[]): unknown {
  const omit = new Set(ids);
  const walk = (node: unknown): unknown => {
    if (Array.isArray(node)) return node.map(walk);
    if (node === null || typeof node !== 'object') return node;
    const object = node as Record<string, unknown>;
    if (object.type === 'image' && typeof object.src === 'string' && omit.has(object.src)) {
      return {type: 'text', text: IMAGE_LEFT_OUT, italic: true, size: 7, color: '#555555'};
    }
    const out: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(object)) out[key] = walk(value);
    return out;
  };
  const document = walk(layout) as Record<string, unknown>;
  if (document.images && typeof document.images === 'object') {
    document.images = Object.fromEntries(Object.entries(document.images as Record<string, unknown>).filter(([id]) => !omit.has(id)));
  }
  return document;
}
