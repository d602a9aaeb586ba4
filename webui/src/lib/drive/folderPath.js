// Recreating a dropped folder's sub-folders inside the drive. Several uploads of one drop share a
// cache, so each folder is created once, however many files go into it. Only made folders stay in
// it: a creation that failed is forgotten, so that the next file of that folder tries again
// instead of failing with it.

/**
 * @typedef {{fetchFolder: (id: string) => Promise<{folders: Array<{id: string, name: string}>}>,
 *   createFolder: (parentId: string, name: string) => Promise<{id: string}>}} FolderApi
 * @typedef {Map<string, string | Promise<string>>} PathCache  key "<parent id>/<segment>" → the
 *   folder's id, or the creation in flight that other files of the drop wait for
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

/** @param {PathCache} cache @param {string} key @param {FolderApi} api */
function attempt(cache, key, api, parent, name) {
  const pending = ensureSegment(api, parent, name).then(
    (id) => {
      cache.set(key, id);
      return id;
    },
    (error) => {
      if (cache.get(key) === pending) cache.delete(key);
      throw error;
    }
  );
  cache.set(key, pending);
  return pending;
}

/**
 * One folder of the path: a known id, else the creation another file started, else one of this
 * file's own. A file whose wait ended in another file's failure makes its own attempt; only the
 * failure of that one is this file's.
 * @param {PathCache} cache @param {string} key @param {FolderApi} api
 */
async function segmentId(cache, key, api, parent, name) {
  const joined = new Set();
  for (;;) {
    const known = cache.get(key);
    if (typeof known === 'string') return known;
    if (known === undefined) return attempt(cache, key, api, parent, name);
    if (joined.has(known)) return attempt(cache, key, api, parent, name);
    joined.add(known);
    try {
      return await known;
    } catch {
      // Another file's attempt; look again.
    }
  }
}

/**
 * @param {string} rootId @param {string} rel @param {PathCache} cache @param {FolderApi} api
 * @returns {Promise<string>} the id of the deepest folder of rel
 */
export async function ensureFolderPath(rootId, rel, cache, api) {
  let parent = rootId;
  for (const segment of folderSegments(rel)) {
    parent = await segmentId(cache, `${parent}/${segment}`, api, parent, segment);
  }
  return parent;
}
