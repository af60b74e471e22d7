import {createHash} from 'node:crypto';
import {readFileSync} from 'node:fs';
import type {Plugin} from 'vite';
import {EARLY_THEME_SCRIPT} from '../theme-early.ts';
import {bootWatchdogScript, installPromptScript, splashRevealScript, sessionStoreScript} from './pageScripts.ts';

export interface PageSettings {
  version: string;
  /** Origins the page may call besides its own: the API server, the sync server. */
  apiOrigin: string;
  syncOrigin: string;
  /** Third-party origins of configured hosted services (analytics); none when nothing is configured. */
  serviceOrigins?: readonly string[];
  /** Third-party origins the page may frame (the hosted chat page); none when nothing is configured. */
  frameOrigins?: readonly string[];
}

const INLINE_SCRIPT = /<script>([\s\S]*?)<\/script>/g;

/** 'sha256-…' of every inline (classic, src-less) script of a page, in page order. */
export function inlineScriptHashes(html: string): string[] {
  return [...html.matchAll(INLINE_SCRIPT)].map((match) => `'sha256-${createHash('sha256').update(match[1]!, 'utf8').digest('base64')}'`);
}

function origin(address: string): string | null {
  try {
    const url = new URL(address);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.origin : null;
  } catch {
    return null;
  }
}

/**
 * The page's content-security policy. Scripts: the page's own files and its
 * inline scripts by hash, never 'unsafe-inline' or 'unsafe-eval'. Connections:
 * the page's origin, the API server and the sync server (http and ws), and
 * a configured hosted service's https origin. Frames: none, or the configured
 * chat page's https origin.
 */
export function contentSecurityPolicy(settings: PageSettings, scriptHashes: string[]): string {
  const connect = new Set(["'self'"]);
  const api = origin(settings.apiOrigin);
  if (api) connect.add(api);
  const sync = origin(settings.syncOrigin);
  if (sync) {
    connect.add(sync);
    connect.add(sync.replace(/^http/, 'ws'));
  }
  for (const service of settings.serviceOrigins ?? []) {
    const allowed = origin(service);
    if (allowed?.startsWith('https:')) connect.add(allowed);
  }
  const frames = new Set<string>();
  for (const service of settings.frameOrigins ?? []) {
    const allowed = origin(service);
    if (allowed?.startsWith('https:')) frames.add(allowed);
  }
  connect.add('blob:');
  connect.add('data:');
  const scripts = ["'self'", ...scriptHashes].join(' ');
  return [
    "default-src 'self'",
    `script-src ${scripts}`,
    `script-src-elem ${scripts}`,
    `connect-src ${[...connect].join(' ')}`,
    "worker-src 'self' blob: data:",
    "style-src 'self' 'unsafe-inline'",
    "style-src-elem 'self' 'unsafe-inline'",
    "font-src 'self' data:",
    "img-src 'self' data: blob: https:",
    `frame-src ${frames.size ? [...frames].join(' ') : "'none'"}`,
    "object-src 'none'",
    "base-uri 'self'",
  ].join('; ');
}

/** The Vite dev server injects inline scripts and HMR code of its own. */
const DEV_POLICY =
  "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; connect-src * ws: wss: blob: data:; " +
  "style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data: blob: https:; object-src 'none'";

/**
 * Fills index.html: the five inline scripts, the splash style and, once the
 * page is final, the policy with the hashes of exactly the scripts it holds.
 */
export function kelvanorIndexPage(settings: PageSettings): Plugin {
  const splashStyle = readFileSync(new URL('./splash.css', import.meta.url), 'utf8');
  const blocks: Record<string, string> = {
    '<script>/*kelvanor:session-store*/</script>': `<script>${sessionStoreScript()}</script>`,
    '<script>/*kelvanor:install-prompt*/</script>': `<script>${installPromptScript(false)}</script>`,
    '<script>/*kelvanor:early-theme*/</script>': `<script>${EARLY_THEME_SCRIPT}</script>`,
    '<script>/*kelvanor:boot-watchdog*/</script>': `<script>${bootWatchdogScript({runningVersion: settings.version, mobileBuild: false})}</script>`,
    '<style>/*kelvanor:splash-style*/</style>': `<style>\n${splashStyle}</style>`,
    '<script>/*kelvanor:splash-reveal*/</script>': `<script>${splashRevealScript(false)}</script>`,
  };
  return {
    name: 'kelvanor-index-page',
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        let page = html;
        for (const [placeholder, block] of Object.entries(blocks)) {
          if (!page.includes(placeholder)) throw new Error(`index.html lacks ${placeholder}`);
          page = page.replace(placeholder, () => block);
        }
        return page;
      },
    },
  };
}

const EARLY_HINTS = '<!--kelvanor:early-hints-->';
const ATTRIBUTE = (name: string) => new RegExp(`\\s${name}="([^"]*)"`);

/**
 * Puts preload hints for the entry module, the chunks it preloads and its
 * style sheets where the page marks them, at the top of the head, in place of
 * the build's own preload tags. The build
 * writes those tags at the end of the head, behind the inline scripts and the
 * classic reload script, and the browser then asks for them only once that
 * script has arrived; hinted at the top, they download beside it. Without the
 * mark, or in the dev server, the page is left as it is (the mark removed).
 */
export function hoistEntryHints(html: string): string {
  if (!html.includes(EARLY_HINTS)) return html;
  const hints: string[] = [];
  for (const [tag] of html.matchAll(/<script type="module"[^>]*>|<link rel="(?:modulepreload|stylesheet)"[^>]*>/g)) {
    const url = ATTRIBUTE(tag.startsWith('<script') ? 'src' : 'href').exec(tag)?.[1];
    if (!url) continue;
    const crossorigin = /\scrossorigin[\s>=]/.test(tag) ? ' crossorigin' : '';
    const kind = tag.includes('rel="stylesheet"') ? 'rel="preload" as="style"' : 'rel="modulepreload"';
    hints.push(`<link ${kind}${crossorigin} href="${url}" />`);
  }
  // The build's own preload tags say the same as the hints, only later.
  const page = html.replace(/[ \t]*<link rel="modulepreload"[^>]*>\n?/g, '');
  return page.replace(EARLY_HINTS, () => hints.join('\n    '));
}

/** Runs last, once the page is final, so the hashes are those of the page as served. */
export function kelvanorPagePolicy(settings: PageSettings): Plugin {
  return {
    name: 'kelvanor-page-policy',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const policy = ctx.server ? DEV_POLICY : contentSecurityPolicy(settings, inlineScriptHashes(html));
        const page = ctx.server ? html.replace(EARLY_HINTS, '') : hoistEntryHints(html);
        return page
          .replace('%KELVANOR_CSP%', () => policy.replace(/"/g, '&quot;'))
          .replace('%KELVANOR_SYNC_URL%', () => (origin(settings.syncOrigin) ?? '').replace(/"/g, '&quot;'));
      },
    },
  };
}
