// Files taken by the desktop's drop catcher. Its web view reads the dropped files themselves but
// cannot look inside a dropped folder: each one arrives as an empty, unreadable file of the
// folder's name, which must not become an upload (nor a bind) of its own.

/** @typedef {import('./dropCollect.js').DroppedItem} DroppedItem */

export const FOLDER_DROP_TEXT =
  'Folder tidak bisa diunggah dengan diseret ke aplikasi desktop. Gunakan "Pilih folder" untuk menyinkronkan folder.';

/** A dropped folder's stand-in: no bytes, no type, and reading it fails. @param {File} file */
export async function isFolderStandIn(file) {
  if (file.size !== 0 || file.type !== '') return false;
  try {
    await file.arrayBuffer();
    return false;
  } catch {
    return true;
  }
}

/**
 * The caught files as drop items, and the names of the folders among them.
 * @param {File[]} files
 * @returns {Promise<{items: DroppedItem[], folders: string[]}>}
 */
export async function sortCaught(files) {
  /** @type {DroppedItem[]} */
  const items = [];
  /** @type {string[]} */
  const folders = [];
  for (const file of files) {
    if (await isFolderStandIn(file)) folders.push(file.name);
    else items.push({ file, rel: file.name });
  }
  return { items, folders };
}
