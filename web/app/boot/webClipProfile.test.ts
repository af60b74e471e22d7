// @vitest-environment node
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {describe, expect, it} from 'vitest';
import {profileSignerFrom, signProfile, webClipProfile} from './webClipProfile.ts';

const icon = readFileSync(new URL('../../public/icons/icon-192x192.png', import.meta.url));

/** Reads the profile the way a strict property-list parser does, reporting what matters as JSON. */
function parsed(xml: string) {
  const script = `
import json, plistlib, sys
doc = plistlib.loads(sys.stdin.buffer.read())
clip = doc["PayloadContent"]
out = {k: v for k, v in doc.items() if k != "PayloadContent"}
out["clips"] = [{k: (len(v) if isinstance(v, bytes) else v) for k, v in c.items()} for c in clip]
out["icon_png"] = clip[0]["Icon"][:8] == b"\\x89PNG\\r\\n\\x1a\\n"
print(json.dumps(out))`;
  return JSON.parse(execFileSync('python3', ['-c', script], {input: xml}).toString()) as Record<string, unknown> & {clips: Record<string, unknown>[]};
}

describe('web-clip profile', () => {
  it('is a property list with one full-screen Bluefy web clip carrying the whole address', () => {
    const doc = parsed(webClipProfile('https://app.kelvanor.example/?from=ios&x=<1>', icon));
    expect(doc).toMatchObject({
      PayloadDisplayName: 'Kelvanor for iOS',
      PayloadIdentifier: 'uk.co.kelvanor.ios.profile',
      PayloadType: 'Configuration',
      PayloadRemovalDisallowed: false,
      PayloadVersion: 1,
      PayloadUUID: expect.stringMatching(/^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$/),
      icon_png: true,
    });
    expect(doc.clips).toHaveLength(1);
    expect(doc.clips[0]).toMatchObject({
      URL: 'bluefy://open?url=https://app.kelvanor.example/?from=ios&x=<1>',
      FullScreen: true,
      Precomposed: true,
      IsRemovable: true,
      Label: 'Kelvanor',
      PayloadType: 'com.apple.webClip.managed',
      Icon: icon.length,
    });
  });

  it('ends every line in CR LF and keeps its UUIDs from build to build', () => {
    const xml = webClipProfile('https://app.kelvanor.example', icon);
    expect(xml.split('\r\n').length).toBeGreaterThan(20);
    expect(xml.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
    expect(xml).toBe(webClipProfile('https://app.kelvanor.example', icon));
  });

  it('is signed as a CMS message holding the same profile when a signer is set', () => {
    const dir = mkdtempSync(join(tmpdir(), 'profile-signer-'));
    const certPath = join(dir, 'cert.pem');
    const keyPath = join(dir, 'key.pem');
    execFileSync(
      'openssl',
      ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=Kelvanor Test Signer', '-days', '1', '-keyout', keyPath, '-out', certPath],
      {
        stdio: 'ignore',
      },
    );
    const xml = webClipProfile('https://app.kelvanor.example', icon);
    const signed = signProfile(xml, profileSignerFrom({KELVANOR_WEB_CLIP_SIGNING_CERT: certPath, KELVANOR_WEB_CLIP_SIGNING_KEY: keyPath})!);
    expect(signed.subarray(0, 1)[0]).toBe(0x30);
    const signedPath = join(dir, 'signed.mobileconfig');
    writeFileSync(signedPath, signed);
    const content = execFileSync('openssl', ['smime', '-verify', '-noverify', '-inform', 'der', '-in', signedPath], {stdio: ['ignore', 'pipe', 'ignore']});
    expect(content.toString()).toBe(xml);
    expect(() => profileSignerFrom({KELVANOR_WEB_CLIP_SIGNING_CERT: certPath})).toThrow('must be set together');
    expect(profileSignerFrom({})).toBeNull();
  });
});
