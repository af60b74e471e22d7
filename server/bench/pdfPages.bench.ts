// PDF pages benchmark. Draws the EICR of the PDF benchmark (8 boards x 30
// circuits, 25 observations; about 20 pages) with the document renderer, then
// posts it to /api/pdf-to-images-stream on a private stack and times the first
// page line and the whole stream, five runs each. The reference, in the same
// run: pdftoppm alone on the same file with the same settings (one call per
// page, JPEG, -scale-to 2400). Targets: all pages within 1.2x the reference,
// first page within 1 s.
// Run: source scripts/env.sh && node --import tsx server/bench/pdfPages.bench.ts
import {execFileSync} from 'node:child_process';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {createPool} from '../src/db/pool.ts';
import type {FormContext} from '../src/pdf/forms/common.ts';
import {eicrForm} from '../src/pdf/forms/eicr.ts';
import {eicrPayload} from '../src/pdf/fixtures.ts';
import {poolSettings, RenderPool} from '../src/pdf/pool.ts';
import {baseTestConfig} from '../test/db.ts';

const say = (line: string) => console.log(`[PdfPagesBench] ${line}`);
const RUNS = 5;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function drawEicr(): Promise<Buffer> {
  const context: FormContext = {company: null, whiteLabel: false, logo: null, signatures: new Map()};
  const pool = new RenderPool({...poolSettings(), workers: 1});
  pool.start();
  try {
    return await pool.render(eicrForm(eicrPayload({boards: 8, circuits: 30, observations: 25}), context));
  } finally {
    await pool.close();
  }
}

function reference(file: string, pages: number, dir: string): {first: number; all: number} {
  const started = performance.now();
  let first = 0;
  for (let page = 1; page <= pages; page++) {
    const n = String(page);
    execFileSync('pdftoppm', ['-f', n, '-l', n, '-jpeg', '-jpegopt', 'quality=90', '-scale-to', '2400', '-singlefile', file, join(dir, `ref-${page}`)]);
    if (page === 1) first = performance.now() - started;
  }
  return {first, all: performance.now() - started};
}

async function main() {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvanor-pdfpages-bench-'));
  say('drawing the EICR and starting PostgreSQL ...');
  const pdf = await drawEicr();
  const file = join(scratch, 'eicr.pdf');
  writeFileSync(file, pdf);
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], {encoding: 'utf8'}))?.[1]);
  say(`EICR: ${pages} pages, ${(pdf.length / 1024).toFixed(0)} KiB`);
  const stack = await startTestStack('kelvanor-pdfpages-bench-');
  const sql = createPool(stack.databaseUrl, 4);
  try {
    const company = `pages-bench-${Date.now().toString(36)}`;
    const member = `${company}-m`;
    await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${company}, 'Bench Electrical Ltd')`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${member}, 'Bench', ${`${member}@bench.test`}, ${company}, 'admin')`;
    const config = baseTestConfig({dataDir: stack.dataDir, databaseUrl: stack.databaseUrl, jwtSecret: stack.jwtSecret});
    const app = await buildApp({config, sql, logger: false, readers: {vision: null}});
    const address = await app.listen({host: '127.0.0.1', port: 0});
    const token = await new TokenService(stack.jwtSecret).sign({sub: member, name: 'Bench', role: 'admin', companyId: company});
    const stream = async () => {
      const form = new FormData();
      form.append('file', new Blob([new Uint8Array(pdf)]), 'eicr.pdf');
      const started = performance.now();
      const res = await fetch(`${address}/api/pdf-to-images-stream`, {method: 'POST', body: form, headers: {authorization: `Bearer ${token}`}});
      if (res.status !== 200 || !res.body) throw new Error(`HTTP ${res.status}`);
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      let first = 0;
      let received = 0;
      for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
        buffer += decoder.decode(chunk.value, {stream: true});
        const lines = buffer.split('\n');
        buffer = lines.pop() ?? '';
        for (const line of lines) {
          if (!line.includes('"type":"page"')) continue;
          received++;
          if (received === 1) first = performance.now() - started;
        }
      }
      if (received !== pages) throw new Error(`received ${received} of ${pages} pages`);
      return {first, all: performance.now() - started};
    };
    try {
      const ours: {first: number; all: number}[] = [];
      const refs: {first: number; all: number}[] = [];
      for (let i = 0; i < RUNS; i++) {
        refs.push(reference(file, pages, scratch));
        ours.push(await stream());
      }
      const refAll = median(refs.map((r) => r.all));
      const ourAll = median(ours.map((r) => r.all));
      const ourFirst = median(ours.map((r) => r.first));
      say(`reference pdftoppm: all pages ${refAll.toFixed(0)} ms, first page ${median(refs.map((r) => r.first)).toFixed(0)} ms (median of ${RUNS})`);
      say(
        `stream: all pages ${ourAll.toFixed(0)} ms (${(ourAll / refAll).toFixed(2)}x, target <= 1.2x), first page ${ourFirst.toFixed(0)} ms (target <= 1000 ms)`,
      );
    } finally {
      await app.close();
    }
  } finally {
    await sql.end({timeout: 2});
    await stack.stop();
    rmSync(scratch, {recursive: true, force: true});
  }
}

await main();
