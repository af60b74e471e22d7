// The cluster's balancer on its own, in front of two stand-in API servers:
// how its health checks tell a busy server from one that is gone.
import {spawn, type ChildProcess} from 'node:child_process';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {createServer, type Server} from 'node:http';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {haproxyBinary, haproxyConfig} from '../../scripts/cluster/cluster.ts';
import {freeClusterPorts} from '../../scripts/cluster/ports.ts';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Longer than the check interval: the stand-ins' health answers wait as a
// loaded server's wait for a database connection.
const HEALTH_DELAY_MS = 900;

let dir = '';
let balancer: ChildProcess;
const servers: Server[] = [];
let apiUrl = '';
let statsUrl = '';

function standIn(port: number, name: string): Promise<Server> {
  const server = createServer((request, response) => {
    const answer = () => response.writeHead(200, {'content-type': 'text/plain'}).end(name);
    if (request.url === '/health') setTimeout(answer, HEALTH_DELAY_MS);
    else answer();
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

/** The balancer's view of each API server: "UP", "DOWN" or a state in between. */
async function apiServerStates(): Promise<Record<string, string>> {
  const csv = await (await fetch(`${statsUrl};csv`)).text();
  const [header, ...rows] = csv.replace(/^# /, '').trim().split('\n');
  const columns = header!.split(',');
  const at = (name: string) => columns.indexOf(name);
  const states: Record<string, string> = {};
  for (const row of rows.map((line) => line.split(','))) {
    if (row[at('pxname')] === 'api_servers' && row[at('svname')]!.startsWith('api')) states[row[at('svname')]!] = row[at('status')]!;
  }
  return states;
}

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'kelvanor-balancer-'));
  const ports = await freeClusterPorts();
  apiUrl = `http://127.0.0.1:${ports.api}`;
  statsUrl = `http://127.0.0.1:${ports.stats}/`;
  servers.push(await standIn(ports.apiServers[0]!, 'api1'), await standIn(ports.apiServers[1]!, 'api2'));
  const config = join(dir, 'haproxy.cfg');
  writeFileSync(config, haproxyConfig(ports));
  balancer = spawn(haproxyBinary(), ['-W', '-db', '-f', config], {stdio: 'ignore'});
  for (let tries = 0; ; tries++) {
    try {
      if ((await fetch(`${apiUrl}/ping`)).ok) break;
    } catch {
      // not listening yet
    }
    if (tries > 100) throw new Error('the balancer did not start');
    await sleep(50);
  }
});

afterAll(async () => {
  balancer?.kill('SIGTERM');
  await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
  if (dir) rmSync(dir, {recursive: true, force: true});
});

describe('the API servers behind the balancer', () => {
  it('keeps servers that answer their health checks slowly, and takes out one that is gone within a second or so', async () => {
    // Several checks' worth of time with both servers slow to answer them.
    const answers = new Map<string, number>();
    const until = Date.now() + 3_000;
    while (Date.now() < until) {
      const response = await fetch(`${apiUrl}/work`);
      const key = response.ok ? await response.text() : `status ${response.status}`;
      answers.set(key, (answers.get(key) ?? 0) + 1);
      await sleep(50);
    }
    expect([...answers.keys()].sort()).toEqual(['api1', 'api2']);
    expect(await apiServerStates()).toEqual({api1: 'UP', api2: 'UP'});

    const gone = servers[1]!;
    gone.closeAllConnections();
    await new Promise((resolve) => gone.close(resolve));
    const closedAt = Date.now();
    let states = await apiServerStates();
    while (states.api2 !== 'DOWN' && Date.now() - closedAt < 5_000) {
      await sleep(50);
      states = await apiServerStates();
    }
    expect(states).toEqual({api1: 'UP', api2: 'DOWN'});
    expect(Date.now() - closedAt).toBeLessThan(2_000);
    expect(await (await fetch(`${apiUrl}/work`)).text()).toBe('api1');
  });
});
