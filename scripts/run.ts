// `make run`: starts PostgreSQL, the API server and zero-cache on loopback,
// seeds the demo company on first run, then opens the desktop shell (or
// prints the browser address) and stops everything on Ctrl-C.
import {existsSync} from 'node:fs';
import {join} from 'node:path';
import {REPO_ROOT, resolveDataDir, stackPorts} from '../server/src/config/config.ts';
import {createPool} from '../server/src/db/pool.ts';
import {seedDemo} from '../server/src/seed/demo.ts';
import {PortTakenError} from './stack/ports.ts';
import {AlreadyRunningError, claimDataDir} from './stack/runLock.ts';
import {Service} from './stack/service.ts';
import {classifyShellEnd, describeShellEnd} from './stack/shellExit.ts';
import {startStack, type RunningStack} from './stack/stack.ts';
import {superviseStack} from './stack/supervisor.ts';

const say = (line: string) => console.log(`[kelvanor] ${line}`);

async function main(): Promise<number> {
  const dataDir = resolveDataDir();
  const ports = stackPorts();
  say(`data folder: ${dataDir}`);
  let release: () => void;
  try {
    release = claimDataDir(dataDir);
  } catch (error) {
    console.error(`[kelvanor] ${error instanceof AlreadyRunningError ? error.message : `could not start: ${String(error)}`}`);
    return 1;
  }
  process.on('exit', () => release());
  let stack: RunningStack;
  try {
    stack = await startStack({
      dataDir,
      ports: {api: ports.apiPort, pg: ports.pgPort, zero: ports.zeroPort},
      onProgress: say,
    });
  } catch (error) {
    if (error instanceof PortTakenError) {
      console.error(`[kelvanor] ${error.message}`);
    } else {
      console.error(`[kelvanor] could not start: ${error instanceof Error ? error.message : String(error)}`);
    }
    return 1;
  }

  let stopping = false;
  let shell: Service | undefined;
  const stopAll = async (code: number) => {
    if (stopping) return;
    stopping = true;
    say('stopping…');
    await shell?.stop(5000);
    await stack.stop();
    say('stopped');
    process.exit(code);
  };
  process.on('SIGINT', () => void stopAll(0));
  process.on('SIGTERM', () => void stopAll(0));

  const sql = createPool(stack.databaseUrl, 1);
  try {
    const seed = await seedDemo(sql, dataDir);
    if (seed.created && seed.password) {
      say('seeded the demo company with an admin member. Sign in with:');
      console.log(`\n    e-mail:   ${seed.email}\n    password: ${seed.password}\n`);
      say(`(shown once; it is kept in ${seed.passwordFile}, readable by you only)`);
    } else {
      say(`demo admin: ${seed.email} (password in ${seed.passwordFile})`);
    }
  } finally {
    await sql.end({timeout: 2});
  }

  superviseStack(stack, {
    say,
    stopping: () => stopping,
    giveUp: (message) => {
      console.error(`[kelvanor] ${message}`);
      void stopAll(1);
    },
  });

  const shellBinary = join(REPO_ROOT, 'shell/build/kelvanor');
  const display = process.env.DISPLAY || process.env.WAYLAND_DISPLAY;
  if (display && existsSync(shellBinary)) {
    shell = new Service('desktop shell', shellBinary, [], join(stack.logDir, 'shell.log'), {
      cwd: REPO_ROOT,
      env: process.env,
    });
    say(`opened the desktop shell (log: ${shell.logFile})`);
    const desktop = shell;
    void desktop.exited.then(() => {
      if (stopping) return;
      // A sanitizer's report runs to many lines, so all the output kept is
      // searched for it; the message shows only the last lines.
      const end = {...desktop.ending, lastLines: desktop.recentLines(200), logFile: desktop.logFile};
      const message = describeShellEnd(end);
      if (classifyShellEnd(end) === 'closed') say(message);
      else console.error(`[kelvanor] ${message}`);
    });
  } else {
    const why = display ? 'the desktop shell is not built' : 'no display was found';
    say(`${why}: open ${stack.apiUrl}/ in a browser`);
  }
  say('press Ctrl-C to stop');
  return await new Promise<number>(() => {});
}

main().then(
  (code) => process.exit(code),
  (error: unknown) => {
    console.error('[kelvanor] failed:', error instanceof Error ? error.message : error);
    process.exit(1);
  },
);
