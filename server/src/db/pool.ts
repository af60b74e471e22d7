import postgres from 'postgres';

export type Sql = postgres.Sql<Record<string, never>>;

/**
 * One pooled client for the whole process. `onnotice` is silenced because
 * zero-cache's event triggers print a NOTICE for every DDL statement.
 */
export function createPool(databaseUrl: string, max = 10): Sql {
  return postgres(databaseUrl, {
    max,
    idle_timeout: 30,
    connect_timeout: 10,
    onnotice: () => {},
    connection: {application_name: 'kelvanor-api'},
  }) as Sql;
}
