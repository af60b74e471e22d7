// Update: check, download and install from the loopback server, then relaunch.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  // This scenario drives the updater; the app's own check stays out of its way.
  window.__KELVANOR_TEST_DRIVES_UPDATES__ = true;
  const bridge = window.__KELVANOR_BRIDGE__;
  const write = (results) => bridge.invoke('test:write', {path: '__REPORT__', text: JSON.stringify(results)});
  window.addEventListener(
    'load',
    async () => {
      if (localStorage.getItem('e2e-update') === 'installed') {
        localStorage.removeItem('e2e-update');
        await bridge.invoke('test:write', {path: '__REPORT__.relaunched', text: JSON.stringify({relaunched: true})});
        await bridge.invoke('test:quit');
        return;
      }
      const results = {events: []};
      try {
        const update = await bridge.invoke('plugin:updater|check');
        results.check = update;
        await bridge.invoke('plugin:updater|download_and_install', {
          rid: update.rid,
          onEvent: (event) => results.events.push(event.event),
        });
        results.installed = true;
      } catch (error) {
        results.error = error.message;
      }
      await write(results);
      if (results.installed && '__RESTART__' === 'yes') {
        localStorage.setItem('e2e-update', 'installed');
        await bridge.invoke('plugin:process|restart');
      }
      await bridge.invoke('test:quit');
    },
    {once: true},
  );
})();
