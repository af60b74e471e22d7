// The reload bridge: every restart of Kelvanor goes through
// window.__KELVANOR_RELOAD__(options), in the way that suits the host. It is a
// plain file loaded before the main module, so start-up recovery can restart
// even when the main module or one of its chunks failed to load.
//   options.path  where to restart (resolved against the current address)
//   options.fresh plain browser: mark the navigation with "kv_force_reload"
(function () {
  'use strict';
  var CLOSE_AND_REOPEN = 'Close and reopen Kelvanor to restart this version.';

  function mobileBridge() {
    var bridge = window.__KELVANOR_MOBILE__;
    try {
      return bridge && typeof bridge.isNativePlatform === 'function' && bridge.isNativePlatform() ? bridge : null;
    } catch (_error) {
      return null;
    }
  }

  function isDesktopShell() {
    return window.__KELVANOR_SHELL__ === true || Boolean(window.__KELVANOR_BRIDGE__);
  }

  async function reload(options) {
    var guard = window.__KELVANOR_CAN_RELOAD__;
    if (typeof guard === 'function') {
      var allowed;
      try {
        allowed = await guard();
      } catch (_error) {
        allowed = false;
      }
      // The guard has opened the recovery panel itself.
      if (allowed === false) return;
    }
    var opts = options || {};
    var here = new URL(window.location.href);
    var target = new URL(typeof opts.path === 'string' ? opts.path : window.location.href, here);
    if (target.protocol !== here.protocol || target.host !== here.host) {
      throw new Error('Kelvanor can only restart on an app page.');
    }
    var path = target.pathname + target.search + target.hash;

    var mobile = mobileBridge();
    if (mobile) {
      var plugin = mobile.plugins && mobile.plugins.AppReload;
      if (!plugin || typeof plugin.reload !== 'function') throw new Error(CLOSE_AND_REOPEN);
      await plugin.reload({path: path});
      return;
    }
    if (isDesktopShell()) {
      var shell = window.__KELVANOR_BRIDGE__;
      if (!shell || typeof shell.invoke !== 'function') throw new Error(CLOSE_AND_REOPEN);
      await shell.invoke('reload_app', {path: path});
      return;
    }
    if (opts.fresh) target.searchParams.set('kv_force_reload', String(Date.now()));
    if (opts.fresh || typeof opts.path === 'string') {
      window.location.replace(target.href);
    } else {
      window.location.reload();
    }
  }

  Object.defineProperty(window, '__KELVANOR_RELOAD__', {value: reload, configurable: false, writable: false});
})();
