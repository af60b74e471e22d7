// The hand-written motion and layout of particular screens, in Debian's Chromium
// against the built web app on the run's stack: a sign-in field that lifts while
// focused, an error that shakes once, the certificate e-mail's dispatch scene in
// its order, placeholders that appear in turn and pulse together, and the client
// e-mail history drawer below a phone's top inset. Each runs with motion allowed
// and with the reduced-motion preference where the screen treats them apart.
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {signInWithin} from '../app/support.ts';
import {goInApp} from '../certificates/stackPage.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';

type Motion = 'no-preference' | 'reduce';

let browser: Browser;
let sql: Sql;
let admin: TestAccount;
const api = () => inject('apiUrl');
const ids = {client: '', locked: ''};
const shots = () => artifactsDir('styles');

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
  admin = await createAccount(sql);
  const c = admin.companyId;
  // A registered company: its certificates can be printed.
  await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Dock Sparks' WHERE "id" = ${c}`;
  ids.client = `style-client-${c.slice(0, 8)}`;
  ids.locked = `style-eicr-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name", "email") VALUES (${ids.client}, ${admin.id}, 'Harbour Lettings', 'office@harbour.test')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
              "lockReferenceNumber", "completedAt", "part1_details", "part3_details")
            VALUES (${ids.locked}, ${admin.id}, ${admin.id}, ${ids.client}, ${c}, '2026-02-01T09:00:00.000Z', '3 Dock Road, Hull', '26032-ST',
              'EICR-20260201-STYL', '2026-02-01T12:00:00.000Z', ${sql.json({installationDetails: {address: '3 Dock Road, Hull'}})},
              ${sql.json({overallAssessment: 'Satisfactory'})})`;
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

const transformOf = (page: Page, selector: string) => page.locator(selector).evaluate((el) => getComputedStyle(el).transform);

describe('sign-in page', () => {
  it.each([
    {motion: 'no-preference' as Motion, focused: 'matrix(1, 0, 0, 1, 0, -1)', shake: {name: 'auth-error-shake', duration: '0.26s'}},
    {motion: 'reduce' as Motion, focused: 'none', shake: {name: 'none', duration: '0s'}},
  ])('with motion $motion a focused field rises to $focused and an error animates as $shake.name', async ({motion, focused, shake}) => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}, reducedMotion: motion});
    const page = await context.newPage();
    await page.goto(`${api()}/login`);
    await page.locator('#email').waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const emailField = '.auth-field:has(#email)';
    expect(await transformOf(page, emailField)).toBe('none');
    expect(await transformOf(page, '#email')).toBe('none');

    await page.locator('#email').focus();
    // The lift is a transition: read it once it has settled.
    await expect.poll(() => transformOf(page, emailField)).toBe(focused);
    await expect.poll(() => transformOf(page, '#email')).toBe(focused);
    await page.screenshot({path: `${shots()}/signin-focused-${motion}.png`});

    await page.fill('#email', admin.email);
    await page.fill('#password', 'not the password');
    await page.getByRole('button', {name: 'Sign in'}).click();
    const error = page.locator('.auth-error-message');
    await error.waitFor();
    const style = await error.evaluate((el) => ({name: getComputedStyle(el).animationName, duration: getComputedStyle(el).animationDuration}));
    expect(style).toEqual(shake);
    await page.screenshot({path: `${shots()}/signin-error-${motion}.png`});
    await context.close();
  });
});

const SCENE_STEPS = ['certificate-pack', 'envelope-flap-close', 'envelope-seal', 'envelope-press'];

/** Records every animation that starts or ends inside the dispatch scene, in order. */
async function recordSceneAnimations(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const w = window as unknown as {__scene: string[]};
    w.__scene = [];
    for (const type of ['animationstart', 'animationend'] as const) {
      document.addEventListener(
        type,
        (event) => {
          if ((event.target as Element).closest?.('.certificate-dispatch'))
            w.__scene.push(`${type === 'animationstart' ? 'start' : 'end'} ${event.animationName}`);
        },
        true,
      );
    }
  });
}
const sceneEvents = (page: Page) => page.evaluate(() => (window as unknown as {__scene: string[]}).__scene);

