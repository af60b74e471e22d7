import {randomBytes} from 'node:crypto';
import {chmodSync, mkdirSync, readFileSync, statSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

/**
 * Secrets live in `<dataDir>/secrets`, one file each, readable by the owner only.
 * They are made on first use so that no installation shares a key with another,
 * and no secret ever has to be written into the repository or a log.
 */
export function secretsDir(dataDir: string): string {
  const dir = join(dataDir, 'secrets');
  mkdirSync(dir, {recursive: true, mode: 0o700});
  chmodSync(dir, 0o700);
  return dir;
}

export interface SecretFile {
  value: string;
  created: boolean;
  path: string;
}

export function readOrCreateSecret(dataDir: string, name: string, make: () => string = () => randomBytes(32).toString('base64url')): SecretFile {
  const path = join(secretsDir(dataDir), name);
  try {
    const value = readFileSync(path, 'utf8').trim();
    if (value) {
      // A file copied in by hand may carry wider rights; narrow them again.
      if ((statSync(path).mode & 0o077) !== 0) chmodSync(path, 0o600);
      return {value, created: false, path};
    }
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'ENOENT') throw error;
  }
  const value = make();
  writeFileSync(path, value + '\n', {mode: 0o600, flag: 'w'});
  chmodSync(path, 0o600);
  return {value, created: true, path};
}

/** A secret the launcher made earlier, or null; reading never creates the file or its folder. */
export function readSecret(dataDir: string, name: string): string | null {
  try {
    return readFileSync(join(dataDir, 'secrets', name), 'utf8').trim() || null;
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return null;
    throw error;
  }
}
