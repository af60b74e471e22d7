import {Zero} from '@rocicorp/zero';
import {inject} from 'vitest';
import type {} from './pg-global-setup.ts';
import type {SyncAuthContext} from '../../web/data/authContext.ts';
import {mutators} from '../../web/data/mutators.ts';
import {syncSchema} from '../../web/data/schema.ts';
import {tokenFor, type Member} from './syncFixture.ts';

/**
 * A Zero client in Node for one member, connected to the run's zero-cache.
 * Clients of one member share their in-memory replica unless given storage keys of their own.
 */
export async function zeroFor(member: Member, options: {storageKey?: string} = {}) {
  const auth = await tokenFor(inject('jwtSecret'), member);
  const context: SyncAuthContext = {sub: member.id, name: member.name, companyId: member.companyId, role: member.role};
  return new Zero({
    cacheURL: inject('zeroUrl'),
    userID: member.id,
    auth,
    context,
    schema: syncSchema,
    mutators,
    kvStore: 'mem',
    ...options,
  });
}
