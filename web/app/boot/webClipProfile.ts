import {readFileSync} from 'node:fs';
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

/** Emits the profile when the build names its hosted web app (an https address); otherwise there is no file. */
export function webClipProfileFile(hostedAppUrl: string | null, iconPath: URL): Plugin {
  const body = () => webClipProfile(hostedAppUrl!, readFileSync(iconPath));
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
