import {createSchema, defineMutators, defineQueries, table, string, boolean, number} from '@rocicorp/zero';

// The synchronised schema, named queries and mutators served to zero-cache.
// Until the shared data layer provides them, the registry knows the two tables
// that exist and no queries or mutators, so every request names an unknown one.
const company_profile = table('company_profile')
  .columns({
    id: string(),
    companyName: string().optional(),
    requireMfa: boolean().optional(),
    mfaRequiredAt: number().optional(),
  })
  .primaryKey('id');

const user = table('user')
  .columns({id: string(), name: string(), email: string(), companyId: string().optional(), role: string().optional()})
  .primaryKey('id');

export const syncRegistry = {
  schema: createSchema({tables: [company_profile, user]}),
  queries: defineQueries({}),
  mutators: defineMutators({}),
};
