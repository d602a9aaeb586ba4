// Files taken by the desktop's drop catcher. Its web view reads the dropped files themselves but
// cannot look inside a dropped folder: each one arrives as an empty, unreadable file of the
// folder's name. The program kept the drop's paths, so the page asks it for such a folder's files
// and reads each one when its upload's turn comes; a stand-in never becomes an upload of its own.
import { droppedFileContent, droppedFolderFiles } from '../agent/agent.js';

/**
 * @typedef {import('./dropCollect.js').DroppedItem} DroppedItem
 * @typedef {import('./dropCollect.js').LazyDroppedItem} LazyDroppedItem
 * @typedef {{
 *   listFolder?: (name: string) => Promise<Array<{id: number, rel: string}> | null>,
 *   readFile?: (id: number) => Promise<Blob>
 * }} CaughtDeps
 */

export const FOLDER_DROP_TEXT = 'Isi folder yang diseret tidak bisa dibaca. Gunakan "Pilih folder" untuk menyinkronkan folder.';

/**
 * A dropped folder's stand-in: no bytes, and reading it fails (an empty file reads fine). Its type
 * is not looked at: the web view types it by the folder's name ("Laporan.pdf").
 * @param {File} file
 */
export async function isFolderStandIn(file) {
  if (file.size !== 0) return false;
  try {
    await file.arrayBuffer();
    return false;
  } catch {
    return true;
  }
}

/** @param {string} rel */
const baseName = (rel) => rel.slice(rel.lastIndexOf('/') + 1);

/**
 * The caught files as drop items in the order they came, each folder replaced by its files, and
 * the names of the folders whose files could not be had.
 * @param {File[]} files @param {CaughtDeps} [deps]
 * @returns {Promise<{items: Array<DroppedItem | LazyDroppedItem>, folders: string[]}>}
 */
export async function sortCaught(files, { listFolder = droppedFolderFiles, readFile = droppedFileContent } = {}) {
  /** @type {Array<DroppedItem | LazyDroppedItem>} */
  const items = [];
  /** @type {string[]} */
  const folders = [];
  for (const file of files) {
    if (!(await isFolderStandIn(file))) {
      items.push({ file, rel: file.name });
      continue;
    }
    const listed = await listFolder(file.name);
    if (!listed) {
      folders.push(file.name);
      continue;
    }
    for (const entry of listed) {
      const rel = String(entry.rel);
      items.push({ rel, load: async () => new File([await readFile(entry.id)], baseName(rel)) });
    }
  }
  return { items, folders };
}
