/** The hosted status page as the footer's badge shows it. */
export type StatusLevel = 'operational' | 'degraded' | 'downtime' | 'maintenance' | 'unknown';

export interface ServiceStatus {
  level: StatusLevel;
  label: string;
  updatedAt: string | null;
  checkedAt: string | null;
  resources: {name: string; status: string}[];
  source: 'initial' | 'live' | 'cache';
  isLoading: boolean;
}

export const STATUS_CACHE_KEY = 'kelvanor-betterstack-status';
export const STATUS_CHECK_EVERY_MS = 60_000;
export const STATUS_TIMEOUT_MS = 8_000;

export const INITIAL_STATUS: ServiceStatus = {
  level: 'unknown',
  label: 'Checking system status',
  updatedAt: null,
  checkedAt: null,
  resources: [],
  source: 'initial',
  isLoading: true,
};
export const UNAVAILABLE_STATUS: ServiceStatus = {...INITIAL_STATUS, label: 'Status unavailable', isLoading: false};

export const STATUS_LEVEL_STYLES: Record<StatusLevel, {link: string; dot: string; text: string; icon: string}> = {
  operational: {
    link: 'bg-emerald-500/10 hover:bg-emerald-500/15',
    dot: 'bg-emerald-500',
    text: 'text-emerald-700 dark:text-emerald-300',
    icon: 'text-emerald-500',
  },
  degraded: {link: 'bg-amber-500/10 hover:bg-amber-500/15', dot: 'bg-amber-500', text: 'text-amber-700 dark:text-amber-300', icon: 'text-amber-500'},
  downtime: {link: 'bg-red-500/10 hover:bg-red-500/15', dot: 'bg-red-500', text: 'text-red-700 dark:text-red-300', icon: 'text-red-500'},
  maintenance: {link: 'bg-blue-500/10 hover:bg-blue-500/15', dot: 'bg-blue-500', text: 'text-blue-700 dark:text-blue-300', icon: 'text-blue-500'},
  unknown: {link: 'bg-muted hover:bg-muted/80', dot: 'bg-muted-foreground', text: 'text-muted-foreground', icon: 'text-muted-foreground'},
};

const LEVELS = new Set<StatusLevel>(['operational', 'degraded', 'downtime', 'maintenance']);

const services = (count: number) => (count === 1 ? '1 service' : `${count} services`);

export function statusLabel(level: StatusLevel, listed: number): string {
  switch (level) {
    case 'operational':
      return 'All systems operational';
    case 'maintenance':
      return 'Maintenance in progress';
    case 'downtime':
      return listed ? `${services(listed)} down` : 'Service outage';
    case 'degraded':
      return listed ? `${services(listed)} degraded` : 'Systems degraded';
    default:
      return 'Status unavailable';
  }
}

type Json = Record<string, unknown>;
const asObject = (value: unknown): Json => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Json) : {});
const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() ? value : null);

/** Reads the status page's JSON:API document; anything unexpected reads as "unknown". */
export function readStatusDocument(document: unknown, now = new Date()): ServiceStatus {
  const root = asObject(document);
  const attributes = asObject(asObject(root.data).attributes);
  const state = String(attributes.aggregate_state ?? '').toLowerCase() as StatusLevel;
  const level: StatusLevel = LEVELS.has(state) ? state : 'unknown';
  const included = Array.isArray(root.included) ? root.included.map(asObject) : [];
  const resources = included
    .filter((item) => item.type === 'status_page_resource')
    .map((item) => {
      const a = asObject(item.attributes);
      return {name: text(a.public_name) ?? 'Unnamed service', status: text(a.status) ?? 'unknown'};
    })
    .filter((resource) => resource.status !== 'operational');
  return {
    level,
    label: statusLabel(level, resources.length),
    updatedAt: text(attributes.updated_at),
    checkedAt: now.toISOString(),
    resources,
    source: 'live',
    isLoading: false,
  };
}

/** An ISO time as the user's locale writes date and time; any other text unchanged. */
export function formatStatusTime(value: string): string {
  const time = Date.parse(value);
  return Number.isNaN(time) ? value : new Date(time).toLocaleString();
}
