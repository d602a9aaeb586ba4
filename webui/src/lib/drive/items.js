// The listing's entries in one shape for tiles, rows and cards: sub-folders (or roots) first,
// then files.
import { fileKindOf } from './fileKind.js';
import { folderLabel, folderSize } from './format.js';

/**
 * @typedef {{type: 'folder', id: string, name: string, size: number, isRoot: boolean,
 *   record: import('./driveApi.js').DriveFolder} | {type: 'file', id: string, name: string,
 *   size: number, kind: string, syncing: boolean, record: import('./driveApi.js').DriveFile}} DriveItem
 */

/** @returns {DriveItem} */
export function folderItem(folder, isRoot) {
  return {
    type: 'folder',
    id: folder.id,
    name: isRoot ? folderLabel(folder) : folder.name,
    size: folderSize(folder),
    isRoot,
    record: folder
  };
}

/** @returns {DriveItem} */
export function fileItem(file) {
  return {
    type: 'file',
    id: file.file_id,
    name: file.logical_name,
    size: Number(file.size_bytes) || 0,
    kind: fileKindOf(file.logical_name),
    syncing: file.status === 'pending' || file.status === 'extracting',
    record: file
  };
}

/**
 * @param {{folder: object | null, roots: object[], folders: object[], files: object[]}} listing
 * @returns {DriveItem[]}
 */
export function listingItems({ folder, roots, folders, files }) {
  if (!folder) return roots.map((root) => folderItem(root, true));
  return [...folders.map((sub) => folderItem(sub, !sub.parent_id)), ...files.map(fileItem)];
}
