// The portal's folder and file endpoints as the drive (and the pages that pick from the drive)
// call them. Every id goes into the path encoded: ids can come from the address bar, and an id such
// as "../../x" must not retarget a request that carries the user's token.
import { apiRequest } from '../api/client.js';

/**
 * @typedef {{id: string, name: string, parent_id: string | null, owner_user_id?: string,
 *   opd_nama?: string, owner_username?: string, size_bytes?: number, used_bytes?: number,
 *   created_at?: string, updated_at?: string}} DriveFolder
 * @typedef {{file_id: string, logical_name: string, size_bytes?: number, content_sha256?: string,
 *   status?: string, created_at?: string, updated_at?: string}} DriveFile
 * @typedef {{folder: DriveFolder, folders: DriveFolder[], files: DriveFile[],
 *   path: Array<Partial<DriveFolder> & {id: string, name: string}>}} FolderListing
 */

/** @param {string} id */
export function folderPath(id) {
  return `/api/v1/folders/${encodeURIComponent(String(id))}`;
}

/** @param {string} id */
export function filePath(id) {
  return `/api/v1/sync/files/${encodeURIComponent(String(id))}`;
}

const list = (value) => (Array.isArray(value) ? value : []);

/** GET roots: every OPD's root for an administrator, the own root (or nothing) for an OPD user. */
export async function fetchRoots() {
  const answer = await apiRequest('/api/v1/folders/roots');
  return /** @type {DriveFolder[]} */ (list(answer?.items));
}

/** Creates the OPD user's root when it is missing; the answer is the root (or nothing). */
export async function ensureRoot() {
  return /** @type {DriveFolder | null} */ (
    await apiRequest('/api/v1/folders/ensure-root', { method: 'POST', body: '{}' })
  );
}

/**
 * One folder with its sub-folders, files and the path from its root; missing lists read as empty.
 * @param {string} id
 * @returns {Promise<FolderListing>}
 */
export async function fetchFolder(id) {
  const answer = await apiRequest(folderPath(id));
  if (!answer || typeof answer !== 'object' || !answer.folder) throw new Error('jawaban folder tidak lengkap');
  return { folder: answer.folder, folders: list(answer.folders), files: list(answer.files), path: list(answer.path) };
}

/**
 * A folder's listing as the pickers read it: `folders`, `files` and `path` each absent → empty,
 * entries that are not records left out, and the folder record itself null when the answer has
 * none (a picker browses by the ids it already holds, so it needs no more).
 * @param {string} id
 * @returns {Promise<{folder: DriveFolder | null, folders: DriveFolder[], files: DriveFile[], path: FolderListing['path']}>}
 */
export async function fetchFolderContents(id) {
  const answer = await apiRequest(folderPath(id));
  const body = answer && typeof answer === 'object' ? answer : {};
  const records = (value) => list(value).filter((entry) => entry !== null && typeof entry === 'object');
  const folder = body.folder && typeof body.folder === 'object' ? body.folder : null;
  return { folder, folders: records(body.folders), files: records(body.files), path: records(body.path) };
}

/** @param {string} parentId @param {string} name @returns {Promise<DriveFolder>} */
export function createFolder(parentId, name) {
  return apiRequest('/api/v1/folders', { method: 'POST', body: JSON.stringify({ parent_id: parentId, name }) });
}

/** @param {string} id @param {string} name */
export function renameFolder(id, name) {
  return apiRequest(folderPath(id), { method: 'PATCH', body: JSON.stringify({ name }) });
}

/** @param {string} id */
export function deleteFolder(id) {
  return apiRequest(folderPath(id), { method: 'DELETE' });
}

/** @param {string} id @param {string} logicalName */
export function renameFile(id, logicalName) {
  return apiRequest(filePath(id), { method: 'PATCH', body: JSON.stringify({ logical_name: logicalName }) });
}

/** @param {string} id */
export function deleteFile(id) {
  return apiRequest(filePath(id), { method: 'DELETE' });
}

/** The endpoint functions as one object, so that the drive's state can be given others in tests. */
export const driveApi = Object.freeze({
  fetchRoots,
  ensureRoot,
  fetchFolder,
  createFolder,
  renameFolder,
  deleteFolder,
  renameFile,
  deleteFile
});
