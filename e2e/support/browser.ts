import {mkdirSync} from 'node:fs';
import {resolve} from 'node:path';
import {chromium, type Browser, type BrowserContext, type BrowserContextOptions} from 'playwright-core';

export const CHROMIUM = process.env.KELVANOR_CHROMIUM || '/usr/bin/chromium';

const ARGS = [
  '--no-sandbox',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
];

// How long a browser action (a click, a fill, a wait) may wait for the page.
// Playwright's 30 s was too short on a loaded CI machine, where a field could
// take longer to become enabled while every suite started at once; a test that
// means a shorter wait says so.
export const ACTION_TIMEOUT_MS = 60_000;

/** Debian's Chromium, headless, with nothing reaching beyond this machine. */
export async function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  const browser = await chromium.launch({executablePath: CHROMIUM, headless: true, args: [...ARGS, ...extraArgs]});
  // newPage opens its context through newContext, so both get the longer wait.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options?: BrowserContextOptions) => {
    const context = await newContext(options);
    context.setDefaultTimeout(ACTION_TIMEOUT_MS);
    return context;
  };
  return browser;
}

/**
 * The same Chromium on a profile folder of its own, as a user's browser keeps
 * its storage between runs; relaunching on the folder finds what the last run left.
 */
export async function launchChromiumProfile(
  userDataDir: string,
  options: BrowserContextOptions = {},
  extraArgs: readonly string[] = [],
): Promise<BrowserContext> {
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...ARGS, ...extraArgs],
    ...options,
  });
  context.setDefaultTimeout(ACTION_TIMEOUT_MS);
  return context;
}

/** Where screenshots and other artefacts that a person may look at are kept. */
export function artifactsDir(...parts: string[]): string {
  const dir = resolve(process.env.KELVANOR_ARTIFACTS_DIR || resolve(import.meta.dirname, '../../artifacts'), ...parts);
  mkdirSync(dir, {recursive: true});
  return dir;
}