describe('certificate e-mail dispatch scene', {timeout: 300_000}, () => {
  it.each(['no-preference', 'reduce'] as Motion[])('with motion %s', async (motion) => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}, reducedMotion: motion});
    await recordSceneAnimations(context);
    // The scene's motion is under test, not the mail server: the send is answered as delivered.
    await context.route('**/api/certificates/email', (route) =>
      route.request().method() === 'POST'
        ? route.fulfill({
            status: 200,
            contentType: 'application/json',
            body: JSON.stringify({status: 'delivered', attemptId: 'style-attempt', failedRecipients: []}),
          })
        : route.continue(),
    );
    const page = await signInWithin(context, api(), admin);
    await goInApp(page, '/certificates');
    await page.locator(`[data-row-id="${ids.locked}"]`).getByRole('button', {name: 'Open menu'}).click({timeout: 60_000});
    await page.getByRole('menuitem', {name: 'Email Certificate'}).click();
    const dialog = page.getByRole('dialog', {name: 'Email certificate'});
    await expect.poll(() => page.locator('#email-certificate-to').inputValue()).toBe('office@harbour.test');
    await dialog.getByRole('button', {name: 'Send certificate'}).click();
    await dialog.getByRole('status').filter({hasText: 'Sent'}).waitFor({timeout: 60_000});
    const scene = dialog.locator('.certificate-dispatch');
    await expect.poll(() => scene.getAttribute('data-packed')).toBe('true');
    expect(await scene.getAttribute('data-state')).toBe('sent');

    if (motion === 'no-preference') {
      await expect.poll(() => sceneEvents(page), {timeout: 15_000}).toContain('end envelope-press');
      const events = await sceneEvents(page);
      const starts = events.filter((e) => e.startsWith('start ') && SCENE_STEPS.includes(e.slice(6))).map((e) => e.slice(6));
      expect(starts).toEqual(SCENE_STEPS);
      // The flap waits for the sheet to be in.
      expect(events.indexOf('end certificate-pack')).toBeLessThan(events.indexOf('start envelope-flap-close'));
    } else {
      expect(await sceneEvents(page)).toEqual([]);
    }
    // Finished either way: flap shut, seal on.
    const finished = await scene.evaluate((el) => ({
      flap: getComputedStyle(el.querySelector('.certificate-envelope__flap')!).transform,
      seal: getComputedStyle(el.querySelector('.certificate-envelope__seal')!).visibility,
      animations: el.getAnimations({subtree: true}).filter((a) => a.playState === 'running').length,
    }));
    expect(finished).toEqual({flap: 'matrix(1, 0, 0, 1, 0, 0)', seal: 'visible', animations: 0});
    await dialog.screenshot({path: `${shots()}/dispatch-sent-${motion}.png`});
    await context.close();
  });
});

describe('loading placeholders', () => {
  it('appear after 0, 60 and 120 ms and then pulse together', async () => {
    const context = await browser.newContext({viewport: {width: 800, height: 400}});
    const page = await context.newPage();
    await page.goto(`${api()}/login`);
    await page.locator('#email').waitFor();
    const timing = await page.evaluate(() => {
      const host = document.createElement('div');
      host.style.cssText = 'position:fixed;inset:0;z-index:100;display:grid;gap:12px;padding:24px;background:var(--card)';
      for (const delay of [0, 60, 120]) {
        const bone = document.createElement('span');
        bone.className = 'certificate-loading-bone';
        bone.style.cssText = `display:block;height:36px;border-radius:6px;--certificate-loading-delay:${delay}ms`;
        host.append(bone);
      }
      document.body.append(host);
      return [...host.children].map((bone) =>
        bone.getAnimations().map((a) => ({
          name: (a as CSSAnimation).animationName,
          delay: a.effect!.getComputedTiming().delay,
          iterations: a.effect!.getComputedTiming().iterations,
        })),
      );
    });
    expect(timing).toEqual(
      [0, 60, 120].map((delay) => [
        {name: 'certificate-loading-reveal', delay, iterations: 1},
        {name: 'certificate-loading-pulse', delay: 0, iterations: Infinity},
      ]),
    );
    // Once all are shown they pulse in step: the same point of the same cycle.
    await expect.poll(() => page.$$eval('.certificate-loading-bone', (bones) => bones.map((b) => getComputedStyle(b).opacity))).toEqual(['1', '1', '1']);
    const colours = await page.$$eval('.certificate-loading-bone', (bones) => {
      for (const b of bones) for (const a of b.getAnimations()) a.pause();
      const pulses = bones.map((b) => b.getAnimations().find((a) => (a as CSSAnimation).animationName === 'certificate-loading-pulse')!);
      const at = pulses[0]!.currentTime;
      for (const p of pulses) p.currentTime = at;
      return bones.map((b) => getComputedStyle(b).backgroundColor);
    });
    expect(new Set(colours).size).toBe(1);
    await page.screenshot({path: `${shots()}/loading-placeholders.png`});
    await context.close();
  });
});

