// The dot figures of the thinking orb: pure geometry, no DOM. Each figure
// turns (time, canvas size, options) into dots and lines in canvas pixels.

export type OrbState = 'working' | 'searching' | 'solving' | 'listening' | 'connecting' | 'weaving' | 'composing' | 'breathing' | 'shaping';

export type Figure = 'orbits' | 'globe' | 'rubik' | 'wave' | 'web' | 'braid' | 'ribbon' | 'ring' | 'morph';

export type OrbPixelSize = 64 | 32 | 20;

export interface Dot {
  x: number;
  y: number;
  z: number;
  r: number;
  white: number;
  a: number;
}

export interface Line {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  white: number;
  a: number;
  w: number;
}

export interface Scene {
  dots: Dot[];
  lines: Line[];
}

export type FigureOptions = Record<string, number>;

export const FIGURE_OF_STATE: Record<OrbState, Figure> = {
  working: 'orbits',
  searching: 'globe',
  solving: 'rubik',
  listening: 'wave',
  connecting: 'web',
  weaving: 'braid',
  composing: 'ribbon',
  breathing: 'ring',
  shaping: 'morph',
};

export const ORB_STATE_LABELS: Record<OrbState, string> = {
  working: 'Working…',
  searching: 'Searching…',
  solving: 'Solving…',
  listening: 'Listening…',
  connecting: 'Connecting…',
  weaving: 'Weaving…',
  composing: 'Composing…',
  breathing: 'Thinking…',
  shaping: 'Shaping…',
};

const COMMON = {rsPow: 0.6, rMin: 0.3};

const BASE_OPTIONS: Record<Figure, FigureOptions> = {
  globe: {latRings: 17, lonDensity: 44, rBase: 0.6, rDepth: 1.7, rBoost: 1, inkFar: 0.62, inkSpan: 0.54, ...COMMON},
  orbits: {orbitN: 12, ghostN: 40, ghostR: 0.9, ghostA: 0.5, particles: 3, partR: 1.2, partRDepth: 1.6, ...COMMON},
  rubik: {
    latRings: 15,
    lonDensity: 40,
    moveCount: 14,
    rBase: 0.6,
    rDepth: 1.7,
    rActive: 0.3,
    inkFar: 0.62,
    inkSpan: 0.54,
    ...COMMON,
  },
  wave: {rings: 15, lonDensity: 40, rBase: 0.6, rDepth: 1.7, ...COMMON},
  web: {nodeN: 30, thr: 0.72, signals: 5, nodeR: 1.4, nodeRDepth: 1.8, lineW: 0.8, ...COMMON},
  braid: {strandN: 52, turns: 3, ghostN: 150, rBase: 1.2, rDepth: 1.8, ...COMMON},
  ribbon: {lanes: 5, segs: 88, ghostN: 150, rBase: 1.1, rDepth: 1.7, ...COMMON},
  ring: {lanes: 5, segs: 88, ghostN: 0, faceOn: 1, rBase: 1.1, rDepth: 1.7, ...COMMON},
  morph: {rDot: 0.021, iconD: 1, rMin: 0.25},
};

interface Tuning {
  speed: number;
  count: number;
  size: number;
  extra?: FigureOptions;
}

