import {describe, expect, it} from 'vitest';
import {builderPhotoPrefix} from '../../ai/builderDraft.ts';
import {resolvePhotoSource} from './photoReferences.ts';

const API = 'https://api.kelvanor.test';
const NOTE = 'n'.repeat(21);
const PHOTO = 'p'.repeat(21);
const builderPhoto = (reportId: string) => `${builderPhotoPrefix(reportId, NOTE)}${PHOTO}`;

describe('resolvePhotoSource', () => {
  it.each([
    ['a local photo', 'local:V1StGXR8_Z5jdHi6B-myT', {kind: 'local', localId: 'V1StGXR8_Z5jdHi6B-myT'}],
    ['a Builder note photo', `local:${builderPhoto('V1StGXR8_Z5jdHi6B-myT')}`, {kind: 'local', localId: builderPhoto('V1StGXR8_Z5jdHi6B-myT')}],
    ['a Builder note photo of the longest report id', `local:${builderPhoto('r'.repeat(200))}`, {kind: 'local', localId: builderPhoto('r'.repeat(200))}],
    ['a local id longer than any the app makes', `local:${'x'.repeat(256)}`, {kind: 'unreadable'}],
    ['a local reference with a path in it', 'local:../photo_x', {kind: 'unreadable'}],
    ['an empty local id', 'local:', {kind: 'unreadable'}],
    ['an inline JPEG', 'data:image/jpeg;base64,AAAA', {kind: 'url', url: 'data:image/jpeg;base64,AAAA'}],
    ['an inline WebP', 'data:image/webp;base64,AAAA', {kind: 'url', url: 'data:image/webp;base64,AAAA'}],
    ['an inline SVG', 'data:image/svg+xml;base64,PHN2Zz4=', {kind: 'unreadable'}],
    ['inline HTML', 'data:text/html,<script>alert(1)</script>', {kind: 'unreadable'}],
    ['an API path', '/api/assets/photos/p1.jpg', {kind: 'url', url: `${API}/api/assets/photos/p1.jpg`}],
    ['an API path that climbs out', '/api/../admin', {kind: 'unreadable'}],
    ['a path outside the API', '/uploads/p1.jpg', {kind: 'unreadable'}],
    ['a protocol-relative address', '//evil.test/p.jpg', {kind: 'unreadable'}],
    ['https on the API origin', `${API}/api/assets/p1.jpg`, {kind: 'url', url: `${API}/api/assets/p1.jpg`}],
    ['https on another host', 'https://evil.test/p1.jpg', {kind: 'unreadable'}],
    ['https with credentials', 'https://user:pw@api.kelvanor.test/p.jpg', {kind: 'unreadable'}],
    ['plain http on the API host', 'http://api.kelvanor.test/api/p1.jpg', {kind: 'unreadable'}],
    ['javascript:', 'javascript:alert(1)', {kind: 'unreadable'}],
    ['file:', 'file:///etc/passwd', {kind: 'unreadable'}],
    ['a blob URL', 'blob:https://api.kelvanor.test/x', {kind: 'unreadable'}],
    ['not a string', 42, {kind: 'unreadable'}],
  ])('%s', (_name, ref, expected) => {
    expect(resolvePhotoSource(ref, API)).toEqual(expected);
  });

  it('joins an API path to a base that has a path of its own and stays inside it', () => {
    expect(resolvePhotoSource('/api/p.jpg', 'http://127.0.0.1:8000/kelvanor/')).toEqual({kind: 'url', url: 'http://127.0.0.1:8000/kelvanor/api/p.jpg'});
    expect(resolvePhotoSource('/api/p.jpg', 'not a url')).toEqual({kind: 'unreadable'});
  });
});