describe('client e-mail history drawer', {timeout: 300_000}, () => {
  it('on a 390 x 844 phone with a 47 px top inset keeps its close button below the inset', async () => {
    const context = await browser.newContext({viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true});
    const page = await signInWithin(context, api(), admin);
    // A host that knows the notch gives the inset to the page.
    await page.addStyleTag({content: ':root { --kelvanor-safe-area-top: 47px; }'});
    await goInApp(page, `/settings/clients?emailClient=${encodeURIComponent(ids.client)}`);
    const drawer = page.getByRole('dialog', {name: 'Email history'});
    await drawer.getByText('Harbour Lettings').waitFor({timeout: 60_000});
    const close = drawer.locator('.client-email-history-close');
    await expect.poll(async () => (await close.boundingBox())?.y ?? 0).toBeGreaterThanOrEqual(47 + 16);
    const box = (await close.boundingBox())!;
    expect(box.width).toBeGreaterThanOrEqual(32);
    expect(box.height).toBeGreaterThanOrEqual(32);
    // The whole phone screen once the drawer has slid in.
    await expect.poll(async () => await drawer.boundingBox()).toMatchObject({x: 0, y: 0, width: 390, height: 844});
    await page.screenshot({path: `${shots()}/history-drawer-inset.png`});
    await context.close();
  });
});

/** The certificate framework's dialogs, their controls and the ways ruler, laid out as their components lay them. */
const FRAMEWORK_FIXTURE = `
  <div class="kit-dialog-content eicr-required-dialog" data-state="open" style="position:fixed;top:0;left:0;width:360px">
    <div class="eicr-required-panel">
      <button data-slot="select-trigger" data-size="default"
        class="flex w-full whitespace-nowrap data-[size=default]:h-9 *:data-[slot=select-value]:line-clamp-1">
        <span data-slot="select-value">Recommended interval: five years, or on change of occupancy, whichever is sooner</span>
      </button>
    </div>
  </div>
  <div class="kit-dialog-content danger-notice-dashboard" data-state="open" style="position:fixed;top:0;right:0;width:200px;height:40px"></div>
  <div class="kit-dialog-content photo-markup-dialog" style="position:fixed;bottom:0;left:0;width:600px">
    <canvas class="photo-markup-canvas" width="400" height="4000"></canvas>
    <button class="photo-markup-control" data-testid="mark-undo" style="width:80px;height:32px">Undo</button>
    <button class="photo-markup-control" data-tool="arrow" data-testid="mark-arrow" style="width:80px;height:32px">Arrow</button>
  </div>
  <ul style="position:fixed;top:200px;left:400px"><li class="previous-installation-enter">3 Dock Road, Hull</li></ul>
  <div class="board-ways-ruler" data-dragging="true" style="position:fixed;top:300px;left:400px;width:300px">
    <div class="board-ways-ruler__needle"></div>
    <div class="board-ways-ruler__window"><div class="board-ways-ruler__tape">12</div></div>
  </div>`;

