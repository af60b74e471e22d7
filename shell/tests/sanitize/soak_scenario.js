// Drives the sanitizer build of the shell through many rounds of what users
// do all day: the user menu, the navigation drawer (a modal dialog), the real
// save dialog and window resizes. The findings are counts; the sanitizers
// end the program on the first fault, so a run that reaches the end is clean.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const REPORT = '__REPORT__';
  const CYCLES = Number('__CYCLES__');
  const bridge = window.__KELVANOR_BRIDGE__;
  const TOKEN_KEY = 'kelvanor-auth-token';
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const waitFor = async (what, find) => {
    for (let i = 0; i < 400; i++) {
      const found = find();
      if (found) return found;
      await sleep(25);
    }
    throw new Error(`${what} did not appear`);
  };
  const finish = async (results) => {
    localStorage.removeItem(TOKEN_KEY);
    await bridge.invoke('test:write', {path: REPORT, text: JSON.stringify(results, null, 1)});
    await bridge.invoke('test:quit');
  };

  // A signed-in session the page accepts offline (the token's claims only).
  const memberToken = () => {
    const part = (value) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
    const claims = {sub: 'soak-member', name: 'Soak Member', role: 'admin', companyId: 'soak-company', exp: Math.floor(Date.now() / 1000) + 3600};
    return `${part({alg: 'HS256', typ: 'JWT'})}.${part(claims)}.unsigned`;
  };

  const userMenu = async () => {
    const trigger = await waitFor('the user menu button', () => document.getElementById('user-menu-trigger'));
    trigger.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, cancelable: true, button: 0, pointerType: 'mouse'}));
    const menu = await waitFor('the user menu', () => document.querySelector('[role="menu"]'));
    const items = menu.querySelectorAll('[role="menuitem"]').length;
    menu.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true, cancelable: true}));
    await waitFor('the user menu to close', () => !document.querySelector('[role="menu"]'));
    return items > 0;
  };
  const drawer = async () => {
    document.querySelector('button[aria-label="Open menu"]').click();
    const sheet = await waitFor('the drawer', () => document.querySelector('.mobile-navigation-drawer'));
    sheet.querySelector('button[aria-label="Close menu"]').click();
    await waitFor('the drawer to close', () => !document.querySelector('.mobile-navigation-drawer'));
  };
  const saveDialog = async (cycle) => {
    const options = {title: 'Save PDF', defaultPath: `certificate-${cycle}.pdf`, filters: [{name: 'PDF document', extensions: ['pdf']}]};
    return await bridge.invoke('plugin:dialog|save', {options});
  };
  const resize = async (cycle) => {
    const size = cycle % 2 ? {width: 1024, height: 700} : {width: 1366, height: 860};
    await bridge.invoke('test:resize', size);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return await bridge.invoke('plugin:window|inner_size');
  };

  const run = async () => {
    if (!localStorage.getItem(TOKEN_KEY)) {
      localStorage.setItem(TOKEN_KEY, memberToken());
      await bridge.invoke('reload_app', {path: '/dashboard'});
      return;
    }
    const results = {cycles: 0, menus: 0, drawers: 0, saves: 0, savePaths: [], resizes: 0};
    try {
      for (let cycle = 1; cycle <= CYCLES; cycle++) {
        if (await userMenu()) results.menus++;
        await drawer();
        results.drawers++;
        const path = await saveDialog(cycle);
        if (typeof path === 'string') results.saves++;
        if (!results.savePaths.includes(path)) results.savePaths.push(path);
        const size = await resize(cycle);
        if (size && size.width > 0) results.resizes++;
        results.cycles = cycle;
      }
    } catch (error) {
      results.error = `cycle ${results.cycles + 1}: ${error && error.message}`;
    }
    await finish(results);
  };
  if (document.readyState === 'complete') run();
  else window.addEventListener('load', run, {once: true});
})();
