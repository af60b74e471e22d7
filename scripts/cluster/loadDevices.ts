// One process of simulated devices for the load test: the parent hands it a
// share of the devices, and it runs each one as the real sync client with an
// in-memory store. Many processes together carry more devices than one
// event loop could without its own delays showing up in the figures.
//
// Writers edit a field (the description of a circuit of their own) every
// EDIT_MS through the journaled batch write, and replay an edit with the same
// operation id until it is acknowledged; each has its report open, as the
// editor does, and keeps its own journal. Watchers (one per company) follow
// their report with its boards and circuits, and the certificates list, time
// how soon a writer's edit reaches them, and count any row of another
// company. A flooding device pushes far faster than any person could and
// counts how often it is throttled.
import {randomUUID} from 'node:crypto';
import {Zero} from '@rocicorp/zero';
import {mutators} from '../../web/data/mutators.ts';
import {namedQueries} from '../../web/data/queries.ts';
import {syncSchema} from '../../web/data/schema.ts';
import {reconnectDelayMs, RECONNECT_STATES, toConnectionStateName} from '../../web/sync/syncClient.ts';

export const EDIT_MS = 2_000;
const ACK_TIMEOUT_MS = 15_000;
const REPORT_EVERY_MS = 500;
/** The flooding device makes this many edits a second, and at most FLOOD_MAX in a run. */
export const FLOOD_PER_SECOND = 100;
const FLOOD_MAX = 20_000;
/** Edits the flooding device lets wait unacknowledged before it pauses, so its own memory stays bounded. */
const FLOOD_PENDING_MAX = 3_000;

export interface DeviceSpec {
  user: string;
  companyId: string;
  reportId: string;
  boardId: string;
  kind: 'writer' | 'watcher' | 'flooder';
  token: string;
}

export type ToWorker = {type: 'start'; cacheURL: string; devices: DeviceSpec[]} | {type: 'stop'; drainMs: number};

export interface Stats {
  type: 'stats';
  pushes: number;
  pushLatencies: number[];
  seenLatencies: number[];
  errors: Record<string, number>;
  /** The last acknowledgement of each writer, ms since the epoch. */
  acks: Record<string, number>;
  leaks: number;
  flood: {made: number; acknowledged: number; throttled: number};
}

export type FromWorker = {type: 'ready'} | Stats | {type: 'done'; journals: Record<string, string[]>; flood: Record<string, string[]>};

/** The circuit an editing device edits, and the text it holds before the first edit. */
export const circuitOf = (user: string) => `${user}-c`;
export const FIRST_DESCRIPTION = 'Sockets';
/** An edit's operation id and its text both carry its number; the text also when it was first made, so a watcher in another process can time it. */
const editId = (user: string, n: number) => `${user}-e${n}`;
const editText = (n: number, at: number) => `edit ${n} at ${at}`;
/** The number of an edit from its operation id or its text. */
export const editNumber = (idOrText: string | undefined) => {
  const match = idOrText === undefined ? null : /-e(\d+)$|^edit (\d+) at /.exec(idOrText);
  return match ? Number(match[1] ?? match[2]) : null;
};
const madeAt = (text: unknown) => {
  const match = typeof text === 'string' ? /^edit \d+ at (\d+)$/.exec(text) : null;
  return match ? Number(match[1]) : null;
};

function newClient(cacheURL: string, spec: DeviceSpec) {
  return new Zero({
    cacheURL,
    userID: spec.user,
    auth: spec.token,
    context: {sub: spec.user, name: spec.user, companyId: spec.companyId, role: 'admin'},
    schema: syncSchema,
    mutators,
    kvStore: 'mem',
    storageKey: randomUUID(),
  });
}
type Client = ReturnType<typeof newClient>;

/**
 * Asks a dropped connection to come back as the web app does: at once the
 * first time, then with its back-off; Zero retries "disconnected" itself but
 * stays in "error" (a server fault it was told of) until asked.
 */