describe('certificate framework dialogs and the ways ruler', () => {
  it.each([
    {motion: 'no-preference' as Motion, dialog: 'kit-dialog-in', pressed: '0.96'},
    {motion: 'reduce' as Motion, dialog: 'none', pressed: 'none'},
  ])('with motion $motion', async ({motion, dialog, pressed}) => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}, reducedMotion: motion});
    const page = await context.newPage();
    await page.goto(`${api()}/login`);
    await page.locator('#email').waitFor();
    await page.evaluate((html) => {
      const host = document.createElement('div');
      host.innerHTML = html;
      document.body.append(host);
    }, FRAMEWORK_FIXTURE);
    const read = () =>
      page.evaluate(() => {
        const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
        const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
        return {
          requiredIsolation: style('.eicr-required-dialog').isolation,
          requiredDialog: style('.eicr-required-dialog').animationName,
          panel: `${style('.eicr-required-panel').animationName} ${style('.eicr-required-panel').animationDuration}`,
          // A long choice wraps onto more lines instead of being cut at one.
          selectWraps: box('[data-slot="select-trigger"]').height > 36,
          dangerDialog: style('.danger-notice-dashboard').animationName,
          canvasHeight: Math.round(box('.photo-markup-canvas').height),
          suggestion: `${style('.previous-installation-enter').animationName} ${style('.previous-installation-enter').animationDuration}`,
          ruler: {height: box('.board-ways-ruler').height, cursor: style('.board-ways-ruler').cursor, touch: style('.board-ways-ruler').touchAction},
          needle: {width: box('.board-ways-ruler__needle').width, height: box('.board-ways-ruler__needle').height},
          window: style('.board-ways-ruler__window').maskImage.startsWith('linear-gradient'),
        };
      });
    expect(await read()).toEqual({
      requiredIsolation: 'isolate',
      requiredDialog: dialog,
      panel: 'kit-fade-in 0.15s',
      selectWraps: true,
      dangerDialog: dialog,
      // min(65 % of 900, 94 % of 900 less 260) = min(585, 586).
      canvasHeight: 585,
      suggestion: 'previous-installation-enter 0.15s',
      ruler: {height: 92, cursor: 'grabbing', touch: 'pan-y'},
      needle: {width: 2, height: 46},
      window: true,
    });

    // Pressed, a control shrinks; a tool button keeps its size. The pressed state is
    // forced through the inspector: a held mouse button does not keep it reliably.
    const cdp = await context.newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const {root} = await cdp.send('DOM.getDocument');
    for (const [testId, expected] of [
      ['mark-undo', pressed],
      ['mark-arrow', 'none'],
    ] as const) {
      const {nodeId} = await cdp.send('DOM.querySelector', {nodeId: root.nodeId, selector: `[data-testid="${testId}"]`});
      await cdp.send('CSS.forcePseudoState', {nodeId, forcedPseudoClasses: ['active']});
      // The shrink is a transition: read it once it has settled.
      await expect
        .poll(() => page.evaluate((id) => getComputedStyle(document.querySelector(`[data-testid="${id}"]`)!).scale, testId), {message: testId})
        .toBe(expected);
      await cdp.send('CSS.forcePseudoState', {nodeId, forcedPseudoClasses: []});
    }
    await page.screenshot({path: `${shots()}/framework-${motion}.png`});
    await context.close();
  });
});

/** A fixture put on the sign-in page: read back every element's computed style through `read`. */
async function fixturePage(motion: Motion, html: string, viewport = {width: 1440, height: 900}) {
  const context = await browser.newContext({viewport, reducedMotion: motion});
  const page = await context.newPage();
  await page.goto(`${api()}/login`);
  await page.locator('#email').waitFor();
  await page.evaluate((markup) => {
    const host = document.createElement('div');
    host.style.cssText = 'position:fixed;inset:0;z-index:100;background:var(--background);overflow:auto';
    host.innerHTML = markup;
    document.body.append(host);
  }, html);
  return {context, page};
}

const COMMENT =
  'Socket outlet in the kitchen has a cracked front plate exposing live parts behind it; the accessory must be replaced before use and the circuit checked. The adjacent spur on the worktop also shows scorching around its terminals.';
