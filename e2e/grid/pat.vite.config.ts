// Builds the grid harness pages for the appliance grid benchmark: the circuit
// harness and the appliance harness in one build, so both are measured in the
// same run. The appliance card's session and sync hooks are answered by stubs
// (it is benchmarked without a server); never part of the product build.
import {fileURLToPath} from 'node:url';
import {defineConfig, mergeConfig, type Plugin} from 'vite';
import base from './vite.config.ts';

const at = (relative: string) => fileURLToPath(new URL(relative, import.meta.url));
const STUBS: Record<string, string> = {
  [at('../../web/auth/AuthProvider.tsx')]: at('./pat/stubs/auth.tsx'),
  [at('../../web/sync/SyncProvider.tsx')]: at('./pat/stubs/sync.tsx'),
  [at('../../web/sync/useSyncQuery.ts')]: at('./pat/stubs/sync.tsx'),
};

const stubs: Plugin = {
  name: 'kelvanor-pat-harness-stubs',
  enforce: 'pre',
  async resolveId(source, importer) {
    const resolved = await this.resolve(source, importer, {skipSelf: true});
    return resolved && STUBS[resolved.id] ? STUBS[resolved.id] : resolved;
  },
};

export default mergeConfig(
  base,
  defineConfig({
    plugins: [stubs],
    // The app's build-time constant that the appliance card's imports read.
    define: {__KELVANOR_VERSION__: JSON.stringify('bench')},
    build: {rollupOptions: {input: {circuit: at('./index.html'), pat: at('./pat/index.html')}}},
  }),
);