const TUNING: Record<Figure, Record<OrbPixelSize, Tuning>> = {
  orbits: {
    64: {speed: 1.885, count: 1, size: 1},
    32: {speed: 2.9072, count: 0.4251, size: 1.6849},
    20: {speed: 3.9, count: 0.238, size: 2.4},
  },
  globe: {
    64: {speed: 2.015, count: 0.42, size: 1.15, extra: {scanMul: 4.08, dimBase: 0.45}},
    32: {speed: 2.3803, count: 0.1839, size: 1.4769, extra: {scanMul: 4.2301, dimBase: 0.45}},
    20: {speed: 2.665, count: 0.105, size: 1.75, extra: {scanMul: 4.335, dimBase: 0.45}},
  },
  rubik: {
    64: {speed: 1.82, count: 0.35, size: 1.05},
    32: {speed: 1.8964, count: 0.1537, size: 1.4951},
    20: {speed: 1.95, count: 0.088, size: 1.9},
  },
  wave: {
    64: {speed: 4.388, count: 0.341, size: 1},
    32: {speed: 4.1512, count: 0.169, size: 1.3232},
    20: {speed: 3.998, count: 0.105, size: 1.6},
  },
  web: {
    64: {speed: 3.315, count: 1.35, size: 0.95},
    32: {speed: 5.0104, count: 0.4942, size: 1.2571},
    20: {speed: 6.63, count: 0.25, size: 1.52},
  },
  braid: {
    64: {speed: 1.625, count: 0.5, size: 1},
    32: {speed: 2.2234, count: 0.2056, size: 1.2011},
    20: {speed: 2.75, count: 0.1125, size: 1.36},
  },
  ribbon: {
    64: {speed: 2.34, count: 0.25, size: 0.85, extra: {spin: 0, bandMul: 3.9, wobMul: 1}},
    32: {speed: 2.7776, count: 0.0969, size: 0.9766, extra: {spin: 0, bandMul: 4.49, wobMul: 1}},
    20: {speed: 3.12, count: 0.051, size: 1.073, extra: {spin: 0, bandMul: 4.94, wobMul: 1}},
  },
  ring: {
    64: {speed: 3.24, count: 0.25, size: 0.956, extra: {spin: 0, bandMul: 3.627, wobMul: 0.368}},
    32: {speed: 3.5517, count: 0.0678, size: 1.31, extra: {spin: 0, bandMul: 3.8265, wobMul: 0.4751}},
    20: {speed: 3.78, count: 0.028, size: 1.622, extra: {spin: 0, bandMul: 3.968, wobMul: 0.565}},
  },
  morph: {
    64: {speed: 2.405, count: 0.702, size: 0.395, extra: {spread: 1.45}},
    32: {speed: 2.2057, count: 0.5937, size: 0.6916, extra: {spread: 1.45}},
    20: {speed: 2.08, count: 0.53, size: 1.011, extra: {spread: 1.45}},
  },
};

const RADIUS_OPTIONS = ['rBase', 'rDepth', 'rActive', 'rDot', 'ghostR', 'partR', 'partRDepth', 'nodeR', 'nodeRDepth'];
const COUNT_OPTIONS = ['orbitN', 'ghostN', 'nodeN', 'strandN', 'signals'];
const COUNT_PAIRS: [string, string][] = [
  ['latRings', 'lonDensity'],
  ['rings', 'lonDensity'],
  ['lanes', 'segs'],
];

export function scaleByCount(options: FigureOptions, c: number): FigureOptions {
  const out = {...options};
  const pair = COUNT_PAIRS.find(([a, b]) => a in out && b in out);
  if (pair) for (const key of pair) out[key] = Math.max(2, Math.round((out[key] ?? 0) * Math.sqrt(c)));
  for (const key of COUNT_OPTIONS) {
    const v = out[key];
    if (v !== undefined && v !== 0) out[key] = Math.max(1, Math.round(v * c));
  }
  if (out.iconD !== undefined) out.iconD = Math.max(0.02, out.iconD * c);
  return out;
}

export function scaleRadii(options: FigureOptions, s: number): FigureOptions {
  const out = {...options};
  for (const key of RADIUS_OPTIONS) if (out[key] !== undefined) out[key] = (out[key] ?? 0) * s;
  return out;
}

export interface ResolvedFigure {
  figure: Figure;
  speed: number;
  options: FigureOptions;
}

const resolved = new Map<string, ResolvedFigure>();

