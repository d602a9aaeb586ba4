// Keys for keyed lists fed by the server. The server may send empty or repeated ids (an OPD
// without id, two files without file_id); a keyed list with two equal keys stops rendering, so
// every row gets a key of its own while rows with a sound id keep that id as their key.

/**
 * @template T
 * @param {T[] | null | undefined} items
 * @param {(item: T) => unknown} idOf the item's own id
 * @returns {string[]} one distinct key per item, in order
 */
export function uniqueKeys(items, idOf) {
  const used = new Set();
  return (Array.isArray(items) ? items : []).map((item, index) => {
    const id = item === null || item === undefined ? undefined : idOf(item);
    const base = (typeof id === 'string' && id !== '') || typeof id === 'number' ? String(id) : `#${index}`;
    let key = base;
    for (let n = 1; used.has(key); n += 1) key = `${base}~${n}`;
    used.add(key);
    return key;
  });
}
