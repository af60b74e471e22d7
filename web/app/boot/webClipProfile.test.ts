// @vitest-environment node
import {execFileSync} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {describe, expect, it} from 'vitest';
import {webClipProfile} from './webClipProfile.ts';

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
});