/** Figure, speed and scaled options of a state at a pixel size; computed once per pair. */
export function resolveFigure(state: OrbState, size: OrbPixelSize): ResolvedFigure {
  const key = `${state}:${size}`;
  const cached = resolved.get(key);
  if (cached) return cached;
  const figure = FIGURE_OF_STATE[state];
  const tuning = TUNING[figure][size];
  const options = {...scaleRadii(scaleByCount(BASE_OPTIONS[figure], tuning.count), tuning.size), ...tuning.extra};
  const entry = {figure, speed: tuning.speed, options};
  resolved.set(key, entry);
  return entry;
}

// ------------------------------------------------------------- geometry

type Vec = [number, number, number];

const fract = (v: number) => v - Math.floor(v);
export const hash = (x: number, y: number) => fract(Math.sin(12.9898 * x + 78.233 * y) * 43758.5453);

export function noise(x: number, y: number): number {
  const ix = Math.floor(x);
  const iy = Math.floor(y);
  const fx = x - ix;
  const fy = y - iy;
  const sx = fx * fx * (3 - 2 * fx);
  const sy = fy * fy * (3 - 2 * fy);
  const top = hash(ix, iy) + (hash(ix + 1, iy) - hash(ix, iy)) * sx;
  const bottom = hash(ix, iy + 1) + (hash(ix + 1, iy + 1) - hash(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

function fibonacciPoint(i: number, n: number): Vec {
  const y = 1 - (2 * (i + 0.5)) / n;
  const radius = Math.sqrt(Math.max(0, 1 - y * y));
  const angle = i * Math.PI * (3 - Math.sqrt(5));
  return [radius * Math.cos(angle), y, radius * Math.sin(angle)];
}

function normalise(v: Vec): Vec {
  const length = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / length, v[1] / length, v[2] / length];
}

function cross(a: Vec, b: Vec): Vec {
  return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
}

interface Projector {
  (p: Vec): {x: number; y: number; z: number};
}

function projector(yaw: number, pitch: number, cx: number, cy: number, scale: number): Projector {
  const cyaw = Math.cos(yaw);
  const syaw = Math.sin(yaw);
  const cp = Math.cos(pitch);
  const sp = Math.sin(pitch);
  return ([x, y, z]) => {
    const x1 = x * cyaw + z * syaw;
    const z1 = -x * syaw + z * cyaw;
    const y2 = y * cp - z1 * sp;
    const z2 = y * sp + z1 * cp;
    return {x: cx + x1 * scale, y: cy - y2 * scale, z: z2};
  };
}

const depthFactor = (z: number, radius: number) => (z / radius + 1) / 2;

/** Points of the latitude rings of a unit sphere, as the globe lays them out. */
function latitudePoints(latRings: number, lonDensity: number): {p: Vec; theta: number}[] {
  const points: {p: Vec; theta: number}[] = [];
  for (let i = 0; i <= latRings; i++) {
    const phi = -Math.PI / 2 + (i * Math.PI) / latRings;
    const count = Math.max(1, Math.round(Math.abs(Math.cos(phi)) * lonDensity));
    for (let j = 0; j < count; j++) {
      const theta = (2 * Math.PI * j) / count;
      points.push({p: [Math.cos(phi) * Math.cos(theta), Math.sin(phi), Math.cos(phi) * Math.sin(theta)], theta});
    }
  }
  return points;
}

function ghostSphere(dots: Dot[], project: Projector, n: number, R: number, k: number) {
  for (let i = 0; i < n; i++) {
    const [x, y, z] = fibonacciPoint(i, n);
    const q = project([x * R, y * R, z * R]);
    const d = depthFactor(q.z, R);
    dots.push({...q, r: 0.8 * k, white: 0.78, a: 0.1 + 0.22 * d});
  }
}

const o = (options: FigureOptions, key: string, fallback = 0) => options[key] ?? fallback;

function globe(t: number, S: number, opt: FigureOptions, k: number): Scene {
  const dots: Dot[] = [];
  const project = projector(0.5 * t, 0.4 + 0.06 * Math.sin(0.35 * t), S / 2, S / 2, 0.41 * S);
  const sigma = t * (0.5 + 1.2 * o(opt, 'scanMul'));
  const dimBase = o(opt, 'dimBase');
  for (const {p, theta} of latitudePoints(o(opt, 'latRings'), o(opt, 'lonDensity'))) {
    const q = project(p);
    const d = depthFactor(q.z, 1);
    let delta = (theta + 0.5 * t - sigma) % (2 * Math.PI);
    if (delta > Math.PI) delta -= 2 * Math.PI;
    if (delta < -Math.PI) delta += 2 * Math.PI;
    const b = Math.exp((-delta * delta) / 0.18) * Math.max(0, q.z);
    dots.push({
      ...q,
      r: (o(opt, 'rBase') + o(opt, 'rDepth') * d + o(opt, 'rBoost') * b) * k,
      white: o(opt, 'inkFar') - o(opt, 'inkSpan') * d,
      a: dimBase + (1 - dimBase) * Math.min(1, b),
    });
  }
  return {dots, lines: []};
}

function orbits(t: number, S: number, opt: FigureOptions, k: number): Scene {
  const dots: Dot[] = [];
  const R = 0.41 * S;
  const project = projector(0.12 * t, 0.3, S / 2, S / 2, 1);
  const ghostN = o(opt, 'ghostN');
  const particles = o(opt, 'particles');
  for (let j = 0; j < o(opt, 'orbitN'); j++) {
    const u = hash(j, 1.7);
    const g = hash(j, 5.2);
    const w = hash(j, 8.9);
    const radius = R * (0.45 + 0.52 * u);
    const azimuth = 2 * Math.PI * u;
    const polar = Math.acos(2 * g - 1);
    const n: Vec = [Math.sin(polar) * Math.cos(azimuth), Math.sin(polar) * Math.sin(azimuth), Math.cos(polar)];
    const a1: Vec = Math.hypot(n[0], n[1]) < 1e-9 ? [1, 0, 0] : normalise([-n[1], n[0], 0]);
    const a2 = cross(n, a1);
    const speed = (0.25 + 0.55 * w) * (w > 0.5 ? 1 : -1);
    const at = (angle: number): Vec => [
      radius * (a1[0] * Math.cos(angle) + a2[0] * Math.sin(angle)),
      radius * (a1[1] * Math.cos(angle) + a2[1] * Math.sin(angle)),
      radius * (a1[2] * Math.cos(angle) + a2[2] * Math.sin(angle)),
    ];
    for (let m = 0; m < ghostN; m++) {
      const q = project(at((2 * Math.PI * m) / ghostN));
      const d = depthFactor(q.z, radius);
      dots.push({...q, r: o(opt, 'ghostR') * k, white: 0.72, a: o(opt, 'ghostA') * (0.4 + 0.6 * d)});
    }
    for (let p = 0; p < particles; p++) {
      const q = project(at(t * speed + (2 * Math.PI * p) / particles + 6 * g));
      const d = depthFactor(q.z, radius);
      dots.push({...q, r: (o(opt, 'partR') + o(opt, 'partRDepth') * d) * k, white: 0.3 - 0.22 * d, a: 1});
    }
  }
  return {dots, lines: []};
}

const RUBIK_STEP = 0.42;
const RUBIK_REST = 1.2;

function rotateAbout(p: Vec, axis: number, angle: number): Vec {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  const [x, y, z] = p;
  if (axis === 0) return [x, y * c - z * s, y * s + z * c];
  if (axis === 1) return [x * c + z * s, y, -x * s + z * c];
  return [x * c - y * s, x * s + y * c, z];
}

function rubik(t: number, S: number, opt: FigureOptions, k: number): Scene {
  const dots: Dot[] = [];
  const project = projector(0.55 * t, 0.35 + 0.1 * Math.sin(0.9 * t), S / 2, S / 2, 0.41 * S);
  const moveCount = o(opt, 'moveCount');
  const moves = Array.from({length: moveCount}, (_, i) => ({
    axis: Math.min(2, Math.floor(3 * hash(i, 2.3))),
    slab: -1 + 0.5 * Math.min(3, Math.floor(4 * hash(i, 5.9))),
    angle: (hash(i, 7.7) < 0.5 ? 1 : -1) * (Math.PI / 2),
  }));
  const half = moveCount * RUBIK_STEP;
  const tc = t % (2 * half + RUBIK_REST);
  const ease = (f: number) => 1 - Math.pow(1 - Math.min(1, f / 0.7), 3);
  const amounts = moves.map((_, m) => {
    if (tc < half) {
      const f = Math.min(1, Math.max(0, (tc - m * RUBIK_STEP) / RUBIK_STEP));
      return f === 0 ? 0 : ease(f);
    }
    if (tc < 2 * half) {
      const f = Math.min(1, Math.max(0, (tc - half - (moveCount - 1 - m) * RUBIK_STEP) / RUBIK_STEP));
      return f === 0 ? 1 : 1 - ease(f);
    }
    return 0;
  });
  const active = tc < half ? Math.floor(tc / RUBIK_STEP) : tc < 2 * half ? moveCount - 1 - Math.floor((tc - half) / RUBIK_STEP) : -1;
  for (const {p} of latitudePoints(o(opt, 'latRings'), o(opt, 'lonDensity'))) {
    let point = p;
    let isActive = false;
    moves.forEach((move, m) => {
      const coordinate = point[move.axis] ?? 0;
      if (coordinate >= move.slab && coordinate < move.slab + 0.5) {
        if (m === active) isActive = true;
        const amount = amounts[m] ?? 0;
        if (amount !== 0) point = rotateAbout(point, move.axis, move.angle * amount);
      }
    });
    const q = project(point);
    const d = depthFactor(q.z, 1);
    dots.push({
      ...q,
      r: (o(opt, 'rBase') + o(opt, 'rDepth') * d + (isActive ? o(opt, 'rActive') : 0)) * k,
      white: o(opt, 'inkFar') - o(opt, 'inkSpan') * d - (isActive ? 0.14 : 0),
      a: 1,
    });
  }
  return {dots, lines: []};
}

function wave(t: number, S: number, opt: FigureOptions, k: number): Scene {
  const dots: Dot[] = [];
  const R = 0.437 * S;
  const project = projector(0.18 * t, 0.38, S / 2, S / 2, 1);
  const rings = o(opt, 'rings');
  const lonDensity = o(opt, 'lonDensity');
  for (let i = 0; i <= rings; i++) {
    const w = 0.62 * Math.sin(2.1 * t - 0.52 * i) + 0.38 * Math.sin(1.27 * t + 0.83 * i);
    const ringRadius = R * (0.88 + 0.105 * w);
    const phi = -Math.PI / 2 + (i * Math.PI) / rings;
    const count = Math.max(1, Math.round(Math.abs(Math.cos(phi)) * lonDensity));
    for (let j = 0; j < count; j++) {
      const theta = (2 * Math.PI * j) / count;
      const q = project([ringRadius * Math.cos(phi) * Math.cos(theta), ringRadius * Math.sin(phi), ringRadius * Math.cos(phi) * Math.sin(theta)]);
      const d = depthFactor(q.z, ringRadius);
      const lift = Math.max(0, w);
      dots.push({
        ...q,
        r: (o(opt, 'rBase') + o(opt, 'rDepth') * d) * (1 + 0.4 * lift) * k,
        white: 0.66 - 0.56 * d - 0.1 * lift,
        a: 1,
      });
    }
  }
  return {dots, lines: []};
}

function web(t: number, S: number, opt: FigureOptions, k: number): Scene {
  const dots: Dot[] = [];
  const lines: Line[] = [];
  const project = projector(0.12 * t, 0.32, S / 2, S / 2, 0.4 * S);
  const nodeN = o(opt, 'nodeN');
  const thr = o(opt, 'thr');
  const nodes: Vec[] = Array.from({length: nodeN}, (_, j) => {
    const [x, y, z] = fibonacciPoint(j, nodeN);
    return normalise([
      x + 0.6 * (noise(0.31 * j + 9, 0.24 * t) - 0.5),
      y + 0.6 * (noise(0.53 * j + 27, 0.21 * t) - 0.5),
      z + 0.6 * (noise(0.77 * j + 55, 0.27 * t) - 0.5),
    ]);
  });
  const projected = nodes.map((node) => project(node));
  for (let a = 0; a < nodeN; a++) {
    for (let b = a + 1; b < nodeN; b++) {
      const na = nodes[a] as Vec;
      const nb = nodes[b] as Vec;
      const L = Math.hypot(na[0] - nb[0], na[1] - nb[1], na[2] - nb[2]);
      if (L >= thr) continue;
      const pa = projected[a] as {x: number; y: number; z: number};
      const pb = projected[b] as {x: number; y: number; z: number};
      const meanDepth = (depthFactor(pa.z, 1) + depthFactor(pb.z, 1)) / 2;
      lines.push({
        x1: pa.x,
        y1: pa.y,
        x2: pb.x,
        y2: pb.y,
        white: 0.42,
        a: (1 - L / thr) * (0.3 + 0.55 * meanDepth),
        w: Math.max(0.6, o(opt, 'lineW') * k),
      });
    }
  }
  projected.forEach((q, j) => {
    const d = depthFactor(q.z, 1);
    dots.push({
      ...q,
      r: (o(opt, 'nodeR') + o(opt, 'nodeRDepth') * d) * (1 + 0.25 * Math.sin(1.4 * t + 2.7 * j)) * k,
      white: 0.55 - 0.45 * d,
      a: 1,
    });
  });
  for (let c = 0; c < o(opt, 'signals'); c++) {
    const phase = 0.55 * t + 7.31 * c;
    const step = Math.floor(phase);
    const from = Math.floor(hash(step, 3.1 * c + 1.7) * nodeN);
    const to = Math.floor(hash(step, 5.7 * c + 4.2) * nodeN);
    if (from === to) continue;
    const f = fract(phase);
    const start = nodes[from] as Vec;
    const end = nodes[to] as Vec;
    const q = project(normalise([start[0] + (end[0] - start[0]) * f, start[1] + (end[1] - start[1]) * f, start[2] + (end[2] - start[2]) * f]));
    const d = depthFactor(q.z, 1);
    dots.push({...q, r: (1.5 * o(opt, 'nodeR') + o(opt, 'nodeRDepth') * d) * k, white: 0.05, a: 0.5 + 0.5 * d});
  }
  return {dots, lines};
}

function braid(t: number, S: number, opt: FigureOptions, k: number): Scene {
  const dots: Dot[] = [];
  const R = 0.38 * S;
  const project = projector(0.4 * t, 0.3, S / 2, S / 2, 1);
  ghostSphere(dots, project, o(opt, 'ghostN'), R, k);
  const strandN = o(opt, 'strandN');
  const turns = o(opt, 'turns');
  for (let strand = 0; strand < 3; strand++) {
    const phase = (2 * Math.PI * strand) / 3;
    for (let g = 0; g < strandN; g++) {
      const y = (2 * fract(g / strandN + 0.045 * t) - 1) * 0.96;
      const angle = y * Math.PI * turns + phase;
      const wobble = 1 + 0.075 * Math.sin(2 * y * Math.PI * turns + 2 * phase + 0.8 * t);
      const ring = Math.sqrt(Math.max(0, 1 - y * y)) * wobble;
      const q = project([R * ring * Math.cos(angle), R * y, R * ring * Math.sin(angle)]);
      const d = depthFactor(q.z, R);
      const f = Math.min(1, (1 - Math.abs(y)) / 0.1);
      dots.push({...q, r: (o(opt, 'rBase') + o(opt, 'rDepth') * d) * k, white: 0.55 - 0.45 * d, a: f * (0.45 + 0.55 * d)});
    }
  }
  return {dots, lines: []};
}

function band(t: number, S: number, opt: FigureOptions, k: number, faceOn: boolean): Scene {
  const dots: Dot[] = [];
  const R = 0.39 * S;
  const spin = o(opt, 'spin');
  const wobMul = o(opt, 'wobMul', 1);
  const project = projector(0.1 * t * spin, 0.3, S / 2, S / 2, 1);
  const ghostN = o(opt, 'ghostN');
  if (ghostN > 0) ghostSphere(dots, project, ghostN, R, k);
  const a = 0.24 * t * spin;
  const b = faceOn ? -0.3 : 0.55 + 0.3 * Math.sin(0.18 * t) * spin;
  const e1: Vec = [Math.cos(a), 0, Math.sin(a)];
  const e2: Vec = [-Math.sin(a) * Math.sin(b), Math.cos(b), Math.cos(a) * Math.sin(b)];
  const normal = cross(e1, e2);
  const laneCount = Math.round(o(opt, 'lanes') * o(opt, 'bandMul', 1));
  const segs = o(opt, 'segs');
  const middle = (laneCount - 1) / 2;
  for (let lane = 0; lane < laneCount; lane++) {
    const q = (lane - middle) * 0.075;
    const edge = Math.abs(lane - middle) / Math.max(1, middle);
    for (let s = 0; s < segs; s++) {
      const kappa = (2 * Math.PI * s) / segs;
      const z = (0.16 * Math.sin(3 * kappa - 1.7 * t + 0.22 * lane) + 0.07 * Math.sin(5 * kappa + 1.1 * t)) * wobMul;
      const offset = faceOn ? q : q + z;
      const direction = normalise([
        e1[0] * Math.cos(kappa) + e2[0] * Math.sin(kappa) + normal[0] * offset,
        e1[1] * Math.cos(kappa) + e2[1] * Math.sin(kappa) + normal[1] * offset,
        e1[2] * Math.cos(kappa) + e2[2] * Math.sin(kappa) + normal[2] * offset,
      ]);
      const radius = faceOn ? (R / (1 + 0.85 * 0.23 * wobMul)) * (1 + z) : R;
      const p = project([direction[0] * radius, direction[1] * radius, direction[2] * radius]);
      const d = depthFactor(p.z, radius);
      dots.push({
        ...p,
        r: (o(opt, 'rBase') + o(opt, 'rDepth') * d) * (1 - 0.25 * edge) * k,
        white: 0.52 - 0.44 * d + 0.18 * edge,
        a: 0.4 + 0.6 * d,
      });
    }
  }
  return {dots, lines: []};
}

type Outline = [number, number][];

function circleOutline(): Outline {
  return Array.from({length: 64}, (_, i) => {
    const angle = -Math.PI / 2 + (2 * Math.PI * i) / 64;
    return [0.24 * Math.cos(angle), 0.24 * Math.sin(angle)];
  });
}

const OUTLINES: Outline[] = [
  circleOutline(),
  [
    [0, -0.26],
    [0.24, 0.16],
    [-0.24, 0.16],
  ],
  [
    [0, -0.2],
    [0.2, -0.2],
    [0.2, 0.2],
    [-0.2, 0.2],
    [-0.2, -0.2],
  ],
];

/** n points spaced evenly by arc length along a closed path. */
function sampleClosed(path: Outline, n: number): Outline {
  const segments = path.map((p, i) => {
    const q = path[(i + 1) % path.length] as [number, number];
    return {p, q, length: Math.hypot(q[0] - p[0], q[1] - p[1])};
  });
  const total = segments.reduce((sum, s) => sum + s.length, 0);
  const out: Outline = [];
  let index = 0;
  let walked = 0;
  for (let i = 0; i < n; i++) {
    const target = (total * i) / n;
    while (index < segments.length - 1 && walked + (segments[index]?.length ?? 0) < target) {
      walked += segments[index]?.length ?? 0;
      index++;
    }
    const s = segments[index] as (typeof segments)[number];
    const f = s.length === 0 ? 0 : (target - walked) / s.length;
    out.push([s.p[0] + (s.q[0] - s.p[0]) * f, s.p[1] + (s.q[1] - s.p[1]) * f]);
  }
  return out;
}

const MORPH_HOLD = 1.4;
const MORPH_BLEND = 0.9;
const MORPH_SAMPLES = 160;
const morphSamples = OUTLINES.map((outline) => sampleClosed(outline, MORPH_SAMPLES));

function morph(t: number, S: number, opt: FigureOptions): Scene {
  const period = MORPH_HOLD + MORPH_BLEND;
  const phase = t % (period * OUTLINES.length);
  const index = Math.floor(phase / period);
  const local = phase - index * period;
  const raw = local < MORPH_HOLD ? 0 : (local - MORPH_HOLD) / MORPH_BLEND;
  const progress = raw * raw * (3 - 2 * raw);
  const from = morphSamples[index] as Outline;
  const to = morphSamples[(index + 1) % OUTLINES.length] as Outline;
  const spread = o(opt, 'spread', 1);
  const blended: Outline = from.map(([x, y], i) => {
    const [tx, ty] = to[i] as [number, number];
    return [(x + (tx - x) * progress) * spread, (y + (ty - y) * progress) * spread];
  });
  const count = Math.max(6, Math.round(34 * o(opt, 'iconD', 1)));
  const pulse = 1 + 0.02 * Math.sin(3.1 * local);
  const r = Math.max(0.35, o(opt, 'rDot') * 1.35 * spread * S);
  const dots = sampleClosed(blended, count).map(([x, y]) => ({
    x: S / 2 + x * pulse * S,
    y: S / 2 + y * pulse * S,
    z: 0,
    r,
    white: 0.1,
    a: 1,
  }));
  return {dots, lines: []};
}

/** The scene of a figure at time t on a canvas of S by S CSS pixels. */
export function buildScene(figure: Figure, t: number, S: number, options: FigureOptions): Scene {
  const k = Math.pow(S / 300, o(options, 'rsPow', 0.6));
  switch (figure) {
    case 'globe':
      return globe(t, S, options, k);
    case 'orbits':
      return orbits(t, S, options, k);
    case 'rubik':
      return rubik(t, S, options, k);
    case 'wave':
      return wave(t, S, options, k);
    case 'web':
      return web(t, S, options, k);
    case 'braid':
      return braid(t, S, options, k);
    case 'ribbon':
      return band(t, S, options, k, false);
    case 'ring':
      return band(t, S, options, k, true);
    case 'morph':
      return morph(t, S, options);
  }
}

/** Colour of ink mixed toward the background by m: light mode toward white, dark mode toward black. */
export function inkColour(m: number, a: number, dark: boolean, colour: [number, number, number] | null): string {
  const mix = Math.min(1, Math.max(0, m));
  if (!colour) {
    const grey = Math.round(255 * (dark ? 1 - mix : mix));
    return `rgba(${grey}, ${grey}, ${grey}, ${a})`;
  }
  const [r, g, b] = colour.map((c) => Math.round(dark ? c * (1 - mix) : c + (255 - c) * mix)) as [number, number, number];
  return `rgba(${r}, ${g}, ${b}, ${a})`;
}

/** Drops invisible parts, enforces the least radius and orders dots far to near. */
export function prepareScene(scene: Scene, rMin: number): Scene {
  const dots = scene.dots
    .filter((dot) => dot.a >= 0.02)
    .map((dot) => ({...dot, r: Math.max(dot.r, rMin)}))
    .sort((p, q) => p.z - q.z);
  return {dots, lines: scene.lines.filter((line) => line.a >= 0.02)};
}
