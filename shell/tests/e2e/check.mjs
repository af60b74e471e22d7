// Checks what the windowed scenarios reported; prints every failed expectation.
import {readFileSync, existsSync} from 'node:fs';
import {join} from 'node:path';

const work = process.argv[2];
const read = (name) => JSON.parse(readFileSync(join(work, name), 'utf8'));
const text = (name) => (existsSync(join(work, name)) ? readFileSync(join(work, name), 'utf8') : '');
const failures = [];
const expect = (label, ok, detail) => {
  if (!ok) failures.push(`${label}: ${JSON.stringify(detail)}`);
};

const main = read('main.json');
expect('no scenario error', !main.error, main.error);
expect('bridge marker', main.marker === true, main.marker);
const w = main.window ?? {};
expect('window size 1440x900', w.width === 1440 && w.height === 900, w);
expect('window centred', Math.abs(w.x - (w.screenWidth - w.width) / 2) <= 2 && Math.abs(w.y - (w.screenHeight - w.height) / 2) <= 40, w);
expect('window title', w.title === 'Kelvanor', w.title);
const small = main.windowAfterShrink ?? {};
expect('minimum size 1024x700', small.width === 1024 && small.height === 700, small);
expect('screenshot taken', main.screenshot && 'resolved' in main.screenshot, main.screenshot);
expect('version', main.version === main.versionJson?.version, [main.version, main.versionJson]);
expect('inner size query', main.innerSize?.width === 1440 && main.innerSize?.height === 900, main.innerSize);
expect('monitor at a point', main.monitorAtPoint?.size?.width === w.screenWidth, main.monitorAtPoint);
expect('title query', main.windowTitle === 'Kelvanor', main.windowTitle);
expect('dialog open refused', main.dialogOpen?.rejected === 'Command plugin:dialog|open not allowed by ACL', main.dialogOpen);
expect('fs read refused', main.fsReadFile?.rejected === 'Command plugin:fs|read_file not allowed by ACL', main.fsReadFile);
expect('tray not found', main.trayNew?.rejected === 'plugin tray not found', main.trayNew);
expect('menu answers a clear error', /not available/.test(main.menuNew?.rejected ?? ''), main.menuNew);
expect('unknown command', main.unknownCommand?.rejected === 'Command reload_apps not found', main.unknownCommand);
expect('opener refuses file:', /^Not allowed to open url file:/.test(main.openerFile?.rejected ?? ''), main.openerFile);
expect('opener opens mailto', main.openerMailto && 'resolved' in main.openerMailto, main.openerMailto);
expect('save dialog answers the path', typeof main.savePath === 'string' && main.savePath.endsWith('chosen.pdf'), main.savePath);
expect('write to the chosen file', main.writeFile && 'resolved' in main.writeFile, main.writeFile);
expect('streamed writes', JSON.stringify(main.streamWrites) === '[2,2]', main.streamWrites);
expect('stream closed', main.streamClose && main.streamClose.resolved === null, main.streamClose);
expect('closed handle is gone', main.streamClosedTwice && 'rejected' in main.streamClosedTwice, main.streamClosedTwice);
expect('no reading', (main.openForReading?.rejected ?? '').startsWith('forbidden path: '), main.openForReading);
expect('file written then appended', text('chosen.pdf') === '%PDF-1.7 e2e', text('chosen.pdf'));
expect('write elsewhere refused', (main.writeOther?.rejected ?? '').startsWith('forbidden path: '), main.writeOther);
expect('invalid restart path', main.invalidRestart?.rejected === 'Invalid app restart path.', main.invalidRestart);
expect('foreign restart', main.foreignRestart?.rejected === 'Kelvanor can only restart on an app page.', main.foreignRestart);
expect('restart without a path', main.missingPath && 'rejected' in main.missingPath, main.missingPath);
expect('restart answers null', main.fragmentRestart && main.fragmentRestart.resolved === null, main.fragmentRestart);
expect('fragment navigation', main.hashAfterFragment === '#part', main.hashAfterFragment);
expect('navigated', main.navigatedTo === '/reports/eicr/abc-123?tab=2', main.navigatedTo);
expect('app route serves the page', main.navigatedPageServed === true, main.navigatedPageServed);
expect('reloaded in place', main.reloadedAt === '/reports/eicr/abc-123?tab=2' && main.navigationType === 'reload', [main.reloadedAt, main.navigationType]);

