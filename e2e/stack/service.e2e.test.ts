// A service that dies while the launcher waits for it: the error must say why,
// from the service's own last lines, without a password from its output.
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {afterAll, expect, it} from 'vitest';
import {Service, waitFor} from '../../scripts/stack/service.ts';

const dir = mkdtempSync(join(tmpdir(), 'kelvanor-service-'));
afterAll(() => rmSync(dir, {recursive: true, force: true}));

it('names the exit and the last lines of a service that dies before it is ready, with passwords masked', async () => {
  const log = join(dir, 'dying.log');
  const script = [
    'for i in $(seq 1 20); do echo "line $i" >&2; done',
    'echo "connecting to postgresql://kelvanor:s3cret-pw@127.0.0.1:5432/kelvanor" >&2',
    'echo "fatal: listen EADDRINUSE 127.0.0.1:4848" >&2',
    'exit 3',
  ].join('\n');
  const service = new Service('dying', 'sh', ['-c', script], log, {});
  const failure = await waitFor(service, 'answering', async () => false, 30_000).then(
    () => null,
    (error: Error) => error.message,
  );
  await service.stop();
  expect(failure).toContain(`dying exited with status 3 before answering; see ${log}, which ends:`);
  expect(failure).toContain('    fatal: listen EADDRINUSE 127.0.0.1:4848');
  expect(failure).toContain('postgresql://kelvanor:***@127.0.0.1:5432/kelvanor');
  expect(failure).not.toContain('s3cret-pw');
  // Twelve lines, all from one pipe so their order holds: the first numbered ones are only in the log.
  expect(failure).not.toContain('line 9\n');
  expect(failure).toContain('line 11');
  expect(readFileSync(log, 'utf8')).toContain('line 1\n');
});