/** The Builder's progress deck as its component renders it, on a stage of the given height. */
const progressDeck = (height: number, extra = '') => `
  <div class="observation-builder-progress" data-paused="false" style="flex:none;width:420px;height:${height + 16}px;margin:8px" ${extra}>
    <div class="observation-builder-progress__stage" data-testid="stage-${height}" style="height:${height}px;flex:none;min-height:0">
      ${[0, 1]
        .map(
          (depth) => `
      <article class="observation-builder-progress__card" data-depth="${depth}" ${depth ? 'aria-hidden="true"' : ''}
        style="z-index:${3 - depth};opacity:${depth ? 0.65 : 1};transform:${depth ? 'translateY(-12px) scale(0.96)' : 'translateX(0px)'}">
        <div class="observation-builder-progress__card-surface">
          <div class="observation-builder-progress__card-entry">
            <div class="flex items-center justify-between gap-2"><span class="text-xs text-muted-foreground">Observation ${depth + 1}</span></div>
            <p class="observation-builder-progress__comment mt-1 text-sm whitespace-pre-wrap break-words">${COMMENT}</p>
            <div class="observation-builder-progress__card-footer"><p class="text-xs text-muted-foreground">Kitchen</p></div>
          </div>
        </div>
      </article>`,
        )
        .join('')}
    </div>
  </div>`;

describe('Observation Builder progress deck', () => {
  it.each([
    {
      motion: 'no-preference' as Motion,
      behind: {transform: 'matrix(0.96, 0, 0, 0.96, 0, -12)', transition: '0.25s', visibility: 'visible'},
      entry: 'observation-builder-card-entry 0.25s',
    },
    {motion: 'reduce' as Motion, behind: {transform: 'none', transition: '0s', visibility: 'hidden'}, entry: 'none 0s'},
  ])('with motion $motion fits its stage and moves the cards behind as $behind.transform', async ({motion, behind, entry}) => {
    const {context, page} = await fixturePage(
      motion,
      `<div style="display:flex;flex-wrap:wrap;align-items:flex-start">${[300, 230, 180, 150, 140].map((h) => progressDeck(h)).join('')}</div>`,
    );
    const stage = (height: number) =>
      page.evaluate((h) => {
        const root = document.querySelector(`[data-testid="stage-${h}"]`)!;
        const front = root.querySelector('[data-depth="0"]')!;
        const comment = front.querySelector('.observation-builder-progress__comment')!;
        const style = getComputedStyle(comment);
        return {
          cardHeight: Math.round(front.getBoundingClientRect().height),
          padding: getComputedStyle(front.querySelector('.observation-builder-progress__card-surface')!).paddingTop,
          // The lines a reader sees, whatever the clamp says.
          commentLines: Math.round(comment.getBoundingClientRect().height / parseFloat(style.lineHeight)),
          footer: getComputedStyle(front.querySelector('.observation-builder-progress__card-footer')!).display,
        };
      }, height);
    expect({
      300: await stage(300),
      230: await stage(230),
      180: await stage(180),
      150: await stage(150),
      140: await stage(140),
    }).toEqual({
      // The stage keeps 1 rem below the deck, so its queries see 16 px less: min(216, 284 - 56), four comment lines.
      300: {cardHeight: 216, padding: '16px', commentLines: 4, footer: 'block'},
      230: {cardHeight: 158, padding: '12px', commentLines: 2, footer: 'block'},
      // From 180 px down the card fills the stage less 36 px and drops its footer.
      180: {cardHeight: 128, padding: '8px', commentLines: 2, footer: 'none'},
      // A 150 px stage: one comment line and no footer.
      150: {cardHeight: 98, padding: '8px', commentLines: 1, footer: 'none'},
      140: {cardHeight: 88, padding: '8px', commentLines: 1, footer: 'none'},
    });
    const cards = await page.evaluate(() => {
      const back = document.querySelector('[data-testid="stage-300"] [data-depth="1"]')!;
      const style = getComputedStyle(back);
      const entryStyle = getComputedStyle(document.querySelector('[data-testid="stage-300"] .observation-builder-progress__card-entry')!);
      return {
        behind: {transform: style.transform, transition: style.transitionDuration.split(',')[0], visibility: style.visibility},
        entry: `${entryStyle.animationName} ${entryStyle.animationDuration}`,
        frontBorder: getComputedStyle(document.querySelector('[data-testid="stage-300"] [data-depth="0"] .observation-builder-progress__card-surface')!)
          .borderTopColor,
        backBorder: getComputedStyle(back.querySelector('.observation-builder-progress__card-surface')!).borderTopColor,
      };
    });
    expect({behind: cards.behind, entry: cards.entry}).toEqual({behind, entry});
    // The front card's edge is tinted with the primary colour.
    expect(cards.frontBorder).not.toBe(cards.backBorder);
    await page.screenshot({path: `${shots()}/builder-progress-${motion}.png`});
    await context.close();
  });

  it('shows a browsed card at once and pauses every animation while the progress is paused', async () => {
    const {context, page} = await fixturePage('no-preference', progressDeck(300, 'data-testid="deck"'));
    const states = await page.evaluate(() => {
      const deck = document.querySelector('[data-testid="deck"]')!;
      const entry = () => getComputedStyle(deck.querySelector('.observation-builder-progress__card-entry')!);
      deck.querySelector('[data-depth="0"]')!.setAttribute('data-instant', 'true');
      const instant = entry().animationName;
      deck.querySelector('[data-depth="0"]')!.removeAttribute('data-instant');
      deck.setAttribute('data-paused', 'true');
      return {instant, paused: entry().animationPlayState};
    });
    expect(states).toEqual({instant: 'none', paused: 'paused'});
    await context.close();
  });
});

