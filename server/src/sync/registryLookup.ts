/**
 * Finds a mutator or query by its wire name ("data.batch", "client.update",
 * "writeRow") among the registry's own entries only. The engine's own lookup
 * follows the prototype chain, so "toString" or "__proto__.constructor"
 * would reach built-in functions.
 */
export function ownEntry<T>(registry: object, name: string, isEntry: (value: unknown) => value is T): T | undefined {
  let current: unknown = registry;
  for (const part of name.split(/[.|]/)) {
    if (current === null || (typeof current !== 'object' && typeof current !== 'function')) return undefined;
    if (!Object.hasOwn(current, part)) return undefined;
    current = (current as Record<string, unknown>)[part];
  }
  return isEntry(current) ? current : undefined;
}

type Runnable = (options: {tx?: unknown; args: unknown; ctx: unknown}) => unknown;

export interface RegistryEntry {
  fn: Runnable;
}

const hasFn = (value: unknown, nameKey: string): value is RegistryEntry =>
  typeof value === 'function' &&
  typeof (value as unknown as Record<string, unknown>)[nameKey] === 'string' &&
  typeof (value as unknown as RegistryEntry).fn === 'function';

export const isMutatorEntry = (value: unknown): value is RegistryEntry => hasFn(value, 'mutatorName');
export const isQueryEntry = (value: unknown): value is RegistryEntry => hasFn(value, 'queryName');
