// The upload rows shown in the corner and the network state they show. The queue lives with the
// main page, so it survives view switches.
import { get, writable } from 'svelte/store';

/** @typedef {{id: string, name: string, pct: number, waitNet?: boolean}} UploadRow */

export const ROW_LINGER_MS = 700;

export function rowId(now = Date.now(), random = Math.random) {
  return `${now}-${random().toString(36).slice(2, 8)}`;
}

/** @param {{online?: boolean, linger?: number}} [options] */
export function createUploadQueue({ online = true, linger = ROW_LINGER_MS } = {}) {
  /** @type {import('svelte/store').Writable<UploadRow[]>} */
  const rows = writable([]);
  const onlineState = writable(online);
  const update = (id, change) => rows.update((list) => list.map((row) => (row.id === id ? { ...row, ...change } : row)));

  return {
    rows,
    online: onlineState,
    /** @param {string} name @returns {string} the new row's id */
    add(name) {
      const id = rowId();
      rows.update((list) => [...list, { id, name, pct: 0, ...(get(onlineState) ? {} : { waitNet: true }) }]);
      return id;
    },
    setPct(id, pct) {
      update(id, { pct });
    },
    /** 100 %, and gone a moment later. */
    finish(id) {
      update(id, { pct: 100 });
      setTimeout(() => this.remove(id), linger);
    },
    remove(id) {
      rows.update((list) => list.filter((row) => row.id !== id));
    },
    clear() {
      rows.set([]);
    },
    setOnline(value) {
      onlineState.set(value);
      rows.update((list) => list.map((row) => ({ ...row, waitNet: !value && row.pct < 100 })));
    },
    get size() {
      return get(rows).length;
    }
  };
}

/** The panel's title. @param {UploadRow[]} rows @param {boolean} online */
export function panelTitle(rows, online) {
  return !online || rows.some((row) => row.waitNet) ? 'Menunggu jaringan' : `${rows.length} proses`;
}

/** A row's status text. @param {UploadRow} row @param {boolean} online */
export function rowStatus(row, online) {
  return !online || row.waitNet ? 'Menunggu jaringan' : `${row.pct}%`;
}

/**
 * Runs the tasks with at most `size` at a time, in order; resolves when all have settled.
 * @param {Array<() => Promise<any>>} tasks @param {number} size
 */
export async function runPool(tasks, size) {
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) {
      const task = tasks[next];
      next += 1;
      try {
        await task();
      } catch {
        // each task reports its own failure
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(size, tasks.length)) }, worker));
}