/** The observations step's other blocks: opened and closed parts, the location rail and the microphone layer. */
const OBSERVATION_FIXTURE = `
  <div style="display:flex;gap:24px;padding:24px;align-items:flex-start">
    <div class="observation-motion" data-open="false" data-testid="closed" style="width:120px;height:40px;background:var(--card)">Closed</div>
    <div class="observation-motion" data-open="true" data-testid="open" style="width:120px;height:40px;background:var(--card)">Open</div>
    <ul data-location-grouped="true" data-testid="grouped" style="display:flex;height:140px;background:var(--card)">
      <li class="observation-location-rail"><span class="observation-location-name">Kitchen and utility room</span></li>
      <li style="padding:8px">C2 Cracked socket</li>
    </ul>
    <ul data-location-grouped="false" data-testid="flat" style="display:flex;height:140px;background:var(--card)">
      <li class="observation-location-rail"><span class="observation-location-name">Hall</span></li>
      <li style="padding:8px">C3 No label</li>
    </ul>
    <button style="position:relative;width:40px;height:40px;border-radius:9999px;border:1px solid var(--border)">
      <span class="observation-builder-microphone-layer" data-active="true" data-testid="mic-on"><span class="observation-builder-microphone-spinner">◌</span></span>
    </button>
    <button style="position:relative;width:40px;height:40px;border-radius:9999px;border:1px solid var(--border)">
      <span class="observation-builder-microphone-layer" data-active="false" data-testid="mic-off"><span class="observation-builder-microphone-spinner">◌</span></span>
    </button>
  </div>`;

describe('observations step', () => {
  it.each([
    {motion: 'no-preference' as Motion, closed: 'matrix(1, 0, 0, 1, 0, 6)', fade: '0.15s', spinner: {on: 'running', off: 'paused'}},
    {motion: 'reduce' as Motion, closed: 'none', fade: '0s', spinner: {on: 'none', off: 'none'}},
  ])('with motion $motion a closed part sits at $closed and the rail shows only in a grouped list', async ({motion, closed, fade, spinner}) => {
    const {context, page} = await fixturePage(motion, OBSERVATION_FIXTURE);
    const style = (testId: string, selector = '') =>
      page.evaluate(
        ([id, sub]) => {
          const el = document.querySelector(`[data-testid="${id}"] ${sub}`.trim())!;
          const s = getComputedStyle(el);
          return {opacity: s.opacity, transform: s.transform, pointer: s.pointerEvents, transition: s.transitionDuration.split(',')[0]};
        },
        [testId, selector] as const,
      );
    await expect.poll(async () => (await style('closed')).opacity).toBe('0');
    expect(await style('closed')).toEqual({opacity: '0', transform: closed, pointer: 'none', transition: fade});
    expect((await style('open')).opacity).toBe('1');
    await expect.poll(async () => (await style('flat', '.observation-location-rail')).opacity).toBe('0');
    expect(await style('grouped', '.observation-location-rail')).toMatchObject({opacity: '1', transition: fade});
    const name = await page.evaluate(() => {
      const el = document.querySelector('[data-testid="grouped"] .observation-location-name')!;
      const s = getComputedStyle(el);
      return {
        mode: s.writingMode,
        size: s.fontSize,
        weight: s.fontWeight,
        overflow: s.textOverflow,
        railWidth: el.parentElement!.getBoundingClientRect().width,
      };
    });
    expect(name).toEqual({mode: 'vertical-rl', size: '11px', weight: '500', overflow: 'ellipsis', railWidth: 24});
    const spinning = await page.evaluate(() =>
      ['mic-on', 'mic-off'].map((id) => {
        const s = getComputedStyle(document.querySelector(`[data-testid="${id}"] .observation-builder-microphone-spinner`)!);
        return s.animationName === 'none' ? 'none' : s.animationPlayState;
      }),
    );
    expect({on: spinning[0], off: spinning[1]}).toEqual(spinner);
    await page.screenshot({path: `${shots()}/observations-step-${motion}.png`, clip: {x: 0, y: 0, width: 800, height: 200}});
    await context.close();
  });
});

