// A drop's way into the drive: register the bind first, then upload every file through a small
// pool (each file is read and hashed only when its turn comes, so a big folder does not fill the
// web view's memory), recreate sub-folders once per drop, and reload the folder when all went well.
import { apiRequest, uploadFile } from '../api/client.js';
import { notifyError } from '../notices/notices.js';
import { dropRootName } from './dropCollect.js';
import { ensureFolderPath } from './folderPath.js';
import { runPool } from './uploadQueue.js';

export const UPLOAD_POOL_SIZE = 3;
export const FILE_BINDS_PER_DROP = 3;

/** @param {'folder' | 'file'} kind @param {string} localPath */
export function registerBind(kind, localPath) {
  return apiRequest('/api/v1/sync/binds', { method: 'POST', body: JSON.stringify({ kind, local_path: String(localPath ?? '').trim() }) });
}

/**
 * @typedef {import('./dropCollect.js').DroppedItem | import('./dropCollect.js').LazyDroppedItem} DroppedItem
 * @typedef {{
 *   queue: ReturnType<typeof import('./uploadQueue.js').createUploadQueue>,
 *   folderApi: import('./folderPath.js').FolderApi,
 *   reload: () => any,
 *   registerBind?: typeof registerBind,
 *   upload?: typeof uploadFile,
 *   notify?: typeof notifyError,
 *   poolSize?: number
 * }} DropDeps
 */

/**
 * @param {{items: DroppedItem[], folderId: string}} drop @param {DropDeps} deps
 * @returns {Promise<'empty' | 'bind-failed' | 'failed' | 'done'>}
 */
export async function runDrop(drop, deps) {
  const { queue, folderApi, reload, registerBind: bind = registerBind, upload = uploadFile, notify = notifyError, poolSize = UPLOAD_POOL_SIZE } = deps;
  const items = drop?.items ?? [];
  if (items.length === 0) return 'empty';
  const hasFolders = items.some((item) => String(item.rel ?? '').includes('/'));
  try {
    if (hasFolders) await bind('folder', dropRootName(items));
    else await Promise.all(items.slice(0, FILE_BINDS_PER_DROP).map((item) => bind('file', item.rel)));
  } catch {
    notify('E-ADM-012');
    return 'bind-failed';
  }
  /** @type {import('./folderPath.js').PathCache} */
  const cache = new Map();
  let failed = false;
  // Every file is listed at once; the work waits for its turn in the pool.
  const rows = items.map((item) => queue.add(item.rel || ('file' in item ? item.file.name : '')));
  const tasks = items.map((item, i) => async () => {
    const id = rows[i];
    try {
      let target = drop.folderId;
      if (hasFolders && target && item.rel.includes('/')) target = await ensureFolderPath(target, item.rel, cache, folderApi);
      const file = 'load' in item ? await item.load() : item.file;
      await upload(file, target, item.rel, (pct) => queue.setPct(id, pct));
      queue.finish(id);
    } catch (error) {
      queue.remove(id);
      if (!failed) notify('E-ADM-012');
      failed = true;
      throw error;
    }
  });
  await runPool(tasks, poolSize);
  if (failed) return 'failed';
  await reload();
  return 'done';
}

/** F5, Ctrl+R and Meta+R: the keys that reload the page. @param {KeyboardEvent} event */
export function isReloadKey(event) {
  if (event.key === 'F5') return true;
  return (event.ctrlKey || event.metaKey) && (event.key === 'r' || event.key === 'R');
}
