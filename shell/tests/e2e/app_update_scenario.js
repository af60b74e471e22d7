// The app's own desktop updater in the real shell, against the loopback update
// server. The scenario only watches: it records the commands the page sends
// and the updater's log lines. __MODE__ picks the case:
//   plain          whatever the server offers
//   unsaved        unsaved recovery work from the start
//   unsaved-later  unsaved recovery work that arises during the download
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const MODE = '__MODE__';
  const REPORT = '__REPORT__';
  const MARK = 'e2e-app-update-relaunch';
  const bridge = window.__KELVANOR_BRIDGE__;
  const invoke = bridge.invoke;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const write = (path, value) => invoke('test:write', {path, text: JSON.stringify(value, null, 1)});

  // After the relaunch the page only confirms it came back; its own update
  // check would otherwise install the same package again.
  if (localStorage.getItem(MARK)) {
    localStorage.removeItem(MARK);
    window.__KELVANOR_TEST_DRIVES_UPDATES__ = true;
    window.addEventListener(
      'load',
      async () => {
        await write(`${REPORT}.relaunched`, {relaunched: true});
        await invoke('test:quit');
      },
      {once: true},
    );
    return;
  }

  const results = {commands: [], logs: []};
  // The draft store's guard, answering for unsaved work when the mode says so.
  let unsaved = MODE === 'unsaved';
  let appGuard;
  Object.defineProperty(window, '__KELVANOR_CAN_RELOAD__', {
    configurable: true,
    get: () => () => (unsaved ? false : typeof appGuard === 'function' ? appGuard() : true),
    set: (guard) => {
      appGuard = guard;
    },
  });

  bridge.invoke = async (command, args) => {
    if (command.startsWith('plugin:updater|') || command.startsWith('plugin:process|')) results.commands.push(command);
    if (command === 'plugin:updater|download_and_install' && MODE === 'unsaved-later') unsaved = true;
    if (command === 'plugin:process|restart') {
      results.restarting = true;
      await write(REPORT, results);
      localStorage.setItem(MARK, '1');
    }
    return invoke(command, args);
  };
  const text = (value) => (value instanceof Error ? value.message : typeof value === 'string' ? value : JSON.stringify(value));
  for (const level of ['info', 'warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      const line = args.map(text).join(' ');
      if (line.startsWith('[Desktop Updater]')) results.logs.push(line);
      original(...args);
    };
  }
  const settled = () => results.logs.some((line) => /up to date|Update check failed/.test(line));

  window.addEventListener(
    'load',
    async () => {
      for (let i = 0; i < 600 && !settled(); i++) await sleep(100);
      // Nothing reported within a minute: the run is installing and relaunching, or stuck.
      if (!settled()) {
        results.timedOut = true;
        if (results.restarting) return;
      }
      // A second call in the same page load answers the first run's promise.
      // The chunk's hashed name stands in the main module, which imports it.
      const main = document.querySelector('script[type="module"][src]');
      const source = main ? await (await fetch(main.src)).text() : '';
      const name = /desktopUpdater-[A-Za-z0-9_-]+\.js/.exec(source);
      const chunk = name ? new URL(name[0], main.src).href : null;
      results.chunkFound = Boolean(chunk);
      if (chunk) {
        const checksBefore = results.commands.filter((c) => c === 'plugin:updater|check').length;
        await (await import(chunk)).startDesktopUpdater();
        results.secondCallChecks = results.commands.filter((c) => c === 'plugin:updater|check').length - checksBefore;
      }
      await sleep(300);
      const root = document.getElementById('root');
      results.appRunning = Boolean(root && root.childElementCount > 0);
      await write(REPORT, results);
      await invoke('test:quit');
    },
    {once: true},
  );
})();