function keepConnected(zero: Client): void {
  let attempts = 0;
  let nextAt = 0;
  const timer = setInterval(() => {
    const state = toConnectionStateName(zero.connection.state.current?.name);
    if (state === 'closed') return clearInterval(timer);
    if (state === 'connected') {
      attempts = 0;
      nextAt = 0;
      return;
    }
    if (!RECONNECT_STATES.has(state) || Date.now() < nextAt) return;
    nextAt = Date.now() + reconnectDelayMs(attempts++);
    zero.connection.connect().catch(() => {});
  }, 500);
  timer.unref();
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const send = (message: FromWorker) => process.send?.(message);

/** A field edit as the editor makes it: the new value, over the value the device last had. */
function batch(spec: DeviceSpec, id: string, text: string, seen: string) {
  const circuit = circuitOf(spec.user);
  return mutators.data.batch({
    operations: [
      {
        table: 'report_circuits',
        operation: 'update',
        data: {id: circuit, description: text},
        base: {id: circuit, boardId: spec.boardId, description: seen},
        fieldPath: ['description'],
      },
    ] as never,
    operationId: id,
    ownerId: spec.user,
    companyId: spec.companyId,
  }) as never;
}

async function run(cacheURL: string, specs: DeviceSpec[]): Promise<void> {
  const clients: Client[] = [];
  const journals: Record<string, string[]> = {};
  const floodJournals: Record<string, string[]> = {};
  let stats: Stats = fresh();
  let stopping = false;
  let drainDeadline = Infinity;
  function fresh(): Stats {
    return {type: 'stats', pushes: 0, pushLatencies: [], seenLatencies: [], errors: {}, acks: {}, leaks: 0, flood: {made: 0, acknowledged: 0, throttled: 0}};
  }
  const count = (kind: string) => (stats.errors[kind] = (stats.errors[kind] ?? 0) + 1);
  const reporter = setInterval(() => {
    send(stats);
    stats = fresh();
  }, REPORT_EVERY_MS);

  const open = (spec: DeviceSpec) => {
    const zero = newClient(cacheURL, spec);
    clients.push(zero);
    keepConnected(zero);
    return zero;
  };

  /**
   * Opens the device's report with its boards and circuits, as the editor
   * does, and counts any row of another company in it; `onCircuit` hears of
   * each circuit text the device has not had before.
   */
  const openReport = (zero: Client, spec: DeviceSpec, onCircuit?: (circuit: {id: string; description?: string}) => void) => {
    const seen = new Set<string>();
    const view = zero.materialize(namedQueries.eicr_reports_b58538c3({p0: spec.reportId}) as never);
    view.addListener((report) => {
      type Row = {id: string};
      const row = report as {companyId?: string; observations?: Row[]; boards?: (Row & {circuits?: (Row & {description?: string})[]})[]} | undefined;
      if (!row) return;
      if (row.companyId !== spec.companyId) stats.leaks++;
      for (const obs of row.observations ?? []) if (!obs.id.startsWith(spec.companyId)) stats.leaks++;
      for (const board of row.boards ?? []) {
        if (!board.id.startsWith(spec.companyId)) stats.leaks++;
        for (const circuit of board.circuits ?? []) {
          if (!circuit.id.startsWith(spec.companyId)) stats.leaks++;
          const key = `${circuit.id} ${circuit.description}`;
          if (seen.has(key)) continue;
          seen.add(key);
          onCircuit?.(circuit);
        }
      }
    });
  };

  const watch = (spec: DeviceSpec) => {
    const zero = open(spec);
    openReport(zero, spec, (circuit) => {
      const at = madeAt(circuit.description);
      if (at !== null && !circuit.id.includes('-flood')) stats.seenLatencies.push(Date.now() - at);
    });
    // The certificates list read of the same company.
    const list = zero.materialize(namedQueries.eicr_reports_87a172cb({p0: spec.reportId}) as never);
    list.addListener((rows) => {
      for (const row of rows as unknown as {companyId: string}[]) if (row.companyId !== spec.companyId) stats.leaks++;
    });
  };

  const write = async (spec: DeviceSpec) => {
    const zero = open(spec);
    openReport(zero, spec);
    const journal: string[] = (journals[spec.user] = []);
    // Spread the first edits over one interval, as people do not all type at once.
    await sleep(Math.random() * EDIT_MS);
    let n = 0;
    let seen = FIRST_DESCRIPTION;
    while (!stopping) {
      const started = Date.now();
      const id = editId(spec.user, ++n);
      journal.push(id);
      const text = editText(n, started);
      for (;;) {
        if (stopping && Date.now() > drainDeadline) {
          count('not acknowledged within the drain time at the end');
          break;
        }
        const t0 = performance.now();
        try {
          const result = await Promise.race([
            zero.mutate(batch(spec, id, text, seen)).server as Promise<{type: string; error?: {type: string; message: string}}>,
            sleep(ACK_TIMEOUT_MS).then(() => ({type: 'error', error: {type: 'zero', message: 'timed out'}})),
          ]);
          stats.pushes++;
          if (result.type !== 'error') {
            stats.pushLatencies.push(performance.now() - t0);
            stats.acks[spec.user] = Date.now();
            seen = text;
            break;
          }
          count(`${result.error!.type}: ${result.error!.message.slice(0, 60)}`);
        } catch (error) {
          count(`thrown: ${String(error).slice(0, 60)}`);
        }
        await sleep(500);
      }
      const wait = EDIT_MS - (Date.now() - started);
      if (wait > 0) await sleep(wait);
    }
  };

  // Sends edits without waiting for them, as a runaway device would. The
  // edits of a throttled push are refused and this device does not send them
  // again (the app's write journal would), so they count as refused.
  const flood = async (spec: DeviceSpec) => {
    const zero = open(spec);
    openReport(zero, spec);
    // The client reports the server's answer as the text of its "error" state.
    zero.connection.state.subscribe((state) => {
      const reason = (state as {reason?: unknown}).reason;
      if (state.name === 'error' && typeof reason === 'string' && reason.includes('faster than the server accepts')) stats.flood.throttled++;
    });
    const journal: string[] = (floodJournals[spec.user] = []);
    let pending = 0;
    let n = 0;
    // Each edit goes over the one before it, as typing does before the server has answered.
    let seen = FIRST_DESCRIPTION;
    while (!stopping && n < FLOOD_MAX) {
      const tick = Date.now();
      for (let i = 0; i < FLOOD_PER_SECOND / 10 && pending < FLOOD_PENDING_MAX; i++) {
        const id = editId(spec.user, ++n);
        const text = editText(n, tick);
        journal.push(id);
        stats.flood.made++;
        pending++;
        const done = () => pending--;
        (zero.mutate(batch(spec, id, text, seen)).server as Promise<{type: string}>).then((result) => {
          done();
          if (result.type !== 'error') stats.flood.acknowledged++;
        }, done);
        seen = text;
      }
      await sleep(Math.max(0, 100 - (Date.now() - tick)));
    }
  };

  const writers: Promise<void>[] = [];
  for (const spec of specs) {
    if (spec.kind === 'watcher') watch(spec);
    else if (spec.kind === 'writer') writers.push(write(spec));
    else void flood(spec);
  }
  send({type: 'ready'});

  await new Promise<void>((resolve) => {
    process.on('message', (message: ToWorker) => {
      if (message.type !== 'stop') return;
      stopping = true;
      drainDeadline = Date.now() + message.drainMs;
      resolve();
    });
  });
  await Promise.all(writers);
  clearInterval(reporter);
  send(stats);
  // The journals are the proof of what was made: wait until they are handed over before closing.
  await new Promise<void>((resolve) => process.send!({type: 'done', journals, flood: floodJournals} satisfies FromWorker, undefined, {}, () => resolve()));
  await Promise.all(clients.map((zero) => zero.close().catch(() => {})));
}

process.once('message', (message: ToWorker) => {
  if (message.type !== 'start') return;
  run(message.cacheURL, message.devices).then(
    () => process.exit(0),
    (error: unknown) => {
      console.error('[load devices] failed:', error instanceof Error ? error.stack : error);
      process.exit(1);
    },
  );
});
process.on('disconnect', () => process.exit(0));
