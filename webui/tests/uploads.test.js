import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { bindAgent, bindLocalFiles, bindLocalFolder } from '$lib/drive/bindLocal.js';
import { collectDropped, dragHasFiles, dropRootName } from '$lib/drive/dropCollect.js';
import { ensureFolderPath, folderSegments } from '$lib/drive/folderPath.js';
import { isReloadKey, runDrop } from '$lib/drive/uploadDrop.js';
import { createUploadQueue, panelTitle, rowId, rowStatus, runPool } from '$lib/drive/uploadQueue.js';
import { pendingCount, syncToastText } from '$lib/drive/syncStatus.js';
import { onNotice } from '$lib/notices/notices.js';

const tick = () => new Promise((done) => setTimeout(done, 0));
const file = (name) => new File(['x'], name);

/** Fake file-system entries; directories hand out their children in batches of `batch`. */
function fileEntry(name) {
  return { name, isFile: true, isDirectory: false, file: (done) => done(file(name)) };
}
function dirEntry(name, children, batch = 2) {
  return {
    name,
    isFile: false,
    isDirectory: true,
    createReader() {
      let at = 0;
      return {
        readEntries(done) {
          const slice = children.slice(at, at + batch);
          at += batch;
          setTimeout(() => done(slice), 0);
        }
      };
    }
  };
}

function noticeLog() {
  const seen = [];
  const stop = onNotice((notice) => seen.push([notice.code, notice.message]));
  return { seen, stop };
}

afterEach(() => vi.useRealTimers());

describe('collecting a drop', () => {
  it('takes every entry during the event and walks folders depth first, batch after batch', async () => {
    const calls = [];
    const item = (entry) => ({ kind: 'file', webkitGetAsEntry: () => (calls.push(entry.name), entry) });
    const tree = dirEntry('Laporan', [dirEntry('2024', [fileEntry('a.xlsx'), fileEntry('b.xlsx'), fileEntry('c.pdf')]), fileEntry('ringkas.docx'), fileEntry('z.txt')]);
    const pending = collectDropped({ items: [item(tree), item(fileEntry('lepas.png'))], files: [] });
    // Both entries were taken before anything was awaited.
    expect(calls).toEqual(['Laporan', 'lepas.png']);
    const items = await pending;
    expect(items.map((i) => i.rel)).toEqual(['Laporan/2024/a.xlsx', 'Laporan/2024/b.xlsx', 'Laporan/2024/c.pdf', 'Laporan/ringkas.docx', 'Laporan/z.txt', 'lepas.png']);
    expect(items[0].file.name).toBe('a.xlsx');
  });

  it('falls back to the files with their relative paths or names', async () => {
    const nested = file('a.txt');
    Object.defineProperty(nested, 'webkitRelativePath', { value: ' Arsip/a.txt ' });
    const items = await collectDropped({ items: [{ kind: 'file', webkitGetAsEntry: () => null }], files: [nested, file('b.txt')] });
    expect(items.map((i) => i.rel)).toEqual(['Arsip/a.txt', 'b.txt']);
  });

  it.each([
    [['Files', 'text/uri-list'], true],
    [['text/plain'], false],
    [[], false]
  ])('types %j carry files: %s', (types, expected) => {
    expect(dragHasFiles(/** @type {any} */ ({ types }))).toBe(expected);
  });

  it.each([
    [['Laporan/2024/a.xlsx'], 'Laporan'],
    [['/x', 'Arsip\\b.txt'], 'Arsip'],
    [['', ''], 'folder']
  ])('root name of %j is %s', (rels, expected) => {
    expect(dropRootName(rels.map((rel) => ({ file: file('f'), rel })))).toBe(expected);
  });
});