// Signed in, the desktop shell offers neither the mobile shell's "Reload app"
// nor the browser's force update; each surface shows its usual entries, so an
// empty surface cannot pass.
expect(
  'the first screen, "/", is the dashboard',
  JSON.stringify(main.home) === JSON.stringify({path: '/', heading: 'Dashboard', newReport: true, placeholder: false}),
  main.home,
);
const menus = main.signedInMenus ?? {};
expect('signed-in frame', main.signedInAt === '/dashboard', main.signedInAt);
expect(
  'user menu: the usual entries and no "Reload app"',
  JSON.stringify(menus.userMenu) ===
    JSON.stringify([
      'Admin Dashboard',
      'User Management',
      'Company Profile',
      'Testing Equipment',
      'Clients',
      'Smart Labels',
      'Presetta',
      'Templates',
      'Download certificates',
      'Account',
      'Log out',
    ]) && menus.reloadWhileMenuOpen === false,
  menus,
);
expect(
  'drawer: "Log out" and no "Reload app"',
  menus.drawer?.includes('Account') && menus.drawer.includes('Log out') && !menus.drawer.includes('Reload app'),
  menus.drawer,
);
expect(
  'footer: the version is plain text with the desktop notes, no force update',
  menus.versionElement === 'SPAN' &&
    menus.forceUpdateControls === 0 &&
    menus.versionNotes?.includes('Desktop updates install automatically and relaunch Kelvanor when a signed update is available.') &&
    !menus.versionNotes.includes('Click to force update'),
  menus,
);

const opened = text('opened.txt').split('\n').filter(Boolean);
expect('opened addresses', JSON.stringify(opened) === JSON.stringify(['mailto:office@example.com', 'https://example.com/help', 'tel:+441234567890']), opened);

expect('local storage kept across launches', read('second.json').persisted === 'kept-across-launches', read('second.json'));

const cancel = read('cancel.json');
expect('a cancelled save dialog answers null', cancel.answer && cancel.answer.resolved === null, cancel.answer);
expect('a cancelled save admits no path', (cancel.writeChosen?.rejected ?? '').startsWith('forbidden path: '), cancel.writeChosen);
expect('closing the window ended the program', read('close.json').closing === true, read('close.json'));

const camera = read('camera.json');
expect('no camera scenario error', !camera.error, camera.error);
expect('the camera preview runs', camera.preview?.width > 0 && camera.preview?.height > 0, camera.preview);
const photo = camera.photo ?? {};
expect('"Take Photo" hands the dialog a JPEG', photo.type === 'image/jpeg' && photo.size > 0 && JSON.stringify(photo.head) === '[255,216,255]', photo);
expect('the camera is released after the capture', camera.liveTracks === false, camera.liveTracks);
expect('the microphone is refused', camera.microphone?.rejected === 'NotAllowedError', camera.microphone);

const remote = existsSync(join(work, 'remote.json')) ? read('remote.json') : {};
expect('remote page has no bridge', remote.bridge === 'undefined' && remote.marker === 'undefined', remote);
expect('remote command refused', remote.appVersion?.error === 'Command plugin:app|version not allowed by ACL', remote.appVersion);
expect('remote dialog refused', remote.dialogSave?.error === 'Command plugin:dialog|save not allowed by ACL', remote.dialogSave);
expect('remote test command refused', remote.testWrite?.ok === false && !existsSync('/tmp/kelvanor-remote-should-not-exist'), remote.testWrite);

const wrong = read('update-wrong-key.json');
expect('update offered', wrong.check?.version === '0.6.99' && wrong.check?.currentVersion === main.version, wrong.check);
expect('wrong key refused', /signature/.test(wrong.error ?? '') && !wrong.installed, wrong);
expect('program unchanged after a wrong key', text('unchanged-after-wrong-key').trim() === 'true', text('unchanged-after-wrong-key'));
const right = read('update-right-key.json');
expect('right key installs', right.installed === true, right);
expect('download progress events', right.events?.[0] === 'Started' && right.events.includes('Progress') && right.events.at(-1) === 'Finished', right.events);
expect('program replaced by the package', text('installed-package').trim() === 'true', text('installed-package'));
expect('relaunched after the update', text('update-right-key.json.relaunched').includes('"relaunched":true'), text('update-right-key.json.relaunched'));

