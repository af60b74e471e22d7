import {mkdirSync} from 'node:fs';
import {resolve} from 'node:path';
import {chromium, type Browser} from 'playwright-core';

export const CHROMIUM = process.env.KELVANOR_CHROMIUM || '/usr/bin/chromium';

/** Debian's Chromium, headless, with nothing reaching beyond this machine. */
export async function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      ...extraArgs,
    ],
  });
}

/** Where screenshots and other artefacts that a person may look at are kept. */
export function artifactsDir(...parts: string[]): string {
  const dir = resolve(process.env.KELVANOR_ARTIFACTS_DIR || resolve(import.meta.dirname, '../../artifacts'), ...parts);
  mkdirSync(dir, {recursive: true});
  return dir;
}