describe('ensureFolderPath', () => {
  it.each([
    ['Laporan/2024/a.xlsx', ['Laporan', '2024']],
    [' Laporan \\ 2024 \\a.xlsx', ['Laporan', '2024']],
    ['//a.txt', []],
    ['a.txt', []]
  ])('segments of %j', (rel, expected) => {
    expect(folderSegments(rel)).toEqual(expected);
  });

  /**
   * A server that allows same-named siblings and answers slowly, like the faults it guards
   * against; `refuseFirst` refuses the first creation 'after-making' (the folder is there all the
   * same) or 'outright' (nothing made), and allows the next ones.
   * @param {{refuseFirst?: 'after-making' | 'outright'}} [options]
   */
  function slowServer({ refuseFirst } = {}) {
    const folders = [{ id: 'root', parent: null, name: '' }];
    const api = {
      creates: [],
      async fetchFolder(id) {
        await tick();
        return { folders: folders.filter((f) => f.parent === id) };
      },
      async createFolder(parent, name) {
        api.creates.push(name);
        await tick();
        const first = api.creates.length === 1;
        if (first && refuseFirst === 'outright') throw new Error('ditolak');
        const made = { id: `f${folders.length}`, parent, name };
        folders.push(made);
        if (first && refuseFirst === 'after-making') throw new Error('nama folder sudah dipakai');
        return made;
      }
    };
    return { api, folders };
  }

  it('creates each folder of a drop once, however many files go into it at once', async () => {
    const { api, folders } = slowServer();
    const cache = new Map();
    const ids = await Promise.all(['Laporan/2024/a.xlsx', 'Laporan/2024/b.xlsx', 'Laporan/c.txt'].map((rel) => ensureFolderPath('root', rel, cache, api)));
    expect(api.creates).toEqual(['Laporan', '2024']);
    expect(ids[0]).toBe(ids[1]);
    expect(folders.map((f) => f.name)).toEqual(['', 'Laporan', '2024']);
  });

  it('takes the folder from the listing when its creation is refused, and fails when it is not there', async () => {
    const { api } = slowServer({ refuseFirst: 'after-making' });
    const id = await ensureFolderPath('root', 'Laporan/a.xlsx', new Map(), api);
    expect(id).toBe('f1');
    const broken = { fetchFolder: async () => ({ folders: [] }), createFolder: async () => Promise.reject(new Error('x')) };
    await expect(ensureFolderPath('root', 'Baru/a.txt', new Map(), broken)).rejects.toThrow('gagal buat folder Baru');
  });

  it('forgets a refused creation: files waiting on it and later files create the folder anew', async () => {
    const { api } = slowServer({ refuseFirst: 'outright' });
    const cache = new Map();
    const rels = ['Laporan/a.txt', 'Laporan/b.txt', 'Laporan/c.txt'];
    const results = await Promise.allSettled(rels.map((rel) => ensureFolderPath('root', rel, cache, api)));
    expect(results.map((r) => r.status)).toEqual(['rejected', 'fulfilled', 'fulfilled']);
    expect(results[0].reason.message).toBe('gagal buat folder Laporan');
    expect(results.slice(1).map((r) => r.value)).toEqual(['f1', 'f1']);
    expect(await ensureFolderPath('root', 'Laporan/d.txt', cache, api)).toBe('f1');
    expect(api.creates).toEqual(['Laporan', 'Laporan']);
    expect(cache.get('root/Laporan')).toBe('f1');
  });

  it('lets a later file of the folder try again after a refusal, one file after the other', async () => {
    const { api } = slowServer({ refuseFirst: 'outright' });
    const cache = new Map();
    await expect(ensureFolderPath('root', 'Laporan/2024/a.txt', cache, api)).rejects.toThrow('gagal buat folder Laporan');
    expect(cache.size).toBe(0);
    expect(await ensureFolderPath('root', 'Laporan/2024/b.txt', cache, api)).toBe('f2');
    expect(api.creates).toEqual(['Laporan', 'Laporan', '2024']);
  });

  it('reuses a same-named folder that exists', async () => {
    const api = { fetchFolder: async () => ({ folders: [{ id: 'ada', name: 'Laporan' }] }), createFolder: vi.fn() };
    expect(await ensureFolderPath('root', 'Laporan/a.xlsx', new Map(), api)).toBe('ada');
    expect(api.createFolder).not.toHaveBeenCalled();
  });
});