const bridge = read('bridge.json');
expect('bridge scenario ran', !bridge.error && bridge.bridgeDefined === true, bridge);
expect('bridge refuses another origin', bridge.foreignOrigin?.rejected === 'Kelvanor can only restart on an app page.' && bridge.foreignSent === 0, bridge);
expect('bridge keeps unsaved work', bridge.unsaved?.resolved === true && bridge.unsavedStayed === true && bridge.unsavedSent === 0, bridge);
expect('bridge reloads the same address', bridge.sameLoad?.at === bridge.restartFrom && bridge.sameLoad?.type === 'reload', bridge);
expect('bridge navigates to another address', bridge.otherLoad?.at === '/signup?from=bridge' && bridge.otherLoad?.type === 'navigate', bridge);

const CHECK = 'plugin:updater|check';
const INSTALL = 'plugin:updater|download_and_install';
const RESTART = 'plugin:process|restart';
const appUpdate = (name) => ({...read(`app-update-${name}.json`), unchanged: text(`app-update-${name}.unchanged`).trim() === 'true'});
const installed = appUpdate('install');
expect('app update: installs a newer signed release', JSON.stringify(installed.commands) === JSON.stringify([CHECK, INSTALL, RESTART]), installed);
expect('app update: the package replaced the program', text('app-update-install.package').trim() === 'true', text('app-update-install.package'));
expect('app update: logs the version it installs', installed.logs?.includes('[Desktop Updater] Installing Kelvanor 0.6.99.'), installed.logs);
expect('app update: relaunched', /"relaunched":\s*true/.test(text('app-update-install.json.relaunched')), text('app-update-install.json.relaunched'));
const unsaved = appUpdate('unsaved');
expect(
  'app update: unsaved work downloads nothing',
  JSON.stringify(unsaved.commands) === JSON.stringify([CHECK]) && unsaved.unchanged && unsaved.appRunning,
  unsaved,
);
expect(
  'app update: unsaved work is logged',
  unsaved.logs?.some((l) => l.startsWith('[Desktop Updater] Update check failed:') && l.includes('Recover your unsaved changes before installing the update.')),
  unsaved.logs,
);
const later = appUpdate('unsaved-later');
expect(
  'app update: unsaved work during the download stops the relaunch',
  JSON.stringify(later.commands) === JSON.stringify([CHECK, INSTALL]) && later.appRunning,
  later,
);
expect(
  'app update: the relaunch refusal is logged',
  later.logs?.some((l) => l.includes('Recover your unsaved changes before restarting Kelvanor.')),
  later.logs,
);
const badSignature = appUpdate('bad-signature');
expect(
  'app update: a bad signature installs nothing and the app runs on',
  JSON.stringify(badSignature.commands) === JSON.stringify([CHECK, INSTALL]) && badSignature.unchanged && badSignature.appRunning,
  badSignature,
);
expect(
  'app update: the signature failure is only logged',
  badSignature.logs?.some((l) => l.startsWith('[Desktop Updater] Update check failed:') && /signature/i.test(l)),
  badSignature.logs,
);
const upToDate = appUpdate('up-to-date');
expect(
  'app update: up to date',
  upToDate.logs?.includes('[Desktop Updater] Kelvanor is up to date.') && JSON.stringify(upToDate.commands) === JSON.stringify([CHECK]) && upToDate.unchanged,
  upToDate,
);
expect('app update: a second call makes no second check', upToDate.chunkFound === true && upToDate.secondCallChecks === 0, upToDate);

if (failures.length) {
  console.error(`[shell-e2e] ${failures.length} failed:\n  ${failures.join('\n  ')}`);
  process.exit(1);
}
console.log('[shell-e2e] all windowed checks passed');
