/**
 * Values kept per row of a table, by table and then by id. A batch looks its
 * rows up tens of times per operation, and a "table:id" key built for each
 * lookup had to be joined and hashed anew every time; the ids themselves
 * are hashed once.
 */
export class RowMap<V> {
  readonly #tables = new Map<string, Map<string, V>>();
  #size = 0;

  get size(): number {
    return this.#size;
  }

  has(table: string, id: string): boolean {
    return this.#tables.get(table)?.has(id) ?? false;
  }

  get(table: string, id: string): V | undefined {
    return this.#tables.get(table)?.get(id);
  }

  set(table: string, id: string, value: V): void {
    let rows = this.#tables.get(table);
    if (!rows) this.#tables.set(table, (rows = new Map()));
    const before = rows.size;
    rows.set(id, value);
    this.#size += rows.size - before;
  }

  delete(table: string, id: string): void {
    const rows = this.#tables.get(table);
    if (rows?.delete(id)) this.#size--;
  }

  clear(): void {
    this.#tables.clear();
    this.#size = 0;
  }

  /** The ids held for each table. */
  *tables(): IterableIterator<[table: string, ids: IterableIterator<string>]> {
    for (const [table, rows] of this.#tables) yield [table, rows.keys()];
  }

  copy(): RowMap<V> {
    const copy = new RowMap<V>();
    for (const [table, rows] of this.#tables) copy.#tables.set(table, new Map(rows));
    copy.#size = this.#size;
    return copy;
  }
}
