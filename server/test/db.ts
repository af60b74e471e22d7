import type {} from './pg-global-setup.ts';
import {inject} from 'vitest';
import {createPool, type Sql} from '../src/db/pool.ts';
import type {ServerConfig} from '../src/config/config.ts';

/** A pool on the run's database; close it in afterAll. */
export function testPool(): Sql {
  return createPool(inject('databaseUrl'), 4);
}

/** A quiet configuration for `buildApp` in tests, touching no database or folder of its own. */
export function baseTestConfig(overrides: Partial<ServerConfig> = {}): ServerConfig {
  return {
    host: '127.0.0.1',
    port: 0,
    dataDir: '/nonexistent',
    databaseUrl: 'postgres://unused',
    webDist: '/nonexistent',
    corsOrigins: ['kelvanor://localhost', 'http://127.0.0.1:8000'],
    jwtSecret: 'unit-test-secret-that-is-long-enough',
    logLevel: 'silent',
    logFile: null,
    smtpUrl: null,
    modelEndpoint: null,
    zeroQueryApiKey: null,
    syncUrl: null,
    ...overrides,
  };
}

/** A server configuration pointing at the run's stack, for `buildApp` under `inject`. */
export function testConfig(overrides: Partial<ServerConfig> = {}): ServerConfig {
  return baseTestConfig({
    dataDir: inject('dataDir'),
    databaseUrl: inject('databaseUrl'),
    jwtSecret: inject('jwtSecret'),
    ...overrides,
  });
}
