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
    const apiPort = Number(new URL(inject('apiUrl')).port);
    const proxy = await startFaultProxy({port: apiPort});
    try {
      proxy.dropAfterNextClientFrame();
      await expect(fetch(`${proxy.url}/health`)).rejects.toThrow();
      // Only one connection is dropped; the next request goes through.
      expect((await fetch(`${proxy.url}/health`)).status).toBe(200);
    } finally {
      await proxy.close();
    }
  });
});
