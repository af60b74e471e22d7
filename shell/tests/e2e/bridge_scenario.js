// The app's own reload bridge (window.__KELVANOR_RELOAD__ from /app-reload.js)
// in the real shell: the same address reloads, another one navigates, another
// origin and unsaved work restart nothing. Each stage runs after a page load
// and keeps its findings in sessionStorage across the restarts it causes.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  // The update server of the update tests may be up; this page must not install from it.
  window.__KELVANOR_TEST_DRIVES_UPDATES__ = true;
  const bridge = window.__KELVANOR_BRIDGE__;
  const state = JSON.parse(sessionStorage.getItem('e2e-bridge') || '{"stage":"first","results":{}}');
  const save = () => sessionStorage.setItem('e2e-bridge', JSON.stringify(state));
  const record = (name, value) => {
    state.results[name] = value;
    save();
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Every reload_app the page sends, as the shell receives it.
  const sent = [];
  const invoke = bridge.invoke;
  bridge.invoke = (command, args) => {
    if (command === 'reload_app') sent.push(args);
    return invoke(command, args);
  };

  const loaded = () => {
    const entry = performance.getEntriesByType('navigation')[0];
    const url = new URL(entry ? entry.name : location.href);
    return {at: url.pathname + url.search, type: entry ? entry.type : null};
  };
  const restart = (options) =>
    window.__KELVANOR_RELOAD__(options).then(
      () => ({resolved: true}),
      (error) => ({rejected: error.message}),
    );
  const finish = async () => {
    await invoke('test:write', {path: '__REPORT__', text: JSON.stringify(state.results, null, 1)});
    await invoke('test:quit');
  };
  // The app has started once the splash has handed over.
  const appStarted = async () => {
    for (let i = 0; i < 200 && !document.querySelector('#app-loading-indicator.app-loading-hidden'); i++) await sleep(50);
    // Signed out, the app's first page sends the address on to the sign-in page.
    for (let i = 0; i < 200 && location.pathname !== '/login'; i++) await sleep(50);
  };

  const stages = {
    async first() {
      await appStarted();
      record('bridgeDefined', typeof window.__KELVANOR_RELOAD__ === 'function');
      record('foreignOrigin', await restart({path: 'https://example.com/dashboard'}));
      record('foreignSent', sent.length);

      // Unsaved recovery work: the guard the draft store installs says no.
      const guard = window.__KELVANOR_CAN_RELOAD__;
      window.__KELVANOR_CAN_RELOAD__ = () => false;
      const before = location.href;
      record('unsaved', await restart({path: '/signup?from=unsaved'}));
      await sleep(1000);
      record('unsavedStayed', location.href === before);
      record('unsavedSent', sent.length);
      window.__KELVANOR_CAN_RELOAD__ = guard;

      state.stage = 'same';
      state.results.restartFrom = location.pathname + location.search;
      save();
      await restart();
    },
    async same() {
      record('sameLoad', loaded());
      state.stage = 'other';
      save();
      // The fresh flag is the plain browser's; the shell restarts on the path as given.
      await restart({path: '/signup?from=bridge', fresh: true});
    },
    async other() {
      record('otherLoad', loaded());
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
