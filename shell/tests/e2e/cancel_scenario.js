// A save dialog the user cancels: the page gets null, and the path the dialog
// would otherwise have answered stays outside what the page may write.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const bridge = window.__KELVANOR_BRIDGE__;
  const refusal = async (command, args) => {
    try {
      return {resolved: await bridge.invoke(command, args)};
    } catch (error) {
      return {rejected: error.message};
    }
  };
  window.addEventListener(
    'load',
    async () => {
      const results = {};
      results.answer = await refusal('plugin:dialog|save', {options: {title: 'Save PDF'}});
      results.writeChosen = await refusal('plugin:fs|write_file', {path: '__CHOSEN_FILE__', data: 'x'});
      await bridge.invoke('test:write', {path: '__REPORT__', text: JSON.stringify(results)});
      await bridge.invoke('test:quit');
    },
    {once: true},
  );
})();
