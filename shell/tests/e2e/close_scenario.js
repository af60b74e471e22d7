// Closing the window "main" ends the program.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  window.addEventListener(
    'load',
    async () => {
      await window.__KELVANOR_BRIDGE__.invoke('test:write', {path: '__REPORT__', text: '{"closing":true}'});
      await window.__KELVANOR_BRIDGE__.invoke('test:close');
    },
    {once: true},
  );
})();
