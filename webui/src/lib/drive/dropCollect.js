// What a drop onto the drive holds: every file with its path inside the drop. Folders are walked
// through the file-system entries, which exist only while the drop event runs, so every entry is
// taken before the first await.

/** @typedef {{file: File, rel: string}} DroppedItem */
/** A dropped file that is read only when its upload's turn comes. @typedef {{rel: string, load: () => Promise<File>}} LazyDroppedItem */

/** True when a drag carries files (not text or a link). @param {DataTransfer | null | undefined} data */
export function dragHasFiles(data) {
  return Array.from(data?.types ?? []).includes('Files');
}

/** A directory's children: the reader hands out a batch per call (about 100), until an empty one. */
async function readAllEntries(directory) {
  const reader = directory.createReader();
  const all = [];
  for (;;) {
    const batch = await new Promise((done, fail) => reader.readEntries(done, fail));
    if (!batch || batch.length === 0) return all;
    all.push(...batch);
  }
}

/** @param {any} entry @param {string} parent @param {DroppedItem[]} out */
async function walkEntry(entry, parent, out) {
  if (!entry) return;
  const rel = parent ? `${parent}/${entry.name}` : entry.name;
  if (entry.isFile) {
    const file = await new Promise((done, fail) => entry.file(done, fail));
    out.push({ file, rel });
  } else if (entry.isDirectory) {
    // One child after the other, depth first: the order of the queue follows the folder.
    for (const child of await readAllEntries(entry)) await walkEntry(child, rel, out);
  }
}

/**
 * @param {{items?: DataTransferItemList | any[] | null, files?: FileList | File[] | null} | null | undefined} data
 * @returns {Promise<DroppedItem[]>}
 */
export function collectDropped(data) {
  const items = Array.from(data?.items ?? []);
  // Synchronously, inside the drop event: afterwards the list is emptied by the browser.
  const entries = items.filter((item) => item.kind === 'file').map((item) => item.webkitGetAsEntry?.() ?? null);
  const files = Array.from(data?.files ?? []);
  if (entries.length > 0 && entries.every((entry) => entry !== null)) {
    return (async () => {
      /** @type {DroppedItem[]} */
      const out = [];
      for (const entry of entries) await walkEntry(entry, '', out);
      return out;
    })();
  }
  return Promise.resolve(files.map((file) => ({ file, rel: String(file.webkitRelativePath ?? '').trim() || file.name })));
}

/** The dropped folder's name: the first segment of the first item that has one. @param {Array<{rel: string}>} items */
export function dropRootName(items) {
  for (const item of items) {
    const first = String(item.rel ?? '').split(/[/\\]/)[0];
    if (first) return first;
  }
  return 'folder';
}
