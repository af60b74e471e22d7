// Second launch: what the first launch stored must still be there. The
// program then ends through the process plugin.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const bridge = window.__KELVANOR_BRIDGE__;
  window.addEventListener(
    'load',
    async () => {
      const results = {persisted: localStorage.getItem('e2e-persist')};
      await bridge.invoke('test:write', {path: '__REPORT__', text: JSON.stringify(results)});
      await bridge.invoke('plugin:process|exit', {code: 0});
    },
    {once: true},
  );
})();
