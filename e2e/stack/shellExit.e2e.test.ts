// How the launcher reports the desktop shell's end: a closed window stays an
// ordinary close; a signal or a sanitizer's report is a crash that names the
// signal and shows the end of the shell's log.
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {afterAll, expect, it} from 'vitest';
import {Service} from '../../scripts/stack/service.ts';
import {classifyShellEnd, describeShellEnd, type ShellEndKind} from '../../scripts/stack/shellExit.ts';

const CLOSED = 'the desktop window was closed; the services keep running. Press Ctrl-C to stop them.';
const log = '/data/logs/shell.log';

const cases: {name: string; code: number | null; signal: NodeJS.Signals | null; lines: string[]; kind: ShellEndKind; says: string}[] = [
  {name: 'a closed window', code: 0, signal: null, lines: ['Gtk-Message: 10:00: Failed to load module "canberra-gtk-module"'], kind: 'closed', says: CLOSED},
  {
    name: 'a segfault',
    code: null,
    signal: 'SIGSEGV',
    lines: ['[Shell] loading /dashboard'],
    kind: 'crashed',
    says: 'the desktop shell crashed (SIGSEGV); the last lines of /data/logs/shell.log:\n    [Shell] loading /dashboard\n',
  },
  {name: 'an abort', code: null, signal: 'SIGABRT', lines: ['terminate called after throwing'], kind: 'crashed', says: 'crashed (SIGABRT)'},
  {
    name: "AddressSanitizer's report",
    code: 1,
    signal: null,
    lines: ['==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020', 'SUMMARY: AddressSanitizer: heap-use-after-free'],
    kind: 'crashed',
    says: "crashed (a sanitizer's error, exit status 1)",
  },
  {
    name: 'the end of a report whose first line was cut off',
    code: 1,
    signal: null,
    lines: ['    #40 0x7f0a in g_main_loop_run', 'SUMMARY: AddressSanitizer: heap-use-after-free platform/plugins/dialog.cpp:34'],
    kind: 'crashed',
    says: 'crashed (',
  },
  {
    name: "UndefinedBehaviorSanitizer's report",
    code: 87,
    signal: null,
    lines: ['platform/gtk_app.cpp:40:12: runtime error: signed integer overflow'],
    kind: 'crashed',
    says: 'exit status 87',
  },
  {
    name: "LeakSanitizer's report at a close",
    code: 23,
    signal: null,
    lines: ['==77==ERROR: LeakSanitizer: detected memory leaks'],
    kind: 'crashed',
    says: 'crashed (',
  },
  {
    name: 'a display it cannot open',
    code: 101,
    signal: null,
    lines: ['[Shell] error while running application: cannot open a display'],
    kind: 'failed',
    says: 'the desktop shell ended with status 101; the last lines',
  },
  {
    name: 'a stop from outside',
    code: null,
    signal: 'SIGTERM',
    lines: [],
    kind: 'stopped',
    says: 'the desktop shell was stopped by SIGTERM; its log is /data/logs/shell.log.',
  },
];

it.each(cases)('reports $name as $kind', ({code, signal, lines, kind, says}) => {
  const end = {code, signal, lastLines: lines, logFile: log};
  expect(classifyShellEnd(end)).toBe(kind);
  const message = describeShellEnd(end);
  expect(message).toContain(says);
  if (kind === 'closed') expect(message).toBe(CLOSED);
  else expect(message).not.toContain('window was closed');
});

it('shows the last twenty lines of a long log', () => {
  const lines = Array.from({length: 30}, (_, i) => `line ${i + 1}`);
  const message = describeShellEnd({code: null, signal: 'SIGBUS', lastLines: lines, logFile: log});
  expect(message).toContain('    line 11\n');
  expect(message).toContain('    line 30\n');
  expect(message).not.toContain('line 10\n');
});

const dir = mkdtempSync(join(tmpdir(), 'kelvanor-shell-end-'));
afterAll(() => rmSync(dir, {recursive: true, force: true}));

it('names the signal of a process that really crashed', async () => {
  const shell = new Service('desktop shell', 'sh', ['-c', 'echo "[Shell] opening the user menu" >&2; kill -SEGV $$'], join(dir, 'shell.log'), {});
  await shell.exited;
  await shell.stop();
  const message = describeShellEnd({...shell.ending, lastLines: shell.recentLines(200), logFile: shell.logFile});
  expect(message).toContain('the desktop shell crashed (SIGSEGV)');
  expect(message).toContain('    [Shell] opening the user menu');
});