/** The schedule's description rail, the board layout setup (placed and not yet placed) and the board photo guide. */
const LONG_DESCRIPTION = 'Kitchen ring final circuit serving the worktop sockets, the dishwasher spur and the fridge freezer outlet';
const SCHEDULE_FIXTURE = `
  <div class="circuit-description-host" style="--circuit-number-right:60px;position:absolute;top:20px;left:20px;width:360px;height:140px">
    <div class="circuit-description-rail" data-visible="true" style="left:40px;top:0;height:120px">
      <span class="circuit-description-indicator" style="transform:translateY(52px)"></span>
      ${[0, 1, 2]
        .map(
          (i) => `<button type="button" class="circuit-description-hint" data-testid="hint-${i}" ${i === 1 ? 'aria-current="true"' : ''}
            style="top:${1 + 40 * i}px;height:38px;--hint-enter-delay:${50 * i}ms;--hint-exit-delay:${50 * (2 - i)}ms">
            <span class="circuit-description-tick"></span>
            <span class="circuit-description-tooltip bg-popover absolute top-0 rounded border px-2 py-0.5 text-xs shadow" data-current="${i === 1}"
              data-shown="${i < 2}" style="left:4px">${i === 1 ? LONG_DESCRIPTION : 'Lights'}</span>
          </button>`,
        )
        .join('')}
    </div>
  </div>
  <div class="kit-dialog-content board-layout-setup board-layout-setup--compact" data-state="open" data-ready="true" data-testid="setup"
    style="position:absolute;top:180px;left:20px;width:340px;padding:24px;outline:1px solid var(--border);background:var(--background)">
    <form class="board-layout-setup__form" data-editing="false">
      <div class="board-layout-setup__fields">
        <div class="board-layout-setup__phase-row">
          <p class="text-sm font-medium">Phase Config</p>
          <div role="tablist" class="t-tabs report-segmented-control board-layout-setup__phases">
            <span class="t-tabs-pill" style="transform:translateX(3px);width:60px"></span>
            <button type="button" class="t-tab" aria-selected="true">Single</button><button type="button" class="t-tab" aria-selected="false">Three</button>
          </div>
        </div>
        <div class="board-layout-setup__readout">
          <div class="board-layout-setup__count-slot" data-editing="false"><button type="button" class="board-layout-setup__count-button">12</button></div>
          <span class="board-layout-setup__unit">ways</span>
        </div>
      </div>
    </form>
    <button type="button" data-slot="dialog-close" class="absolute top-4 right-4">×</button>
  </div>
  <div class="kit-dialog-content board-layout-setup" data-state="open" data-testid="setup-unplaced" style="position:absolute;top:180px;left:400px;width:200px">Not placed</div>
  <div style="position:absolute;top:180px;left:640px;width:200px;height:200px;border:1px dashed var(--border-strong)">
    <div class="whole-board-frame" style="position:absolute;inset:20px;border:2px solid var(--primary)"></div>
    <div class="split-board-frame" style="position:absolute;left:20px;right:20px;top:20px;height:60px;border:2px solid var(--primary)"></div>
    <div class="split-board-captured" style="position:absolute;right:8px;bottom:8px">✓</div>
  </div>`;

