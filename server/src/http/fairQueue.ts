/**
 * Fair turns for work that every company shares (the render workers, the
 * recogniser): each company has its own queue, companies are served in turn,
 * and inside a company its members are served in turn. A member has at most
 * `perMember` jobs running, so one member's flood neither holds every slot nor
 * makes another company wait behind it; a company's queue is bounded on its
 * own, so a full queue refuses only the company that filled it.
 */
export interface Owner {
  companyId: string;
  memberId: string;
}

export interface FairLimits {
  /** Jobs one member may have running at once. */
  perMember: number;
  /** Jobs one company may have waiting; one more is refused. */
  waitingPerCompany: number;
}

interface Entry<J> {
  owner: Owner;
  job: J;
}

export class FairScheduler<J> {
  /** Waiting jobs by company, then member, each in arrival order; Map order is the turn order. */
  private readonly waiting = new Map<string, Map<string, Entry<J>[]>>();
  private readonly running = new Map<string, number>();
  private readonly runningByCompany = new Map<string, number>();
  private waitingCount = 0;

  constructor(private readonly limits: FairLimits) {}

  get size(): number {
    return this.waitingCount;
  }

  /** False when the owner's company already has its fill of waiting jobs. */
  push(owner: Owner, job: J): boolean {
    let members = this.waiting.get(owner.companyId);
    let count = 0;
    for (const list of members?.values() ?? []) count += list.length;
    if (count >= this.limits.waitingPerCompany) return false;
    if (!members) this.waiting.set(owner.companyId, (members = new Map()));
    let list = members.get(owner.memberId);
    if (!list) members.set(owner.memberId, (list = []));
    list.push({owner, job});
    this.waitingCount++;
    return true;
  }

  /**
   * The next job to start, counted as running for its member until `finished`; none when no
   * member may start one. The company with the fewest jobs running goes first, the one served
   * longest ago on a tie; inside it, the member likewise.
   */
  next(): {owner: Owner; job: J} | undefined {
    let best: {companyId: string; memberId: string; list: Entry<J>[]; company: number; member: number} | undefined;
    for (const [companyId, members] of this.waiting) {
      const company = this.runningByCompany.get(companyId) ?? 0;
      if (best && company >= best.company) continue;
      for (const [memberId, list] of members) {
        const member = this.running.get(runKey(list[0]!.owner)) ?? 0;
        if (member >= this.limits.perMember) continue;
        if (!best || company < best.company || member < best.member) best = {companyId, memberId, list, company, member};
      }
    }
    if (!best) return undefined;
    const members = this.waiting.get(best.companyId)!;
    const entry = best.list.shift()!;
    this.waitingCount--;
    // The member and then the company go to the back of their turns.
    members.delete(best.memberId);
    if (best.list.length) members.set(best.memberId, best.list);
    this.waiting.delete(best.companyId);
    if (members.size) this.waiting.set(best.companyId, members);
    const key = runKey(entry.owner);
    this.running.set(key, (this.running.get(key) ?? 0) + 1);
    this.runningByCompany.set(best.companyId, best.company + 1);
    return entry;
  }

  finished(owner: Owner): void {
    const key = runKey(owner);
    const left = (this.running.get(key) ?? 1) - 1;
    if (left > 0) this.running.set(key, left);
    else this.running.delete(key);
    const company = (this.runningByCompany.get(owner.companyId) ?? 1) - 1;
    if (company > 0) this.runningByCompany.set(owner.companyId, company);
    else this.runningByCompany.delete(owner.companyId);
  }

  /** Takes a job out of the queue before it started; false when it was not waiting. */
  remove(job: J): boolean {
    for (const [companyId, members] of this.waiting) {
      for (const [memberId, list] of members) {
        const at = list.findIndex((entry) => entry.job === job);
        if (at < 0) continue;
        list.splice(at, 1);
        this.waitingCount--;
        if (!list.length) members.delete(memberId);
        if (!members.size) this.waiting.delete(companyId);
        return true;
      }
    }
    return false;
  }

  /** Every waiting job, emptying the queue. */
  drain(): J[] {
    const all: J[] = [];
    for (const members of this.waiting.values()) for (const list of members.values()) for (const entry of list) all.push(entry.job);
    this.waiting.clear();
    this.waitingCount = 0;
    return all;
  }
}

function runKey(owner: Owner): string {
  return `${owner.companyId}\u0000${owner.memberId}`;
}
