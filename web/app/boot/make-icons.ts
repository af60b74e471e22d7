/**
 * Draws the product mark (a white lightning bolt on an orange rounded square)
 * into the PNG icons of web/public/icons and the SVG icons at the web root.
 * Run by hand when the mark changes:
 *   node web/app/boot/make-icons.ts
 * Only Node's own zlib is used, so the icons can be remade on any machine.
 */
import {writeFileSync, mkdirSync} from 'node:fs';
import {crc32, deflateSync} from 'node:zlib';

export const ICON_SIZES = [48, 72, 96, 128, 144, 152, 192, 256, 384, 512] as const;

// The corner radius of the square, as a share of its side.
const RADIUS = 0.22;

// The bolt in a unit square, clockwise.
const BOLT: Array<[number, number]> = [
  [0.56, 0.14],
  [0.27, 0.56],
  [0.47, 0.56],
  [0.41, 0.86],
  [0.73, 0.42],
  [0.53, 0.42],
];

function insidePolygon(x: number, y: number, poly: Array<[number, number]>): boolean {
  let inside = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i]!;
    const [xj, yj] = poly[j]!;
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function insideRoundedSquare(x: number, y: number, radius: number): boolean {
  const cx = Math.min(Math.max(x, radius), 1 - radius);
  const cy = Math.min(Math.max(y, radius), 1 - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
}

/** RGBA pixels of the mark at one size, 4 x 4 supersampled. */
export function drawMark(size: number): Uint8Array {
  const pixels = new Uint8Array(size * size * 4);
  const samples = 4;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0;
      let bolt = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const x = (px + (sx + 0.5) / samples) / size;
          const y = (py + (sy + 0.5) / samples) / size;
          if (!insideRoundedSquare(x, y, RADIUS)) continue;
          cover++;
          if (insidePolygon(x, y, BOLT)) bolt++;
        }
      }
      const total = samples * samples;
      const t = (px + py) / (2 * size);
      // Diagonal gradient from a warm orange to a deeper one.
      const bg = [240 - 26 * t, 122 - 40 * t, 62 - 20 * t];
      const b = cover === 0 ? 0 : bolt / cover;
      const o = (py * size + px) * 4;
      pixels[o] = Math.round(bg[0]! * (1 - b) + 255 * b);
      pixels[o + 1] = Math.round(bg[1]! * (1 - b) + 250 * b);
      pixels[o + 2] = Math.round(bg[2]! * (1 - b) + 244 * b);
      pixels[o + 3] = Math.round((cover / total) * 255);
    }
  }
  return pixels;
}

/** The SVG icons at the web root, by file name, with the size each one declares. */
export const SVG_ICONS = [
  {name: 'favicon.svg', size: 48},
  {name: 'apple-touch-icon.svg', size: 180},
  // Safari's pinned-tab mask: one colour, the bolt cut out of the square.
  {name: 'masked-icon.svg', size: 512, mask: true},
  {name: 'pwa-192x192.svg', size: 192},
  {name: 'pwa-512x512.svg', size: 512},
] as const;

/** The same mark as vector art, drawn on a 512-unit square. */
export function markSvg(size: number, mask = false): string {
  const u = (v: number) => Math.round(v * 512 * 100) / 100;
  const r = u(RADIUS);
  const square = `M${r} 0H${512 - r}A${r} ${r} 0 0 1 512 ${r}V${512 - r}A${r} ${r} 0 0 1 ${512 - r} 512H${r}A${r} ${r} 0 0 1 0 ${512 - r}V${r}A${r} ${r} 0 0 1 ${r} 0Z`;
  const bolt = `M${BOLT.map(([x, y]) => `${u(x)} ${u(y)}`).join('L')}Z`;
  const open = `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 512 512">`;
  if (mask) return `${open}<path fill="#000" fill-rule="evenodd" d="${square}${bolt}"/></svg>\n`;
  return (
    `${open}<defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">` +
    `<stop offset="0" stop-color="#f07a3e"/><stop offset="1" stop-color="#d6522a"/></linearGradient></defs>` +
    `<path fill="url(#bg)" d="${square}"/><path fill="#fffaf4" d="${bolt}"/></svg>\n`
  );
}

function chunk(type: string, data: Uint8Array): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

export function encodePng(size: number, rgba: Uint8Array): Buffer {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    rows[y * (size * 4 + 1)] = 0; // no filter
    Buffer.from(rgba.buffer, rgba.byteOffset + y * size * 4, size * 4).copy(rows, y * (size * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows, {level: 9})),
    chunk('IEND', new Uint8Array()),
  ]);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = new URL('../../public/icons/', import.meta.url);
  mkdirSync(dir, {recursive: true});
  for (const size of ICON_SIZES) {
    writeFileSync(new URL(`icon-${size}x${size}.png`, dir), encodePng(size, drawMark(size)));
  }
  for (const icon of SVG_ICONS) {
    writeFileSync(new URL(`../${icon.name}`, dir), markSvg(icon.size, 'mask' in icon && icon.mask));
  }
}
