import {createServer} from 'node:net';

export class PortTakenError extends Error {
  constructor(
    readonly port: number,
    readonly label: string,
    readonly setting: string,
  ) {
    super(
      `Port ${port} on 127.0.0.1, needed by ${label}, is already in use. ` + `Stop the program that holds it, or choose another port with ${setting}=<port>.`,
    );
  }
}

/** Resolves when nothing listens on host:port; a taken port is a PortTakenError. */
export async function assertPortFree(host: string, port: number, label: string, setting: string): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const server = createServer();
    server.once('error', (error: NodeJS.ErrnoException) =>
      reject(error.code === 'EADDRINUSE' || error.code === 'EACCES' ? new PortTakenError(port, label, setting) : error),
    );
    server.listen({host, port, exclusive: true}, () => server.close(() => resolve()));
  });
}

// Ports handed out by the kernel for port 0 come from the ephemeral range
// (32768-60999 on Linux), which outgoing connections draw from as well: a
// busy machine can take such a port, or the one above it, between the probe
// and the service's own listen. Test stacks therefore pick below that range.
const QUIET_RANGE = {low: 20_000, high: 32_767};

async function kernelPort(host: string): Promise<number> {
  return await new Promise<number>((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen({host, port: 0}, () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

/** A port that is free on the loopback interface right now, outside the ephemeral range where it can be. */
export async function freePort(host = '127.0.0.1'): Promise<number> {
  for (let attempt = 0; attempt < 100; attempt++) {
    const port = QUIET_RANGE.low + Math.floor(Math.random() * (QUIET_RANGE.high - QUIET_RANGE.low));
    try {
      await assertPortFree(host, port, 'probe', 'probe');
      return port;
    } catch {
      // taken: try another
    }
  }
  return await kernelPort(host);
}

/** Two free ports in a row, for zero-cache (sync port and change streamer at port + 1). */
export async function freePortPair(host = '127.0.0.1'): Promise<number> {
  for (let attempt = 0; attempt < 50; attempt++) {
    const port = await freePort(host);
    if (port >= 65535) continue;
    try {
      await assertPortFree(host, port + 1, 'probe', 'probe');
      return port;
    } catch {
      // try another
    }
  }
  throw new Error('Could not find two free consecutive loopback ports.');
}
