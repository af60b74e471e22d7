// Import rules of the TypeScript code. These are the source of truth for the
// layering of web/: a layer imports only the layers below it, features import
// only the features declared below, and nothing imports the composition root.
// `npm run lint:deps` (and the lint suite of `make test`) checks them.

/** web/ layers from the ground up. A layer may import itself and every layer before it. */
const LAYERS = [
  ['base'], // pure helpers: import nothing of ours
  ['ui'], // the kit: components with no feature, store, host or sync import
  ['domain'], // DOM-free certificate rules shared by data, offline, the features and the server
  ['data'], // synced schema, read rules, mutators, named queries, record shapes
  ['platform'], // configuration, host, devices, network and storage state, router
  ['offline'], // journal, drafts, save planner, recovery copies, photo store
  ['auth'], // the session: sign-in, tokens, authenticated fetch, and its own screens
  ['sync'], // the sync client, its provider and query hooks, local recovery screens
];

/** Features, each with the features it may import. The list must stay acyclic. */
const FEATURES = {
  certificates: ['schedules', 'instruments', 'output', 'photos', 'ai', 'labels', 'onboarding'],
  schedules: ['instruments'],
  instruments: [],
  output: ['schedules'],
  labels: ['output'],
  photos: [],
  ai: [],
  onboarding: ['ai'],
  accounts: ['certificates', 'instruments'],
  planner: ['certificates', 'output'],
  presetta: ['certificates'],
};

(function assertAcyclic() {
  const state = {};
  const visit = (name, path) => {
    if (state[name] === 'done') return;
    if (state[name] === 'open') throw new Error(`feature imports form a circle: ${[...path, name].join(' -> ')}`);
    state[name] = 'open';
    for (const next of FEATURES[name] ?? []) {
      if (!(next in FEATURES)) throw new Error(`feature ${name} names an unknown feature ${next}`);
      visit(next, [...path, name]);
    }
    state[name] = 'done';
  };
  for (const name of Object.keys(FEATURES)) visit(name, []);
})();

// Tests, test kits and benchmarks may reach across layers to set a scene; they may not make circles.
const NOT_LAYERED = String.raw`(\.test\.tsx?|\.bench\.tsx?|TestKit\.tsx?|TestHarness\.tsx?|testSetup\.ts|\.d\.ts)$|^web/bench/|^web/[^/]+\.ts$`;

const folders = (names) => names.map((name) => `${name}/`).join('|');
const layerRules = LAYERS.map((names, index) => {
  const allowed = LAYERS.slice(0, index + 1).flat();
  return {
    name: `layer-${names.join('-')}`,
    comment: `web/${names.join(', web/')} may import only ${allowed.map((n) => `web/${n}`).join(', ')}`,
    severity: 'error',
    from: {path: `^web/(${folders(names)})`, pathNot: NOT_LAYERED},
    to: {path: `^web/(?!(${folders(allowed)}))[^/]+/`},
  };
});
// The folders the API server runs hold no DOM code, so the kit is out of their reach too.
layerRules.push({
  name: 'dom-free-no-kit',
  comment: 'web/domain, web/data and web/offline/rules are run by the API server: they may not import the component kit',
  severity: 'error',
  from: {path: '^web/(domain|data|offline/rules)/', pathNot: NOT_LAYERED},
  to: {path: '^web/ui/'},
});
// The DOM-free rules of the offline layer are run by the API server: they stay below the DOM parts.
layerRules.push({
  name: 'layer-offline-rules',
  comment: 'web/offline/rules may import only itself, web/data, web/domain and web/base',
  severity: 'error',
  from: {path: '^web/offline/rules/', pathNot: NOT_LAYERED},
  to: {path: '^web/(?!(offline/rules/|data/|domain/|base/))[^/]+/'},
});
const lower = folders(LAYERS.flat());
const featureRules = Object.entries(FEATURES).map(([name, allowed]) => ({
  name: `feature-${name}`,
  comment: `web/${name} may import the layers below the features${allowed.length ? ` and web/${allowed.join(', web/')}` : ''}`,
  severity: 'error',
  from: {path: `^web/${name}/`, pathNot: NOT_LAYERED},
  to: {path: `^web/(?!(${name}/|${lower}${allowed.length ? `|${folders(allowed)}` : ''}))[^/]+/`},
}));

module.exports = {
  forbidden: [
    ...layerRules,
    ...featureRules,
    {
      name: 'app-is-the-root',
      comment: 'web/app composes the screens; nothing imports it',
      severity: 'error',
      from: {path: '^web/(?!app/)', pathNot: NOT_LAYERED},
      to: {path: '^web/app/'},
    },
    {
      name: 'web-folders-are-known',
      comment: 'every web/ folder is a layer, a feature or the composition root: add a new one to the lists above',
      severity: 'error',
      from: {path: '^web/'},
      to: {path: `^web/(?!(${lower}|${folders(Object.keys(FEATURES))}|app/|bench/|public/))[^/]+/`},
    },
    {
      name: 'no-circular',
      comment: 'modules that import each other, directly or through others',
      severity: 'error',
      from: {},
      to: {circular: true},
    },
    {
      name: 'no-orphans',
      comment: 'a source that nothing imports is dead code or a missing entry point',
      severity: 'error',
      from: {
        orphan: true,
        pathNot: String.raw`^web/public/|(\.test\.tsx?|\.pg\.test\.ts|\.bench\.ts|\.d\.ts|\.config\.[cm]?[jt]s|\.cjs)$|^web/testSetup\.ts$|^e2e/|^scripts/[^/]+\.ts$|^server/(bench|test)/|^server/src/main\.ts$`,
      },
      to: {},
    },
  ],
  options: {
    doNotFollow: {path: 'node_modules'},
    exclude: {path: String.raw`(^|/)(node_modules|dist|build|build-[^/]*)/`},
    // Type-only imports tie modules together as much as value imports do.
    tsPreCompilationDeps: true,
    tsConfig: {fileName: 'tsconfig.base.json'},
    enhancedResolveOptions: {extensions: ['.ts', '.tsx', '.js', '.mjs', '.cjs']},
    reporterOptions: {text: {highlightFocused: true}},
  },
};
