import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {Plugin} from 'vite';

/**
 * The iOS configuration profile that puts a home-screen icon opening the
 * hosted web app inside Bluefy, the iOS browser with Web Bluetooth. The
 * identifiers and UUIDs are fixed so that installing a newer copy replaces
 * the old shortcut instead of adding a second one.
 */
export const WEB_CLIP_FILE = 'kelvanor-bluefy.mobileconfig';
const IDENTIFIER = 'uk.co.kelvanor';
const PROFILE_UUID = 'C4A7DE8E-56AA-44C6-94D6-4AABDA17D89B';
const PAYLOAD_UUID = 'EFA17042-87E0-4A25-877D-F0BA01D7FBC7';

const escapeXml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** The profile's XML, lines ending in CR LF as Apple's tools write them. */
export function webClipProfile(hostedAppUrl: string, iconPng: Uint8Array): string {
  const string = (key: string, value: string) => [`<key>${key}</key>`, `<string>${escapeXml(value)}</string>`];
  const bool = (key: string, value: boolean) => [`<key>${key}</key>`, value ? '<true/>' : '<false/>'];
  const integer = (key: string, value: number) => [`<key>${key}</key>`, `<integer>${value}</integer>`];
  const indent = (lines: string[], depth: number) => lines.map((line) => '\t'.repeat(depth) + line);
  const clip = [
    ...bool('FullScreen', true),
    '<key>Icon</key>',
    `<data>${Buffer.from(iconPng).toString('base64')}</data>`,
    ...bool('IsRemovable', true),
    ...string('Label', 'Kelvanor'),
    ...string('PayloadDescription', 'Opens Kelvanor in Bluefy browser with Bluetooth support'),
    ...string('PayloadDisplayName', 'Kelvanor Web Clip'),
    ...string('PayloadIdentifier', `${IDENTIFIER}.webclip`),
    ...string('PayloadType', 'com.apple.webClip.managed'),
    ...string('PayloadUUID', PAYLOAD_UUID),
    ...integer('PayloadVersion', 1),
    ...bool('Precomposed', true),
    ...string('URL', `bluefy://open?url=${hostedAppUrl}`),
  ];
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
    '<plist version="1.0">',
    '<dict>',
    ...indent(['<key>PayloadContent</key>', '<array>', ...indent(['<dict>', ...indent(clip, 1), '</dict>'], 1), '</array>'], 1),
    ...indent(
      [
        ...string('PayloadDescription', 'Installs Kelvanor shortcut that opens in Bluefy browser for Bluetooth support on iOS'),
        ...string('PayloadDisplayName', 'Kelvanor for iOS'),
        ...string('PayloadIdentifier', `${IDENTIFIER}.ios.profile`),
        ...string('PayloadOrganization', 'Kelvanor'),
        ...bool('PayloadRemovalDisallowed', false),
        ...string('PayloadType', 'Configuration'),
        ...string('PayloadUUID', PROFILE_UUID),
        ...integer('PayloadVersion', 1),
      ],
      1,
    ),
    '</dict>',
    '</plist>',
  ];
  return lines.join('\r\n') + '\r\n';
}

export interface ProfileSigner {
  /** PEM files of the signing certificate and its private key, and optionally the chain above it. */
  certPath: string;
  keyPath: string;
  chainPath?: string | null;
}

/**
 * The profile signed as iOS expects (a DER CMS message holding the profile),
 * so the device names the signer instead of "Profile Not Signed". openssl is
 * run with an argument list, never through a shell.
 */
export function signProfile(xml: string, signer: ProfileSigner): Buffer {
  const dir = mkdtempSync(join(tmpdir(), 'kelvanor-profile-'));
  try {
    const input = join(dir, 'profile.mobileconfig');
    const output = join(dir, 'signed.mobileconfig');
    writeFileSync(input, xml);
    const chain = signer.chainPath ? ['-certfile', signer.chainPath] : [];
    execFileSync(
      'openssl',
      ['smime', '-sign', '-signer', signer.certPath, '-inkey', signer.keyPath, ...chain, '-nodetach', '-outform', 'der', '-in', input, '-out', output],
      {
        stdio: ['ignore', 'ignore', 'pipe'],
      },
    );
    return readFileSync(output);
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

/** The signer named by the build's settings (paths, never the key itself), or null when unsigned. */
export function profileSignerFrom(env: Partial<Record<string, string | undefined>>): ProfileSigner | null {
  const certPath = env.KELVANOR_WEB_CLIP_SIGNING_CERT?.trim();
  const keyPath = env.KELVANOR_WEB_CLIP_SIGNING_KEY?.trim();
  if (!certPath && !keyPath) return null;
  if (!certPath || !keyPath) throw new Error('KELVANOR_WEB_CLIP_SIGNING_CERT and KELVANOR_WEB_CLIP_SIGNING_KEY must be set together.');
  return {certPath, keyPath, chainPath: env.KELVANOR_WEB_CLIP_SIGNING_CHAIN?.trim() || null};
}

/**
 * Emits the profile when the build names its hosted web app (an https
 * address), signed when a signer is set; otherwise there is no file.
 */
export function webClipProfileFile(hostedAppUrl: string | null, iconPath: URL, signer: ProfileSigner | null = null): Plugin {
  const body = () => {
    const xml = webClipProfile(hostedAppUrl!, readFileSync(iconPath));
    return signer ? signProfile(xml, signer) : xml;
  };
  return {
    name: 'kelvanor-web-clip-profile',
    configureServer(server) {
      if (!hostedAppUrl) return;
      server.middlewares.use(`/${WEB_CLIP_FILE}`, (_req, res) => {
        res.setHeader('Content-Type', 'application/x-apple-aspen-config');
        res.end(body());
      });
    },
    generateBundle() {
      if (hostedAppUrl) this.emitFile({type: 'asset', fileName: WEB_CLIP_FILE, source: body()});
    },
  };
}