describe('circuit schedules and board photos', () => {
  it.each([
    {
      motion: 'no-preference' as Motion,
      hint: '0.15s after 0.05s',
      tooltip: {shown: '0.15s', hidden: '0.125s'},
      dialog: 'kit-dialog-in',
      guide: ['whole-board-frame 3s', 'split-board-frame 3s', 'split-board-captured 3s'],
    },
    {motion: 'reduce' as Motion, hint: '0s after 0s', tooltip: {shown: '0s', hidden: '0s'}, dialog: 'none', guide: ['none 0s', 'none 0s', 'none 0s']},
  ])('with motion $motion the rail fades its hints in as $hint', async ({motion, hint, tooltip, dialog, guide}) => {
    const {context, page} = await fixturePage(motion, SCHEDULE_FIXTURE, {width: 390, height: 844});
    const read = await page.evaluate(() => {
      const el = (selector: string) => document.querySelector<HTMLElement>(selector)!;
      const style = (selector: string) => getComputedStyle(el(selector));
      const box = (selector: string) => el(selector).getBoundingClientRect();
      const tip = (i: number) => `[data-testid="hint-${i}"] .circuit-description-tooltip`;
      const opening = style('[data-testid="setup"]').animationName;
      // Measured once it has opened.
      for (const animation of el('[data-testid="setup"]').getAnimations()) animation.finish();
      const close = box('[data-testid="setup"] [data-slot="dialog-close"]');
      const setup = box('[data-testid="setup"]');
      return {
        rail: {width: box('.circuit-description-rail').width, track: style('.circuit-description-rail').backgroundColor !== 'rgba(0, 0, 0, 0)'},
        indicator: {height: box('.circuit-description-indicator').height, radius: style('.circuit-description-indicator').borderRadius},
        tick: {width: box('.circuit-description-tick').width, height: box('.circuit-description-tick').height},
        hint: `${style('[data-testid="hint-1"]').transitionDuration} after ${style('[data-testid="hint-1"]').transitionDelay}`,
        current: {colour: style('[data-testid="hint-1"]').color === style('[data-testid="setup"] .t-tabs-pill').color, layer: style(tip(1)).zIndex},
        tooltip: {shown: style(tip(0)).transitionDuration.split(',')[0]!, hidden: style(tip(2)).transitionDuration.split(',')[0]!},
        hiddenTip: style(tip(2)).visibility,
        // The long description wraps within 18 rem.
        tipFits: box(tip(1)).width <= 288 && box(tip(1)).height > 30,
        setup: {
          dialog: opening,
          unplaced: `${style('[data-testid="setup-unplaced"]').visibility} ${style('[data-testid="setup-unplaced"]').animationName}`,
          count: `${style('.board-layout-setup__count-button').fontSize} ${style('.board-layout-setup__count-button').fontWeight} ${style('.board-layout-setup__count-button').letterSpacing}`,
          tab: {height: box('.board-layout-setup__phases .t-tab').height, size: style('.board-layout-setup__phases .t-tab').fontSize},
          tabTransition: style('.board-layout-setup__phases .t-tab').transitionDuration,
          close: {fromTop: close.top - setup.top, fromRight: setup.right - close.right, width: close.width, height: close.height},
          phaseRowEnd: style('.board-layout-setup__phase-row').paddingRight,
        },
        guide: ['.whole-board-frame', '.split-board-frame', '.split-board-captured'].map((s) => `${style(s).animationName} ${style(s).animationDuration}`),
      };
    });
    expect(read).toEqual({
      rail: {width: 24, track: true},
      indicator: {height: 16, radius: '9999px'},
      tick: {width: 6, height: 2},
      hint,
      current: {colour: false, layer: '51'},
      tooltip,
      hiddenTip: 'hidden',
      tipFits: true,
      setup: {
        dialog,
        unplaced: 'hidden none',
        count: '64px 600 -3.84px',
        tab: {height: 36, size: '12px'},
        tabTransition: '0s',
        close: {fromTop: 8, fromRight: 8, width: 36, height: 36},
        phaseRowEnd: '32px',
      },
      guide,
    });
    await page.screenshot({path: `${shots()}/schedules-board-${motion}.png`, fullPage: true});
    await context.close();
  });
});
