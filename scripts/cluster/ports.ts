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
    // The replication-manager uses its port, + 2 (backup metrics) and + 3 (change streamer);
    // the balancer's front for its change streamer is + 1.
    for (;;) {
      const port = await one(true);
      const more = [port + 2, port + 3];
      if (more.some((p) => taken.has(p))) continue;
      try {
        for (const p of more) await assertPortFree('127.0.0.1', p, 'probe', 'probe');
        more.forEach((p) => taken.add(p));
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
