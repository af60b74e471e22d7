import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {mutators} from '../../../web/data/mutators.ts';
import {testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture} from '../../test/syncFixture.ts';
import {zeroFor} from '../../test/zeroClient.ts';

const sql = testPool();
const f = fixtureIds(`cli${Date.now().toString(36)}`);
const {id, A, members: m} = f;

beforeAll(() => seedFixture(sql, f));
afterAll(() => sql.end({timeout: 2}));

describe('the shared mutators from a Zero client', () => {
  it('run on the client, then on the server, and report a refusal word for word', async () => {
    const zero = await zeroFor(m.employee!);
    try {
      const created = zero.mutate(
        mutators.data.batch({
          operations: [{table: 'client', operation: 'insert', data: {id: id('zc-1'), ownerId: m.employee!.id, name: 'From Zero'}}],
          operationId: `op-${id('zc-1')}`,
          ownerId: m.employee!.id,
          companyId: A,
        }),
      );
      expect(await created.client).toMatchObject({type: 'success'});
      expect(await created.server).toMatchObject({type: 'success'});
      const [row] = await sql`SELECT "name" FROM "client" WHERE "id" = ${id('zc-1')}`;
      expect(row?.name).toBe('From Zero');

      const refused = zero.mutate(mutators.client.update({id: id('client-b'), name: 'Not yours'}));
      expect(await refused.server).toEqual({
        type: 'error',
        error: {type: 'app', message: 'This row is outside your authorized company or role.'},
      });
    } finally {
      await zero.close();
    }
  });
});
