import {createServer} from 'node:http';
import type {AddressInfo} from 'node:net';
import {inject, describe, expect, it} from 'vitest';
import {startFaultProxy} from './faultProxy.ts';

describe('fault proxy', () => {
  it('forwards to the API, refuses while paused, and forwards again after resume', async () => {
    const apiPort = Number(new URL(inject('apiUrl')).port);
    const proxy = await startFaultProxy({port: apiPort});
    try {
      const health = await fetch(`${proxy.url}/health`);
      expect(health.status).toBe(200);

      proxy.pause();
      await expect(fetch(`${proxy.url}/health`)).rejects.toThrow();
      expect(proxy.openConnections()).toBe(0);

      proxy.resume();
      expect((await fetch(`${proxy.url}/health`)).status).toBe(200);
    } finally {
      await proxy.close();
    }
  });

  it('drops a connection right after the next client frame, after the service received it', async () => {
    let received = 0;
    const service = createServer((_req, res) => {
      received += 1;
      res.end('ok');
    });
    await new Promise<void>((resolve) => service.listen(0, '127.0.0.1', resolve));
    const proxy = await startFaultProxy({port: (service.address() as AddressInfo).port});
    try {
      proxy.dropAfterNextClientFrame();
      await expect(fetch(`${proxy.url}/write`)).rejects.toThrow();
      expect(received).toBe(1);
      // Only one connection is dropped; the next request goes through.
      expect(await (await fetch(`${proxy.url}/write`)).text()).toBe('ok');
      expect(received).toBe(2);
    } finally {
      await proxy.close();
      await new Promise((resolve) => service.close(resolve));
    }
  });
});
