// Recreating a dropped folder's sub-folders inside the drive. Several uploads of one drop share a
// cache of the creations in flight, so each folder is created once, however many files go into it.

/**
 * @typedef {{fetchFolder: (id: string) => Promise<{folders: Array<{id: string, name: string}>}>,
 *   createFolder: (parentId: string, name: string) => Promise<{id: string}>}} FolderApi
 * @typedef {Map<string, Promise<string>>} PathCache
 */

/** @param {string} rel @returns {string[]} the folder segments, without the file's own name */
export function folderSegments(rel) {
  const segments = String(rel ?? '')
    .replace(/\\/g, '/')
    .split('/')
    .map((segment) => segment.trim())
    .filter((segment) => segment !== '');
  return segments.slice(0, -1);
}

async function findSub(api, parent, name) {
  const listing = await api.fetchFolder(parent);
  return listing.folders.find((folder) => folder.name === name)?.id ?? null;
}

/** @param {FolderApi} api */
async function ensureSegment(api, parent, name) {
  const existing = await findSub(api, parent, name);
  if (existing) return existing;
  try {
    const created = await api.createFolder(parent, name);
    if (created?.id) return created.id;
  } catch {
    // Made meanwhile by someone else (a 409, for instance): the listing tells.
  }
  const made = await findSub(api, parent, name).catch(() => null);
  if (made) return made;
  throw new Error(`gagal buat folder ${name}`);
}

/**
 * @param {string} rootId @param {string} rel @param {PathCache} cache @param {FolderApi} api
 * @returns {Promise<string>} the id of the deepest folder of rel
 */
export async function ensureFolderPath(rootId, rel, cache, api) {
  let parent = rootId;
  for (const segment of folderSegments(rel)) {
    const key = `${parent}/${segment}`;
    let pending = cache.get(key);
    if (!pending) {
      pending = ensureSegment(api, parent, segment);
      cache.set(key, pending);
    }
    parent = await pending;
  }
  return parent;
}
