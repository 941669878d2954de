// Runs the storage operations of each tree one after another, so that overlapping operations on one
// tree cannot undo each other: without it, a save whose read came before a delete writes the file
// back, and of two overlapping saves the one whose write lands last decides the file.
//
// Per tree there is at most one waiting save. A newer save replaces its lists and shares its
// outcome, so only the newest lists are written. A delete drops the waiting save: the save was made
// for a tree that is going away, and running it after the delete could only fail.

type Job = () => Promise<void>;

interface WaitingSave<Lists> {
  lists: Lists;
  dropped: boolean;
  done: Promise<void>;
  resolve: () => void;
  reject: (reason: unknown) => void;
}

interface Line<Lists> {
  jobs: Job[];
  busy: boolean;
  waitingSave: WaitingSave<Lists> | undefined;
}

export class TreeQueue<Lists> {
  private readonly lines = new Map<string, Line<Lists>>();
  private idleWaiters: (() => void)[] = [];

  /** Resolves once no operation of any tree is waiting or running. */
  settled(): Promise<void> {
    if (this.lines.size === 0) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  /** Runs `work` after every operation of `tree` asked for before it. */
  run<Result>(tree: string, work: () => Promise<Result>): Promise<Result> {
    return new Promise<Result>((resolve, reject) => {
      this.push(tree, () => work().then(resolve, reject));
    });
  }

  /** Like `run`, but first drops the tree's waiting save, which then resolves without writing. */
  runDroppingSave<Result>(tree: string, work: () => Promise<Result>): Promise<Result> {
    const waiting = this.lines.get(tree)?.waitingSave;
    if (waiting !== undefined) {
      waiting.dropped = true;
      waiting.resolve();
      this.line(tree).waitingSave = undefined;
    }
    return this.run(tree, work);
  }

  /** Writes `lists` through `write` in turn, merged with any save of `tree` that is still waiting. */
  save(tree: string, lists: Lists, write: (lists: Lists) => Promise<void>): Promise<void> {
    const line = this.line(tree);
    if (line.waitingSave !== undefined) {
      line.waitingSave.lists = lists;
      return line.waitingSave.done;
    }
    let resolve!: () => void;
    let reject!: (reason: unknown) => void;
    const done = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const waiting: WaitingSave<Lists> = { lists, dropped: false, done, resolve, reject };
    line.waitingSave = waiting;
    this.push(tree, async () => {
      if (line.waitingSave === waiting) line.waitingSave = undefined;
      if (waiting.dropped) return;
      await write(waiting.lists).then(waiting.resolve, waiting.reject);
    });
    return done;
  }

  private line(tree: string): Line<Lists> {
    let line = this.lines.get(tree);
    if (line === undefined) {
      line = { jobs: [], busy: false, waitingSave: undefined };
      this.lines.set(tree, line);
    }
    return line;
  }

  private push(tree: string, job: Job): void {
    const line = this.line(tree);
    line.jobs.push(job);
    if (!line.busy) void this.drain(tree, line);
  }

  private async drain(tree: string, line: Line<Lists>): Promise<void> {
    line.busy = true;
    for (let job = line.jobs.shift(); job !== undefined; job = line.jobs.shift()) {
      await job();
    }
    line.busy = false;
    this.lines.delete(tree);
    if (this.lines.size === 0) {
      const waiters = this.idleWaiters;
      this.idleWaiters = [];
      for (const resolve of waiters) resolve();
    }
  }
}
