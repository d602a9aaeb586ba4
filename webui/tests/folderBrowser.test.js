import { afterEach, describe, expect, it } from 'vitest';
import { ApiRequestError } from '$lib/api/client.js';
import { createFolderBrowser } from '$lib/drive/folderBrowser.svelte.js';
import { onNotice } from '$lib/notices/notices.js';

const ROOTS = [{ id: 'r1', name: 'Dinas Tevalo' }];
const listingOf = (id) => ({ folder: { id, name: `Folder ${id}` }, folders: [{ id: `${id}-sub`, name: 'Sub' }], files: [{ file_id: `${id}-f`, logical_name: 'a.pdf' }], path: [{ id, name: `Folder ${id}` }] });

/** A portal whose answers the test hands out one by one, in any order. */
function heldPortal() {
  /** @type {Map<string, {resolve: (v: any) => void, reject: (e: any) => void}>} */
  const pending = new Map();
  const ask = (key) => new Promise((resolve, reject) => pending.set(key, { resolve, reject }));
  return {
    api: { fetchRoots: () => ask('roots'), fetchFolderContents: (id) => ask(id) },
    answer: async (key, value) => {
      pending.get(key).resolve(value);
      await Promise.resolve();
      await Promise.resolve();
    },
    refuse: async (key, error) => {
      pending.get(key).reject(error);
      await new Promise((done) => setTimeout(done, 0));
    }
  };
}

let stopListening = () => {};
afterEach(() => stopListening());

function noticesSeen() {
  const seen = [];
  stopListening = onNotice((notice) => seen.push(`[${notice.code}] ${notice.message}`));
  return seen;
}

const options = { code: 'E-ADM-001', rootsFailed: 'Gagal memuat Drive', folderFailed: 'Gagal membuka folder' };

describe('folder browser of the pickers', () => {
  it('shows the step the user took last, whatever order the answers arrive in', async () => {
    const portal = heldPortal();
    const browser = createFolderBrowser({ ...options, api: portal.api });
    const roots = browser.loadRoots();
    await portal.answer('roots', ROOTS);
    await roots;
    const slow = browser.openFolder({ id: 'a' });
    const fast = browser.openFolder({ id: 'b' });
    await portal.answer('b', listingOf('b'));
    await fast;
    await portal.answer('a', listingOf('a'));
    await slow;
    expect(browser.view.current.id).toBe('b');
    expect(browser.view.files.map((f) => f.file_id)).toEqual(['b-f']);
    // Home while a folder is still on its way: the late answer does not take the picker back.
    const late = browser.openFolder({ id: 'c' });
    browser.home();
    await portal.answer('c', listingOf('c'));
    await late;
    expect(browser.view).toMatchObject({ current: null, path: [], files: [], loading: false });
    expect(browser.view.folders).toEqual(ROOTS);
  });

  it('reads a partial answer, leaves rows without id inert and keys every row apart', async () => {
    const portal = heldPortal();
    const browser = createFolderBrowser({ ...options, api: portal.api });
    const opened = browser.openFolder({ id: 'a', name: 'Arsip' });
    await portal.answer('a', { folder: null, folders: [], files: [{ file_id: '', logical_name: 'x' }, { file_id: '', logical_name: 'y' }], path: [] });
    await opened;
    expect(browser.view.current).toEqual({ id: 'a', name: 'Arsip' });
    expect(new Set(browser.keys.files).size).toBe(2);
    await browser.openFolder({ id: '' });
    expect(browser.view.current.id).toBe('a');
  });

  it.each([
    ['a refusal without a message', new ApiRequestError('HTTP 500', 500), '[E-ADM-001] Gagal membuka folder'],
    ['the server\'s own message', new ApiRequestError('Folder tidak ditemukan', 404), '[E-ADM-001] Folder tidak ditemukan']
  ])('names a failed folder by %s', async (_, error, expected) => {
    const seen = noticesSeen();
    const portal = heldPortal();
    const browser = createFolderBrowser({ ...options, api: portal.api });
    const opened = browser.openFolder({ id: 'a' });
    await portal.refuse('a', error);
    await opened;
    expect(seen).toEqual([expected]);
    expect(browser.view.loading).toBe(false);
  });

  it('closes the picker when the roots cannot be read, with the picker\'s own text', async () => {
    const seen = noticesSeen();
    const portal = heldPortal();
    let closed = 0;
    const browser = createFolderBrowser({ ...options, api: portal.api, onRootsFailed: () => (closed += 1) });
    const roots = browser.loadRoots();
    await portal.refuse('roots', new ApiRequestError('HTTP 502', 502));
    await roots;
    expect(seen).toEqual(['[E-ADM-001] Gagal memuat Drive']);
    expect(closed).toBe(1);
  });
});
