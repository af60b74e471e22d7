import {readFileSync} from 'node:fs';
import {dirname, isAbsolute, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import {readOrCreateSecret, readSecret} from './secrets.ts';

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

/** The one version number of the product, shared by the shell, the web app and the server. */
export const PRODUCT_VERSION: string = (JSON.parse(readFileSync(join(REPO_ROOT, 'package.json'), 'utf8')) as {version: string}).version;

export interface ServerConfig {
  host: string;
  port: number;
  dataDir: string;
  databaseUrl: string;
  webDist: string;
  /** Origins admitted by CORS with credentials: the desktop shell's and the browser's. */
  corsOrigins: string[];
  jwtSecret: string;
  logLevel: string;
  logFile: string | null;
  smtpUrl: string | null;
  modelEndpoint: string | null;
  zeroQueryApiKey: string | null;
  /** Sync address named to the browser pages the server serves; null keeps the build's. */
  syncUrl: string | null;
  /** Key that encrypts the stored authenticator secrets; from the data folder unless set. */
  mfaKey?: string;
  /** Secure flag of the refresh cookie: "auto" follows the request's scheme. */
  refreshCookieSecure?: 'auto' | 'always' | 'never';
  /** Origin of the web app that links in e-mails open; the API's own origin when unset. */
  webOrigin?: string | null;
  /** Signed-in devices a member may have at once; a further sign-in ends the oldest. */
  maxActiveSessions?: number;
  /** From address of every mail the server sends (KELVANOR_MAIL_FROM). */
  mailFrom?: string | null;
  /** Analytics ingestion that the browser's "/app-data" requests are forwarded to; off when unset. */
  analyticsForwardUrl?: string | null;
  /** Bytes of recovery backups one member may keep on the server (KELVANOR_RECOVERY_QUOTA_MEMBER_MB). */
  recoveryQuotaMemberBytes?: number;
  /** Bytes of recovery backups one company may keep on the server (KELVANOR_RECOVERY_QUOTA_COMPANY_MB). */
  recoveryQuotaCompanyBytes?: number;
  /** Limits on mail-sending and account-creating requests; the defaults below where unset. */
  limits?: Partial<LimitSettings>;
  /** The address lookup services and their key (KELVANOR_PLACES_*); no lookup without a key. */
  places?: PlacesSettings | null;
  /** Whether members are invited to the partner programme (KELVANOR_PARTNER_PROMPT=off turns it off). */
  partnerPromptEnabled?: boolean;
  /** Key that signs the feature-request board's sign-on tokens (KELVANOR_FEATURE_REQUEST_SSO_KEY); off when unset. */
  featureRequestSsoKey?: string | null;
}

export interface PlacesSettings {
  apiKey: string;
  /** Origin of the place search service. */
  placesUrl: string;
  /** Origin of the reverse geocoding service. */
  geocodingUrl: string;
}

/** How many requests of each kind one address, source, member or company may make. */
export interface LimitSettings {
  /** Password-reset or verification mails one e-mail address may ask for in an hour. */
  accountMailsPerAddressHour: number;
  /** Password-reset or verification requests one source address may make in an hour. */
  accountMailsPerSourceHour: number;
  /** Company sign-ups one source address may make in an hour. */
  signupsPerSourceHour: number;
  /** Certificate and reminder e-mail recipients one member may send to in a day. */
  emailRecipientsPerMemberDay: number;
  /** Certificate and reminder e-mail recipients one company may send to in a day. */
  emailRecipientsPerCompanyDay: number;
  /** Changes one device (a sync client group) may push in a minute; past it its pushes wait, kept on the device. */
  syncMutationsPerDeviceMinute: number;
}

export const DEFAULT_LIMITS: LimitSettings = {
  accountMailsPerAddressHour: 3,
  accountMailsPerSourceHour: 20,
  signupsPerSourceHour: 10,
  emailRecipientsPerMemberDay: 300,
  emailRecipientsPerCompanyDay: 1000,
  // Twenty a second: room for fast typing and bulk fills; a device sending in a loop is still held back.
  syncMutationsPerDeviceMinute: 1200,
};

export function limitSettings(config: Pick<ServerConfig, 'limits'>): LimitSettings {
  return {...DEFAULT_LIMITS, ...config.limits};
}

export const DEFAULT_MAX_ACTIVE_SESSIONS = 2;
const MB = 1024 * 1024;
export const DEFAULT_RECOVERY_QUOTA_MEMBER_BYTES = 200 * MB;
export const DEFAULT_RECOVERY_QUOTA_COMPANY_BYTES = 2048 * MB;

function megabyteSetting(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const raw = env[name];
  if (raw === undefined || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < 1 || value > 1024 * 1024) {
    throw new Error(`${name} must be a whole number of megabytes between 1 and 1048576, not "${raw}".`);
  }
  return value * MB;
}

function countSetting(env: NodeJS.ProcessEnv, name: string, fallback: number, most = 1000): number {
  const raw = env[name];
  if (raw === undefined || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < 1 || value > most) {
    throw new Error(`${name} must be a whole number between 1 and ${most}, not "${raw}".`);
  }
  return value;
}

function originSetting(raw: string | undefined): string | null {
  if (!raw) return null;
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    throw new Error(`KELVANOR_WEB_ORIGIN must be an address such as https://app.example.com, not "${raw}".`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new Error(`KELVANOR_WEB_ORIGIN must be an http or https address, not "${raw}".`);
  }
  return url.origin;
}

export interface StackPorts {
  apiHost: string;
  apiPort: number;
  pgPort: number;
  zeroPort: number;
}

function intSetting(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const raw = env[name];
  if (raw === undefined || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < 1 || value > 65535) {
    throw new Error(`${name} must be a port number between 1 and 65535, not "${raw}".`);
  }
  return value;
}

export function resolveDataDir(env: NodeJS.ProcessEnv = process.env): string {
  const raw = env.KELVANOR_DATA_DIR || 'data';
  return isAbsolute(raw) ? raw : resolve(REPO_ROOT, raw);
}

export function stackPorts(env: NodeJS.ProcessEnv = process.env): StackPorts {
  return {
    apiHost: env.KELVANOR_API_HOST || '127.0.0.1',
    apiPort: intSetting(env, 'KELVANOR_API_PORT', 8000),
    pgPort: intSetting(env, 'KELVANOR_PG_PORT', 54329),
    zeroPort: intSetting(env, 'KELVANOR_ZERO_PORT', 8765),
  };
}

/** The port a running cluster wrote into its postmaster.pid (fourth line), or null. */
function runningClusterPort(pgDir: string): number | null {
  let text: string;
  try {
    text = readFileSync(join(pgDir, 'postmaster.pid'), 'utf8');
  } catch {
    return null;
  }
  const port = Number(text.split('\n')[3]?.trim());
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? port : null;
}

/**
 * The `kelvanor` database of the private cluster that `make run` keeps in the data folder,
 * reached as its superuser with the generated password from the data folder's secrets. The
 * port is KELVANOR_PG_PORT when set, else the one the running cluster listens on, so that a
 * command started in another terminal finds the stack without being told its settings.
 */
export function defaultDatabaseUrl(env: NodeJS.ProcessEnv = process.env): string {
  const dataDir = resolveDataDir(env);
  const pgPort = (env.KELVANOR_PG_PORT ? null : runningClusterPort(join(dataDir, 'pg'))) ?? stackPorts(env).pgPort;
  const password = readSecret(dataDir, 'postgres-password');
  const user = password === null ? 'postgres' : `postgres:${encodeURIComponent(password)}`;
  return `postgres://${user}@127.0.0.1:${pgPort}/kelvanor`;
}

/** KELVANOR_DATABASE_URL when set, else the launcher's private cluster. */
export function databaseUrlSetting(env: NodeJS.ProcessEnv = process.env): string {
  return env.KELVANOR_DATABASE_URL || defaultDatabaseUrl(env);
}

export const DESKTOP_SHELL_ORIGIN = 'kelvanor://localhost';

function cookieSecureSetting(raw: string | undefined): 'auto' | 'always' | 'never' {
  if (raw === undefined || raw === '' || raw === 'auto') return 'auto';
  if (raw === 'always' || raw === 'never') return raw;
  throw new Error(`KELVANOR_REFRESH_COOKIE_SECURE must be "auto", "always" or "never", not "${raw}".`);
}

function mailFromSetting(raw: string | undefined): string | null {
  if (raw === undefined || raw === '') return null;
  if (!/^[^\s@<>"]+@[^\s@<>"]+\.[^\s@<>"]+$/.test(raw)) {
    throw new Error(`KELVANOR_MAIL_FROM must be a bare address such as certificates@example.com, not "${raw}".`);
  }
  return raw;
}

function originSettingNamed(name: string, raw: string | undefined): string | null {
  if (raw === undefined || raw === '') return null;
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    throw new Error(`${name} must be an http or https address, not "${raw}".`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new Error(`${name} must be an http or https address, not "${raw}".`);
  }
  return url.origin;
}

function placesSettings(env: NodeJS.ProcessEnv): PlacesSettings | null {
  const apiKey = env.KELVANOR_PLACES_API_KEY?.trim();
  if (!apiKey) return null;
  return {
    apiKey,
    placesUrl: originSettingNamed('KELVANOR_PLACES_URL', env.KELVANOR_PLACES_URL) ?? 'https://places.googleapis.com',
    geocodingUrl: originSettingNamed('KELVANOR_GEOCODING_URL', env.KELVANOR_GEOCODING_URL) ?? 'https://maps.googleapis.com',
  };
}

function syncUrlSetting(raw: string | undefined): string | null {
  return originSettingNamed('KELVANOR_SYNC_URL', raw);
}

export function loadConfig(env: NodeJS.ProcessEnv = process.env): ServerConfig {
  const dataDir = resolveDataDir(env);
  const {apiHost, apiPort} = stackPorts(env);
  const browserOrigins = [`http://127.0.0.1:${apiPort}`, `http://localhost:${apiPort}`];
  const devOrigins = ['http://127.0.0.1:5173', 'http://localhost:5173'];
  const corsOrigins = env.KELVANOR_CORS_ORIGINS
    ? env.KELVANOR_CORS_ORIGINS.split(',')
        .map((o) => o.trim())
        .filter(Boolean)
    : [DESKTOP_SHELL_ORIGIN, ...browserOrigins, ...devOrigins];
  const webDistRaw = env.KELVANOR_WEB_DIST || 'web/dist';
  return {
    host: apiHost,
    port: apiPort,
    dataDir,
    databaseUrl: databaseUrlSetting(env),
    webDist: isAbsolute(webDistRaw) ? webDistRaw : resolve(REPO_ROOT, webDistRaw),
    corsOrigins,
    jwtSecret: env.KELVANOR_JWT_SECRET || readOrCreateSecret(dataDir, 'jwt-signing-key').value,
    logLevel: env.KELVANOR_LOG_LEVEL || 'info',
    logFile: env.KELVANOR_API_LOG_FILE || null,
    smtpUrl: env.KELVANOR_SMTP_URL || null,
    modelEndpoint: env.KELVANOR_MODEL_ENDPOINT || null,
    zeroQueryApiKey: env.KELVANOR_ZERO_API_KEY || null,
    syncUrl: syncUrlSetting(env.KELVANOR_SYNC_URL),
    mfaKey: env.KELVANOR_MFA_KEY || readOrCreateSecret(dataDir, 'mfa-encryption-key').value,
    refreshCookieSecure: cookieSecureSetting(env.KELVANOR_REFRESH_COOKIE_SECURE),
    webOrigin: originSetting(env.KELVANOR_WEB_ORIGIN),
    partnerPromptEnabled: env.KELVANOR_PARTNER_PROMPT?.trim().toLowerCase() !== 'off',
    featureRequestSsoKey: env.KELVANOR_FEATURE_REQUEST_SSO_KEY?.trim() || null,
    maxActiveSessions: countSetting(env, 'KELVANOR_MAX_ACTIVE_SESSIONS', DEFAULT_MAX_ACTIVE_SESSIONS),
    mailFrom: mailFromSetting(env.KELVANOR_MAIL_FROM),
    analyticsForwardUrl: originSettingNamed('KELVANOR_ANALYTICS_FORWARD_URL', env.KELVANOR_ANALYTICS_FORWARD_URL),
    limits: {
      accountMailsPerAddressHour: countSetting(env, 'KELVANOR_ACCOUNT_MAILS_PER_ADDRESS_HOUR', DEFAULT_LIMITS.accountMailsPerAddressHour),
      accountMailsPerSourceHour: countSetting(env, 'KELVANOR_ACCOUNT_MAILS_PER_SOURCE_HOUR', DEFAULT_LIMITS.accountMailsPerSourceHour),
      signupsPerSourceHour: countSetting(env, 'KELVANOR_SIGNUPS_PER_SOURCE_HOUR', DEFAULT_LIMITS.signupsPerSourceHour),
      emailRecipientsPerMemberDay: countSetting(env, 'KELVANOR_EMAIL_RECIPIENTS_PER_MEMBER_DAY', DEFAULT_LIMITS.emailRecipientsPerMemberDay, 1_000_000),
      emailRecipientsPerCompanyDay: countSetting(env, 'KELVANOR_EMAIL_RECIPIENTS_PER_COMPANY_DAY', DEFAULT_LIMITS.emailRecipientsPerCompanyDay, 1_000_000),
      syncMutationsPerDeviceMinute: countSetting(env, 'KELVANOR_SYNC_MUTATIONS_PER_DEVICE_MINUTE', DEFAULT_LIMITS.syncMutationsPerDeviceMinute, 1_000_000),
    },
    recoveryQuotaMemberBytes: megabyteSetting(env, 'KELVANOR_RECOVERY_QUOTA_MEMBER_MB', DEFAULT_RECOVERY_QUOTA_MEMBER_BYTES),
    recoveryQuotaCompanyBytes: megabyteSetting(env, 'KELVANOR_RECOVERY_QUOTA_COMPANY_MB', DEFAULT_RECOVERY_QUOTA_COMPANY_BYTES),
    places: placesSettings(env),
  };
}
