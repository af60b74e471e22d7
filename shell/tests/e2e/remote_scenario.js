// The window is navigated away to a page of another origin: that page gets no
// bridge, and messages it sends by hand are refused by the grant check.
(() => {
  if (location.origin === 'kelvanor://localhost') {
    window.addEventListener(
      'load',
      () => {
        location.href = 'http://127.0.0.1:__REMOTE_PORT__/remote.html';
      },
      {once: true},
    );
    return;
  }
  window.addEventListener(
    'load',
    async () => {
      const results = {
        bridge: typeof window.__KELVANOR_BRIDGE__,
        marker: typeof window.__KELVANOR_SHELL__,
      };
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvanor;
      results.channel = typeof channel;
      if (channel) {
        const send = async (command, args = {}) => JSON.parse(await channel.postMessage(JSON.stringify({command, args})));
        results.appVersion = await send('plugin:app|version');
        results.dialogSave = await send('plugin:dialog|save');
        results.testWrite = await send('test:write', {path: '/tmp/kelvanor-remote-should-not-exist', text: 'x'});
      }
      await fetch('/report', {method: 'POST', body: JSON.stringify(results)});
    },
    {once: true},
  );
})();
