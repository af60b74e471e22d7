import {mutators} from '../../../web/data/mutators.ts';
import {namedQueries} from '../../../web/data/queries.ts';
import {syncSchema} from '../../../web/data/schema.ts';

// The server runs the very schema, named queries and mutators that the client
// runs; only the transaction (PostgreSQL here, the replica there) differs.
export const syncRegistry = {
  schema: syncSchema,
  queries: namedQueries,
  mutators,
};
