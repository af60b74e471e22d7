import {describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {seededSyncApp} from '../../test/seededApp.ts';
import {push, tokenFor} from '../../test/syncFixture.ts';
import {zeroFor} from '../../test/zeroClient.ts';
import {mutators} from '../../../web/data/mutators.ts';
import {namedQueries} from '../../../web/data/queries.ts';

// Whatever deletes an observation (a bulk delete, a report save, the single-row
// mutator) takes its remedial links with it in the same transaction, and never the
// Minor Works certificate they point at.

const seeded = seededSyncApp('rlc');
const {sql, f} = seeded;
const {id, members: m} = f;
const rid = id('eicr-a1');
const mw = id('mw-a1');
const now = () => new Date().toISOString();

async function seedObservations(prefix: string, count: number, linked: number[]): Promise<string[]> {
  const ids = Array.from({length: count}, (_, i) => id(`${prefix}-o${i}`));
  for (const [i, oid] of ids.entries()) {
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef")
      VALUES (${oid}, ${rid}, ${'Observation ' + i}, 'C2', 'manual')`;
  }
  for (const i of linked) {
    await sql`INSERT INTO "remedial_links" ("id", "observationId", "eicrReportId", "minorWorksReportId", "createdAt")
      VALUES (${id(`${prefix}-l${i}`)}, ${ids[i]!}, ${rid}, ${mw}, ${now()})`;
  }
  return ids;
}

async function remaining(ids: string[], prefix: string) {
  const [row] = await sql`SELECT
    (SELECT count(*)::int FROM "report_observations" WHERE "id" = ANY(${ids})) AS observations,
    (SELECT count(*)::int FROM "remedial_links" WHERE "id" LIKE ${id(prefix) + '-l%'}) AS links,
    (SELECT count(*)::int FROM "minor_works_reports" WHERE "id" = ${mw}) AS minorWorks`;
  return row;
}

describe('deleting observations', () => {
  it('in one batch with the report save removes their links and keeps the Minor Works report', async () => {
    const ids = await seedObservations('bulk', 4, [1]);
    const operations = [
      ...ids.slice(0, 3).map((oid) => ({table: 'report_observations', operation: 'delete', data: {id: oid}})),
      {table: 'eicr_reports', operation: 'update', data: {id: rid, siteAddress: 'Site after delete'}},
    ];
    expect(await push(seeded.app, seeded.token, 'data.batch', {operations})).toEqual({ok: true});
    expect(await remaining(ids, 'bulk')).toEqual({observations: 1, links: 0, minorworks: 1});
  });

  it('through the single-row mutator removes the link too', async () => {
    const ids = await seedObservations('single', 2, [0, 1]);
    expect(await push(seeded.app, seeded.token, 'report_observations.delete', {id: ids[0]})).toEqual({ok: true});
    expect(await remaining(ids, 'single')).toEqual({observations: 1, links: 1, minorworks: 1});
    const left = await sql`SELECT "observationId" FROM "remedial_links" WHERE "id" LIKE ${id('single') + '-l%'}`;
    expect(left).toEqual([{observationId: ids[1]}]);
  });

  it('leaves a link that names the observation under another EICR, and a refused delete leaves everything', async () => {
    const [oid] = await seedObservations('other', 1, []);
    await sql`INSERT INTO "remedial_links" ("id", "observationId", "eicrReportId", "minorWorksReportId", "createdAt")
      VALUES (${id('other-l9')}, ${oid!}, ${id('eicr-a2')}, ${mw}, ${now()})`;
    const [own] = await seedObservations('refused', 1, [0]);
    const contractor = await tokenFor(inject('jwtSecret'), m.other_admin!);
    expect(
      await push(seeded.app, contractor, 'data.batch', {operations: [{table: 'report_observations', operation: 'delete', data: {id: own}}]}),
    ).toMatchObject({
      ok: false,
    });
    expect(await remaining([own!], 'refused')).toEqual({observations: 1, links: 1, minorworks: 1});

    expect(await push(seeded.app, seeded.token, 'data.batch', {operations: [{table: 'report_observations', operation: 'delete', data: {id: oid}}]})).toEqual({
      ok: true,
    });
    expect(await remaining([oid!], 'other')).toEqual({observations: 0, links: 1, minorworks: 1});
  });

  it('in the replica the link leaves with the observation as soon as the client has run the batch', async () => {
    const ids = await seedObservations('replica', 1, [0]);
    const zero = await zeroFor(m.admin!);
    try {
      await zero.run(namedQueries.report_observations_38db9bb0({p0: rid}), {type: 'complete'});
      const linkIds = async (complete?: 'complete') =>
        ((await zero.run(namedQueries.remedial_links_75f1957e({p0: rid}), complete ? {type: complete} : undefined)) as {id: string}[]).map((l) => l.id);
      expect(await linkIds('complete')).toContain(id('replica-l0'));
      const write = zero.mutate(mutators.data.batch({operations: [{table: 'report_observations', operation: 'delete', data: {id: ids[0]!}}]}));
      expect(await write.client).toMatchObject({type: 'success'});
      expect(await linkIds()).not.toContain(id('replica-l0'));
      expect(await write.server).toMatchObject({type: 'success'});
      expect(await remaining(ids, 'replica')).toEqual({observations: 0, links: 0, minorworks: 1});
    } finally {
      await zero.close();
    }
  });
});
