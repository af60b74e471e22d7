// The global page scripts: the core bridge first, then each plugin's page API.
// Every plugin script does nothing unless the core bridge is present, and the
// core bridge only exists on the application's own origin.
#include "config/page_scripts.h"

namespace kelvanor::config {

namespace {

constexpr std::string_view kCore = R"JS((() => {
  if (location.protocol !== 'kelvanor:' || location.host !== 'localhost') return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvanor;
  if (!channel || window.__KELVANOR_BRIDGE__) return;
  const callbacks = new Map();
  let nextCallback = 1;
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  // Binary data and callbacks cannot cross as JSON: bytes travel as base64,
  // functions as ids that the shell calls back through __emit.
  const encode = (value) => {
    if (value instanceof ArrayBuffer) return {__kelvanorBytes: toBase64(new Uint8Array(value))};
    if (ArrayBuffer.isView(value)) return {__kelvanorBytes: toBase64(new Uint8Array(value.buffer, value.byteOffset, value.byteLength))};
    if (typeof value === 'function') {
      const id = nextCallback++;
      callbacks.set(id, value);
      return {__kelvanorCallback: id};
    }
    if (Array.isArray(value)) return value.map(encode);
    if (value && typeof value === 'object' && !(value instanceof Date) && !(value instanceof URL)) {
      const out = {};
      for (const [key, item] of Object.entries(value)) out[key] = encode(item);
      return out;
    }
    return value;
  };
  const invoke = async (command, args = {}) => {
    if (typeof command !== 'string') throw new Error('command must be a string');
    const reply = await channel.postMessage(JSON.stringify({command, args: encode(args ?? {})}));
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw new Error(answer.error);
  };
  const bridge = {
    invoke,
    plugins: {},
    __emit(id, payload) {
      const callback = callbacks.get(id);
      if (callback) callback(payload);
    },
    __release(id) { callbacks.delete(id); },
  };
  Object.defineProperty(window, '__KELVANOR_BRIDGE__', {value: bridge, enumerable: false, configurable: false, writable: false});
  Object.defineProperty(window, '__KELVANOR_SHELL__', {value: true, enumerable: false, configurable: false, writable: false});
})();
)JS";

constexpr std::string_view kDialog = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.dialog = {save: (options = {}) => bridge.invoke('plugin:dialog|save', {options})};
})();
)JS";

constexpr std::string_view kFs = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.fs = {
    writeFile: (path, data, options = {}) => bridge.invoke('plugin:fs|write_file', {path, data, options}),
    writeTextFile: (path, text, options = {}) => bridge.invoke('plugin:fs|write_file', {path, data: new TextEncoder().encode(text), options}),
    open: (path, options = {write: true, create: true, truncate: true}) => bridge.invoke('plugin:fs|open', {path, options}),
    write: (rid, data) => bridge.invoke('plugin:fs|write', {rid, data}),
    close: (rid) => bridge.invoke('plugin:resources|close', {rid}),
  };
})();
)JS";

constexpr std::string_view kLog = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  const log = (level) => (message) => bridge.invoke('plugin:log|log', {level, message});
  bridge.plugins.log = {trace: log(1), debug: log(2), info: log(3), warn: log(4), error: log(5)};
})();
)JS";

// Links that would leave the application open in the system's default
// application; everything else stays with the page.
constexpr std::string_view kOpener = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.opener = {
    openUrl: (url) => bridge.invoke('plugin:opener|open_url', {url: String(url)}),
    revealItemInDir: (path) => bridge.invoke('plugin:opener|reveal_item_in_dir', {path}),
  };
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof Element && node.tagName === 'A');
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(anchor.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', {url: url.toString()}).catch((error) => console.error('[Opener]', error.message));
  });
})();
)JS";

constexpr std::string_view kProcess = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.process = {
    exit: (code = 0) => bridge.invoke('plugin:process|exit', {code}),
    relaunch: () => bridge.invoke('plugin:process|restart'),
  };
})();
)JS";

constexpr std::string_view kUpdater = R"JS((() => {
  const bridge = window.__KELVANOR_BRIDGE__;
  if (!bridge) return;
  bridge.plugins.updater = {
    check: () => bridge.invoke('plugin:updater|check'),
    download: (rid, onEvent) => bridge.invoke('plugin:updater|download', {rid, onEvent}),
    install: (rid) => bridge.invoke('plugin:updater|install', {rid}),
    downloadAndInstall: (rid, onEvent) => bridge.invoke('plugin:updater|download_and_install', {rid, onEvent}),
  };
})();
)JS";

}  // namespace

std::vector<PageScript> global_page_scripts() {
  return {{"core", kCore},     {"dialog", kDialog},   {"fs", kFs},           {"log", kLog},
          {"opener", kOpener}, {"process", kProcess}, {"updater", kUpdater}};
}

}  // namespace kelvanor::config