describe('upload queue', () => {
  it('flags unfinished rows while offline and names the panel', () => {
    const queue = createUploadQueue();
    const a = queue.add('a.txt');
    const b = queue.add('b.txt');
    queue.setPct(a, 100);
    queue.setPct(b, 40);
    expect(panelTitle(get(queue.rows), true)).toBe('2 proses');
    queue.setOnline(false);
    const rows = get(queue.rows);
    expect(rows.map((r) => r.waitNet)).toEqual([false, true]);
    expect(panelTitle(rows, false)).toBe('Menunggu jaringan');
    expect(rowStatus(rows[1], false)).toBe('Menunggu jaringan');
    queue.setOnline(true);
    expect(get(queue.rows).map((r) => rowStatus(r, true))).toEqual(['100%', '40%']);
  });

  it('keeps a finished row 700 ms', () => {
    vi.useFakeTimers();
    const queue = createUploadQueue();
    const id = queue.add('a.txt');
    queue.finish(id);
    vi.advanceTimersByTime(699);
    expect(get(queue.rows)[0].pct).toBe(100);
    vi.advanceTimersByTime(1);
    expect(get(queue.rows)).toEqual([]);
  });

  it('row ids are the time and up to six base-36 characters', () => {
    expect(rowId(1700000000000, () => 0.123456789)).toMatch(/^1700000000000-[0-9a-z]{1,6}$/);
  });

  it('runs a pool of at most the given size, in order, past failures', async () => {
    let running = 0;
    let most = 0;
    const order = [];
    const tasks = Array.from({ length: 7 }, (_, i) => async () => {
      running += 1;
      most = Math.max(most, running);
      order.push(i);
      await tick();
      running -= 1;
      if (i === 2) throw new Error('gagal');
    });
    await runPool(tasks, 3);
    expect(most).toBe(3);
    expect(order).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });
});

describe('runDrop', () => {
  function rig({ bindFails = false, uploadFails = [] } = {}) {
    const binds = [];
    const uploads = [];
    let reading = 0;
    let mostReading = 0;
    const deps = {
      queue: createUploadQueue({ linger: 0 }),
      folderApi: { fetchFolder: async () => ({ folders: [] }), createFolder: async (parent, name) => ({ id: `${parent}/${name}` }) },
      reload: vi.fn(),
      registerBind: async (kind, path) => {
        binds.push([kind, path]);
        if (bindFails) throw new Error('HTTP 500');
      },
      upload: async (f, target, rel, progress) => {
        reading += 1;
        mostReading = Math.max(mostReading, reading);
        progress(1);
        await tick();
        progress(5);
        reading -= 1;
        if (uploadFails.includes(f.name)) throw new Error('unggah gagal');
        uploads.push([f.name, target, rel]);
      }
    };
    return { deps, binds, uploads, most: () => mostReading };
  }
  const loose = (...names) => names.map((name) => ({ file: file(name), rel: name }));

  it('binds the first three of four loose files, then uploads all four, three at a time, and reloads', async () => {
    const { deps, binds, uploads, most } = rig();
    const rowsSeen = [];
    deps.queue.rows.subscribe((rows) => rowsSeen.push(rows.length));
    expect(await runDrop({ items: loose('a', 'b', 'c', 'd'), folderId: 'root' }, deps)).toBe('done');
    expect(binds).toEqual([['file', 'a'], ['file', 'b'], ['file', 'c']]);
    expect(uploads.map(([name, target]) => [name, target])).toEqual([['a', 'root'], ['b', 'root'], ['c', 'root'], ['d', 'root']]);
    expect(most()).toBe(3);
    expect(Math.max(...rowsSeen)).toBe(4);
    expect(deps.reload).toHaveBeenCalledTimes(1);
  });

  it('binds a dropped folder by its name and recreates its sub-folders', async () => {
    const { deps, binds, uploads } = rig();
    await runDrop({ items: [{ file: file('a.xlsx'), rel: 'Laporan/2024/a.xlsx' }, { file: file('b.txt'), rel: 'Laporan/b.txt' }], folderId: 'root' }, deps);
    expect(binds).toEqual([['folder', 'Laporan']]);
    expect(uploads.sort()).toEqual([
      ['a.xlsx', 'root/Laporan/2024', 'Laporan/2024/a.xlsx'],
      ['b.txt', 'root/Laporan', 'Laporan/b.txt']
    ]);
  });

  it('uploads nothing when a bind registration fails', async () => {
    const log = noticeLog();
    const { deps, uploads } = rig({ bindFails: true });
    expect(await runDrop({ items: loose('a', 'b'), folderId: 'root' }, deps)).toBe('bind-failed');
    log.stop();
    expect(uploads).toEqual([]);
    expect(get(deps.queue.rows)).toEqual([]);
    expect(log.seen).toEqual([['E-ADM-012', 'Gagal unggah']]);
  });

  it('reports the first failure once, lets the others finish and does not reload', async () => {
    const log = noticeLog();
    const { deps, uploads } = rig({ uploadFails: ['a', 'b'] });
    expect(await runDrop({ items: loose('a', 'b', 'c', 'd'), folderId: 'root' }, deps)).toBe('failed');
    log.stop();
    expect(uploads.map(([name]) => name)).toEqual(['c', 'd']);
    expect(log.seen).toEqual([['E-ADM-012', 'Gagal unggah']]);
    expect(deps.reload).not.toHaveBeenCalled();
  });
});

