// A photographed or fed-in-crooked sheet comes back turned by a degree or
// two. Over the width of a schedule that is more than a row's height, so the
// recogniser's lines would run across two printed rows and the columns would
// lean into each other. The page is levelled before it is read: the slope is
// the one at which the dark pixels' horizontal projection is sharpest (ruled
// lines and lines of text both run along the rows), and the grey image is
// turned back by it.

/** Slopes beyond this are not a crooked sheet but a sideways or upside-down one, which levelling does not mend. */
const MAX_DEGREES = 5;
/** Below this the drift over a page's width is a few pixels, which the table rules absorb; the image is left as it is. */
const LEVEL_DEGREES = 0.1;
const DARK = 128;

/**
 * The slope (vertical pixels per horizontal pixel, y downwards) of the
 * printed rows of an 8-bit grey image, 0 when it has too little ink to tell.
 */
export function skewOfImage(grey: Uint8Array, width: number, height: number): number {
  // About 1500 samples across the longer side: enough for a tenth of a degree, cheap at 300 dpi.
  const step = Math.max(1, Math.round(Math.max(width, height) / 1500));
  const xs: number[] = [];
  const ys: number[] = [];
  for (let y = 0; y < height; y += step) {
    const row = y * width;
    for (let x = 0; x < width; x += step) {
      if (grey[row + x]! < DARK) {
        xs.push(x);
        ys.push(y);
      }
    }
  }
  if (xs.length < 50) return 0;
  const reach = Math.ceil((width * Math.tan((MAX_DEGREES * Math.PI) / 180)) / step) + 1;
  const bins = new Float64Array(Math.ceil(height / step) + 2 * reach + 2);
  // Bins as wide as the sampling step, so that no slope lines the sampled rows up better than another.
  const sharpness = (degrees: number): number => {
    const slope = Math.tan((degrees * Math.PI) / 180);
    bins.fill(0);
    for (let i = 0; i < xs.length; i++) bins[Math.floor((ys[i]! - slope * xs[i]!) / step) + reach]!++;
    let sum = 0;
    for (const count of bins) sum += count * count;
    return sum;
  };
  const best = (from: number, to: number, by: number): number => {
    let at = 0;
    let top = -1;
    for (let degrees = from; degrees <= to + by / 2; degrees += by) {
      const value = sharpness(degrees);
      // Ties go to the smaller turn, so a blank or uniform page stays as it is.
      if (value > top || (value === top && Math.abs(degrees) < Math.abs(at))) [at, top] = [degrees, value];
    }
    return at;
  };
  // Coarse, then fine around the coarse peak: a long rule's peak is narrow but sits inside the wider one of the text lines.
  const coarse = best(-MAX_DEGREES, MAX_DEGREES, 0.2);
  const fine = best(coarse - 0.3, coarse + 0.3, 0.02);
  return Math.tan((fine * Math.PI) / 180);
}

/**
 * The image turned about its centre so that rows of the given slope come out
 * level, the same size, with white where nothing of the original falls
 * (bilinear, so thin strokes and decimal points survive).
 */
export function rotateGrey(grey: Uint8Array, width: number, height: number, slope: number): Uint8Array {
  const out = new Uint8Array(width * height);
  const cos = 1 / Math.sqrt(1 + slope * slope);
  const sin = slope * cos;
  const cx = (width - 1) / 2;
  const cy = (height - 1) / 2;
  for (let y = 0; y < height; y++) {
    const dy = y - cy;
    let sx = cx - cx * cos - dy * sin;
    let sy = cy - cx * sin + dy * cos;
    const row = y * width;
    for (let x = 0; x < width; x++, sx += cos, sy += sin) {
      const x0 = Math.floor(sx);
      const y0 = Math.floor(sy);
      if (x0 < 0 || y0 < 0 || x0 + 1 >= width || y0 + 1 >= height) {
        out[row + x] = 255;
        continue;
      }
      const fx = sx - x0;
      const fy = sy - y0;
      const at = y0 * width + x0;
      const top = grey[at]! + (grey[at + 1]! - grey[at]!) * fx;
      const bottom = grey[at + width]! + (grey[at + width + 1]! - grey[at + width]!) * fx;
      out[row + x] = Math.round(top + (bottom - top) * fy);
    }
  }
  return out;
}

/** The image levelled when it is turned by more than a tenth of a degree, else the image itself. */
export function deskewed(grey: Uint8Array, width: number, height: number): Uint8Array {
  const slope = skewOfImage(grey, width, height);
  if (Math.abs(slope) < Math.tan((LEVEL_DEGREES * Math.PI) / 180)) return grey;
  return rotateGrey(grey, width, height, slope);
}
