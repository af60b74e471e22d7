import {assertPortFree, freePort, freePortPair} from '../stack/ports.ts';
import type {ClusterPorts} from './cluster.ts';

/** Free loopback ports for a whole cluster, below the kernel's ephemeral range. */
export async function freeClusterPorts(apiServers = 2, viewSyncers = 2): Promise<ClusterPorts> {
  const taken = new Set<number>();
  const one = async (pair = false): Promise<number> => {
    for (;;) {
      const port = pair ? await freePortPair() : await freePort();
      const span = pair ? [port, port + 1] : [port];
      if (span.some((p) => taken.has(p))) continue;
      span.forEach((p) => taken.add(p));
      return port;
    }
  };
  const replication = await (async () => {
    // The replication-manager uses its port, + 1 (change streamer) and + 2 (backup metrics).
    for (;;) {
      const port = await one(true);
      if (taken.has(port + 2)) continue;
      try {
        await assertPortFree('127.0.0.1', port + 2, 'probe', 'probe');
        taken.add(port + 2);
        return port;
      } catch {
        // try another
      }
    }
  })();
  return {
    pg: await one(),
    api: await one(),
    sync: await one(),
    stats: await one(),
    replication,
    apiServers: await Promise.all(Array.from({length: apiServers}, () => one())),
    viewSyncers: await Promise.all(Array.from({length: viewSyncers}, () => one(true))),
  };
}
