// Drives the real shell from inside its page (test builds only): each stage
// runs after a page load, keeps its findings in sessionStorage across the
// restarts it causes, and the last stage writes them out and quits.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const REPORT = '__REPORT__';
  const SHOT = '__SHOT__';
  const OTHER_FILE = '__OTHER_FILE__';
  const bridge = window.__KELVANOR_BRIDGE__;
  const state = JSON.parse(sessionStorage.getItem('e2e') || '{"stage":"first","results":{}}');
  const save = () => sessionStorage.setItem('e2e', JSON.stringify(state));
  const record = (name, value) => {
    state.results[name] = value;
    save();
  };
  const refusal = async (command, args) => {
    try {
      return {resolved: await bridge.invoke(command, args)};
    } catch (error) {
      return {rejected: error.message};
    }
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const TOKEN_KEY = 'kelvanor-auth-token';
  const finish = async () => {
    // The later launches share this profile and expect to start signed out.
    localStorage.removeItem(TOKEN_KEY);
    await bridge.invoke('test:write', {path: REPORT, text: JSON.stringify(state.results, null, 1)});
    await bridge.invoke('test:quit');
  };

  // The session a sign-in stores. The page takes the member from the token's
  // claims without asking the server, as it does for a member who starts
  // offline, so the signed-in frame needs no API server here (and the token
  // needs no valid signature).
  const memberToken = () => {
    const part = (value) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
    const claims = {
      sub: 'e2e-desktop-member',
      name: 'Desktop Member',
      role: 'admin',
      companyId: 'e2e-desktop-company',
      exp: Math.floor(Date.now() / 1000) + 3600,
    };
    return `${part({alg: 'HS256', typ: 'JWT'})}.${part(claims)}.unsigned`;
  };
  const waitFor = async (what, find) => {
    for (let i = 0; i < 300; i++) {
      const found = find();
      if (found) return found;
      await sleep(50);
    }
    throw new Error(`${what} did not appear`);
  };
  const labels = (root, selector) => [...root.querySelectorAll(selector)].map((el) => el.textContent.trim());

  // The signed-in frame's menus, where the mobile shell adds "Reload app",
  // and the footer's version, which the browser makes a force-update button.
  const signedInMenus = async () => {
    const found = {};
    const trigger = await waitFor('the user menu button', () => document.getElementById('user-menu-trigger'));
    // The menu opens on the primary button's pointerdown, as a mouse press.
    trigger.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, cancelable: true, button: 0, pointerType: 'mouse'}));
    const menu = await waitFor('the user menu', () => document.querySelector('[role="menu"]'));
    found.userMenu = labels(menu, '[role="menuitem"]');
    found.reloadWhileMenuOpen = document.body.textContent.includes('Reload app');
    menu.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true, cancelable: true}));
    await waitFor('the user menu to close', () => !document.querySelector('[role="menu"]'));

    // The drawer is the narrow layout's, below the shell's smallest window,
    // but it is the same frame: its menu button still opens it.
    document.querySelector('button[aria-label="Open menu"]').click();
    const drawer = await waitFor('the drawer', () => document.querySelector('.mobile-navigation-drawer'));
    await waitFor('the drawer entries', () => labels(drawer, 'button').includes('Log out'));
    found.drawer = labels(drawer, 'button').filter(Boolean);
    drawer.querySelector('button[aria-label="Close menu"]').click();
    await waitFor('the drawer to close', () => !document.querySelector('.mobile-navigation-drawer'));

    const footer = await waitFor('the footer', () => document.querySelector('footer'));
    const version = [...footer.querySelectorAll('span, button')].find((el) => /^v\d+\.\d+\.\d+ - GA$/.test(el.textContent.trim()));
    found.versionElement = version ? version.tagName : null;
    found.forceUpdateControls = document.querySelectorAll('[aria-label*="force update" i]').length;
    if (version) {
      // Its notes open as the pointer moves onto it.
      version.dispatchEvent(new PointerEvent('pointermove', {bubbles: true, pointerType: 'mouse'}));
      found.versionNotes = (await waitFor('the version notes', () => document.querySelector('[role="tooltip"]'))).textContent;
    }
    return found;
  };

  const stages = {
    async first() {
      record('marker', window.__KELVANOR_SHELL__ === true && typeof bridge.invoke === 'function');
      await sleep(1500); // let the page paint before the picture is taken
      record('window', await bridge.invoke('test:window'));
      record('screenshot', await refusal('test:screenshot', {path: SHOT}));
      record('innerSize', await bridge.invoke('plugin:window|inner_size'));
      record('monitorAtPoint', await bridge.invoke('plugin:window|monitor_from_point', {x: 10, y: 10}));
      record('windowTitle', await bridge.invoke('plugin:window|title'));
      await bridge.invoke('test:resize', {width: 300, height: 200});
      await sleep(500);
      record('windowAfterShrink', await bridge.invoke('test:window'));
      record('version', await bridge.invoke('plugin:app|version'));
      record('versionJson', await (await fetch('/version.json')).json());
      record('dialogOpen', await refusal('plugin:dialog|open', {}));
      record('fsReadFile', await refusal('plugin:fs|read_file', {path: '/etc/hostname'}));
      record('trayNew', await refusal('plugin:tray|new', {}));
      record('menuNew', await refusal('plugin:menu|new', {}));
      record('unknownCommand', await refusal('reload_apps', {path: '/'}));
      record('openerFile', await refusal('plugin:opener|open_url', {url: 'file:///etc/passwd'}));
      record('openerMailto', await refusal('plugin:opener|open_url', {url: 'mailto:office@example.com'}));
      const chosen = await bridge.invoke('plugin:dialog|save', {options: {title: 'Save PDF', filters: [{name: 'PDF document', extensions: ['pdf']}]}});
      record('savePath', chosen);
      record('writeFile', await refusal('plugin:fs|write_file', {path: chosen, data: new TextEncoder().encode('%PDF-1.7')}));
      // Streamed data: open, write in chunks, close.
      const rid = await bridge.invoke('plugin:fs|open', {path: chosen, options: {write: true, append: true}});
      record('streamWrites', [
        await bridge.invoke('plugin:fs|write', {rid, data: new TextEncoder().encode(' e')}),
        await bridge.invoke('plugin:fs|write', {rid, data: [50, 101]}),
      ]);
      record('streamClose', await refusal('plugin:resources|close', {rid}));
      record('streamClosedTwice', await refusal('plugin:resources|close', {rid}));
      record('openForReading', await refusal('plugin:fs|open', {path: chosen, options: {read: true}}));
      record('writeOther', await refusal('plugin:fs|write_file', {path: OTHER_FILE, data: 'x'}));
      const link = document.createElement('a');
      link.href = 'https://example.com/help';
      link.target = '_blank';
      link.textContent = 'help';
      document.body.append(link);
      link.click();
      const script = document.createElement('a');
      script.href = 'javascript:void(0)';
      script.target = '_blank';
      document.body.append(script);
      script.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, ctrlKey: true}));
      window.open('tel:+441234567890');
      window.open('file:///etc/passwd');
      record('invalidRestart', await refusal('reload_app', {path: '//evil.example/'}));
      record('foreignRestart', await refusal('reload_app', {path: '/\t/evil.example/'}));
      record('missingPath', await refusal('reload_app', {}));
      // A fragment-only navigation keeps the page, so the answer arrives.
      record('fragmentRestart', await refusal('reload_app', {path: location.pathname + '#part'}));
      record('hashAfterFragment', location.hash);
      localStorage.setItem('e2e-persist', 'kept-across-launches');
      state.stage = 'navigated';
      save();
      await bridge.invoke('reload_app', {path: '/reports/eicr/abc-123?tab=2'});
    },
    async navigated() {
      record('navigatedTo', location.pathname + location.search);
      record('navigatedPageServed', document.querySelector('#root') !== null);
      state.stage = 'reloaded';
      save();
      await bridge.invoke('reload_app', {path: location.pathname + location.search + location.hash});
    },
    async reloaded() {
      record('reloadedAt', location.pathname + location.search);
      record('navigationType', performance.getEntriesByType('navigation')[0]?.type ?? null);
      localStorage.setItem(TOKEN_KEY, memberToken());
      state.stage = 'signedIn';
      save();
      await bridge.invoke('reload_app', {path: '/dashboard'});
    },
    async signedIn() {
      record('signedInAt', location.pathname);
      record('signedInMenus', await signedInMenus());
      state.stage = 'home';
      save();
      // "/" is the address every start of the app opens.
      await bridge.invoke('reload_app', {path: '/'});
    },
    async home() {
      const heading = await waitFor('the first screen', () => document.querySelector('main h1'));
      record('home', {
        path: location.pathname,
        heading: heading.textContent.trim(),
        newReport: document.querySelector('#new-eicr-button') !== null,
        placeholder: (document.querySelector('main')?.textContent ?? '').includes('is not available in this version yet'),
      });
      await finish();
    },
  };

  const run = () =>
    stages[state.stage]().catch(async (error) => {
      record('error', `${state.stage}: ${error && error.message}`);
      await finish();
    });
  if (document.readyState === 'complete') run();
  else window.addEventListener('load', run, {once: true});
})();