describe('reload keys and sync state', () => {
  it.each([
    [{ key: 'F5' }, true],
    [{ key: 'r', ctrlKey: true }, true],
    [{ key: 'R', metaKey: true }, true],
    [{ key: 'r' }, false],
    [{ key: 'F4' }, false]
  ])('%j reloads: %s', (init, expected) => {
    expect(isReloadKey(new KeyboardEvent('keydown', init))).toBe(expected);
  });

  it('counts pending files and words the toast', () => {
    const files = [{ status: 'pending' }, { status: 'pending' }, { status: 'extracting' }, { status: 'ready' }, {}];
    expect(pendingCount(files)).toBe(2);
    expect(syncToastText(2, true)).toBe('Sinkron 2 berkas');
    expect(syncToastText(2, false)).toBe('Menunggu jaringan');
    expect(syncToastText(0, true)).toBeNull();
  });
});

describe('binding local folders and files', () => {
  function agent({ health = { ok: true }, pick = { ok: true, path: '/home/u/Laporan' } } = {}) {
    const calls = [];
    vi.spyOn(bindAgent, 'agentHealth').mockImplementation(async (ms) => (calls.push(['health', ms]), health));
    vi.spyOn(bindAgent, 'sendSessionToAgent').mockImplementation(async (pair) => (calls.push(['session', pair]), true));
    vi.spyOn(bindAgent, 'pickLocalFolder').mockImplementation(async () => (calls.push(['folder']), pick));
    vi.spyOn(bindAgent, 'pickLocalFiles').mockImplementation(async () => (calls.push(['files']), pick));
    return calls;
  }

  it('hands the session over, picks, tells and reloads once', async () => {
    sessionStorage.setItem('ld_access', 'acc');
    const calls = agent();
    const reload = vi.fn();
    const log = noticeLog();
    expect(await bindLocalFolder(reload)).toBe(true);
    log.stop();
    sessionStorage.clear();
    expect(calls).toEqual([['health', 800], ['session', { access_token: 'acc' }], ['folder']]);
    expect(log.seen).toEqual([['OK', 'Folder lokal terikat. Perubahan disinkron realtime.']]);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['absent agent (files)', { health: null }, bindLocalFiles, [['E-ADM-013', 'Buka aplikasi desktop Lantara Data untuk ikat berkas lokal (sinkron realtime).']]],
    ['agent not ok (folder)', { health: { ok: false } }, bindLocalFolder, [['E-ADM-013', 'Buka aplikasi desktop Lantara Data untuk ikat folder lokal (sinkron realtime).']]],
    ['cancelled pick', { pick: { ok: false, error: 'dibatalkan' } }, bindLocalFolder, []],
    ['picker error', { pick: { ok: false, error: 'Agen desktop tidak aktif' } }, bindLocalFiles, [['E-ADM-013', 'Agen desktop tidak aktif']]]
  ])('%s', async (_, setup, bind, notices) => {
    const calls = agent(setup);
    const reload = vi.fn();
    const log = noticeLog();
    expect(await bind(reload)).toBe(false);
    log.stop();
    expect(log.seen).toEqual(notices);
    expect(reload).not.toHaveBeenCalled();
    if (!setup.pick) expect(calls.map(([name]) => name)).toEqual(['health']);
  });
});
