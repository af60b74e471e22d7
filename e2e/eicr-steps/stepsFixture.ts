// Seeded EICRs for the whole-stack step tests: one company's client, and per
// report 11 observations of every code (two locations spelled "Kitchen" and
// "kitchen "), one of them the C2 of schedule item 4.13 with a remedial link
// to a Minor Works certificate of its own.
import {randomBytes} from 'node:crypto';
import type {TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';

export interface SeededReport {
  id: string;
  minorWorksId: string;
  obs: {scheduleC2: string; kitchen: string; improvement: string; loft?: string; all: string[]};
}

export interface SeedOptions {
  revision?: 'AM3' | 'AM4';
  /** A twelfth observation at this location, alone there. */
  extraLocation?: string;
  /** The manual "Kitchen" C2 gets a remedial link too. */
  linkKitchen?: boolean;
  /** No observations and no coded schedule entries. */
  empty?: boolean;
  part7?: Record<string, unknown>;
  schedule?: Record<string, unknown>;
}

const clientOf = (admin: TestAccount) => `steps-client-${admin.companyId.slice(0, 8)}`;
const newId = () => randomBytes(15).toString('base64url').slice(0, 21);

export async function seedStepsCompany(sql: Sql, admin: TestAccount): Promise<void> {
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientOf(admin)}, ${admin.id}, 'Mill Lane Lettings')`;
}

export async function seedStepsReport(sql: Sql, admin: TestAccount, options: SeedOptions = {}): Promise<SeededReport> {
  const id = newId();
  const mw = newId();
  const site = '12 Mill Lane, Leeds';
  const ids = Array.from({length: 11}, newId);
  const [scheduleC2, kitchen, improvement] = ids as [string, string, string];
  const rows: [string, string, string, string | null, string][] = options.empty
    ? []
    : [
        [scheduleC2, 'No RCD for fault protection on the garage circuit', 'C2', 'Garage', '4.13'],
        [kitchen, 'Socket outlet cracked beside the sink', 'C2', 'Kitchen', 'manual'],
        [improvement, 'Circuit chart out of date', 'C3', 'Hall', 'manual'],
        [ids[3]!, 'Exposed live conductors at the cooker outlet', 'C1', 'kitchen ', 'manual'],
        [ids[4]!, 'No supplementary bonding label', 'C3', 'Bathroom', 'manual'],
        [ids[5]!, 'Light fitting without a cover', 'C3', 'Landing', 'manual'],
        [ids[6]!, 'Insulation resistance low on circuit 4', 'FI', 'Hall', 'manual'],
        [ids[7]!, 'Cables in the loft not traced', 'FI', null, 'manual'],
        [ids[8]!, 'Smoke alarm outside the scope', 'N/A', 'Landing', 'manual'],
        [ids[9]!, 'Spare way blanked', '', 'Bathroom', 'manual'],
        [ids[10]!, 'Old marking to be checked', 'X9', 'Garage', 'manual'],
      ];
  let loft: string | undefined;
  if (options.extraLocation && !options.empty) {
    loft = newId();
    rows.push([loft, `Junction box without a lid in the ${options.extraLocation.toLowerCase()}`, 'C3', options.extraLocation, 'manual']);
  }
  const schedule =
    options.schedule ??
    (options.empty
      ? {}
      : {
          distributionEquipment_4_0: {rcdsForFaultProtection_4_13: [{id: scheduleC2, outcome: 'C2', comment: rows[0]![1], location: 'Garage'}]},
        });
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
              "certificateRevision", "part1_details", "part2_details", "part3_details", "part7_supply_earthing", "part9_inspection_schedule")
            VALUES (${id}, ${admin.id}, ${admin.id}, ${clientOf(admin)}, ${admin.companyId}, ${new Date().toISOString()}, ${site},
              ${`S-${id.slice(0, 6)}`}, ${options.revision ?? 'AM4'}, ${sql.json({installationDetails: {address: site}})},
              ${sql.json({inspectionDates: '2026-12-01'})}, ${sql.json({overallAssessment: 'Unsatisfactory'})},
              ${sql.json((options.part7 ?? {systemTypeAndEarthing: {tns: true}}) as never)},
              ${sql.json({scheduleOfItemsInspected: schedule} as never)})`;
  for (const [index, [oid, text, code, location, ref]] of rows.entries()) {
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "locationReference", "linkedItemRef", "itemNo", "order")
              VALUES (${oid}, ${id}, ${text}, ${code}, ${location}, ${ref}, ${String(index + 1)}, ${String(index + 1)})`;
  }
  await sql`INSERT INTO "minor_works_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number")
            VALUES (${mw}, ${admin.id}, ${admin.id}, ${clientOf(admin)}, ${admin.companyId}, ${new Date().toISOString()}, ${site}, ${`MW-${mw.slice(0, 6)}`})`;
  if (!options.empty) {
    const linked = options.linkKitchen ? [scheduleC2, kitchen] : [scheduleC2];
    for (const observationId of linked) {
      await sql`INSERT INTO "remedial_links" ("id", "observationId", "eicrReportId", "minorWorksReportId", "createdAt")
                VALUES (${newId()}, ${observationId}, ${id}, ${mw}, ${new Date().toISOString()})`;
    }
  }
  return {id, minorWorksId: mw, obs: {scheduleC2, kitchen, improvement, loft, all: rows.map((r) => r[0])}};
}
