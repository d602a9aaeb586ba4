// Drops in the desktop's web view: the catcher laid over the drive's section, and what it caught.
import { File as NodeFile } from 'node:buffer';
import { describe, expect, it } from 'vitest';
import { FOLDER_DROP_TEXT, sortCaught } from '$lib/drive/caughtDrop.js';
import { DriveTransfers } from '$lib/drive/driveTransfers.svelte.js';
import { onNotice } from '$lib/notices/notices.js';
import { DropZone } from '$lib/drive/dropZone.svelte.js';
import { runDrop } from '$lib/drive/uploadDrop.js';
import { createUploadQueue } from '$lib/drive/uploadQueue.js';

// Node's files read their bytes back (jsdom's cannot).
const file = (parts, name, options) => /** @type {File} */ (/** @type {unknown} */ (new NodeFile(parts, name, options)));

// The desktop's stand-in for a dropped folder: an empty, untyped file that cannot be read.
function folderStandIn(name, type = '') {
  const standIn = new NodeFile([], name, { type });
  Object.defineProperty(standIn, 'arrayBuffer', { value: () => Promise.reject(new DOMException('gone', 'NotFoundError')) });
  return /** @type {File} */ (/** @type {unknown} */ (standIn));
}

function desktopZone() {
  const caught = [];
  const transfers = /** @type {any} */ ({ desktop: true, handleDrop: async () => {}, handleCaught: async (files) => caught.push(files) });
  const zone = new DropZone(transfers);
  const section = document.createElement('section');
  section.append(document.createElement('div'));
  const input = document.createElement('input');
  document.body.append(section, input);
  zone.catcherInput = input;
  const event = (target, extra = {}) => ({
    target,
    currentTarget: target === input ? input : section,
    relatedTarget: null,
    dataTransfer: { types: ['text/uri-list'], dropEffect: 'none' },
    preventDefault() {},
    ...extra
  });
  return { zone, section, input, event, caught };
}

describe('the desktop drop catcher', () => {
  it('stays up while the drag moves from the section onto it, and goes with the catcher\'s own leaving', () => {
    const { zone, section, input, event } = desktopZone();
    zone.dragover(/** @type {any} */ (event(section.firstChild)));
    expect(zone.catcher).not.toBeNull();
    expect(zone.over).toBe(true);
    // The web view names no related target when the pointer passes onto the catcher.
    zone.dragleave(/** @type {any} */ (event(section.firstChild)), section);
    zone.dragover(/** @type {any} */ (event(input)));
    expect(zone.catcher).not.toBeNull();
    zone.catcherLeft();
    expect(zone.catcher).toBeNull();
    expect(zone.over).toBe(false);
  });

  it('a drop onto the catcher takes it away even when no files follow (text, a link)', () => {
    const { zone, section, input, event, caught } = desktopZone();
    zone.dragover(/** @type {any} */ (event(section)));
    zone.drop(/** @type {any} */ (event(input)));
    expect(zone.catcher).toBeNull();
    zone.caught(/** @type {any} */ ({ files: [], value: '' }));
    expect(caught).toEqual([]);
  });

  it('hands the caught files on and empties the input', () => {
    const { zone, event, section, caught } = desktopZone();
    zone.dragover(/** @type {any} */ (event(section)));
    const input = { files: [new File(['x'], 'a.txt')], value: 'C:\\fakepath\\a.txt' };
    zone.caught(/** @type {any} */ (input));
    expect(caught.map((files) => files.map((f) => f.name))).toEqual([['a.txt']]);
    expect(input.value).toBe('');
    expect(zone.catcher).toBeNull();
  });
});

describe('sorting what the catcher caught', () => {
  it('puts each folder\'s files in its place in the drop, reading none of them yet', async () => {
    const reads = [];
    const listings = { Laporan: [{ id: 0, rel: 'Laporan/2024/a.xlsx' }, { id: 1, rel: 'Laporan/b.txt' }], Arsip: [] };
    const { items, folders } = await sortCaught([folderStandIn('Laporan'), file(['x'], 'Surat.txt'), folderStandIn('Arsip')], {
      listFolder: async (name) => listings[name] ?? null,
      readFile: async (id) => {
        reads.push(id);
        return new Blob([`isi ${id}`]);
      }
    });
    expect(items.map((item) => item.rel)).toEqual(['Laporan/2024/a.xlsx', 'Laporan/b.txt', 'Surat.txt']);
    expect(folders).toEqual([]);
    expect(reads).toEqual([]);
    const first = items[0];
    if (!('load' in first)) throw new Error('a folder\'s file is read lazily');
    const loaded = await first.load();
    expect([loaded.name, loaded.size, reads]).toEqual(['a.xlsx', 'isi 0'.length, [0]]);
  });

  it('a folder\'s files are read only when their turn in the upload pool comes', async () => {
    const events = [];
    const lazy = (rel) => ({ rel, load: async () => (events.push(`read ${rel}`), new File(['x'], rel.split('/').pop() ?? rel)) });
    const result = await runDrop(
      { items: [lazy('Laporan/a.txt'), lazy('Laporan/b.txt')], folderId: 'root' },
      {
        queue: createUploadQueue({ online: true }),
        folderApi: { fetchFolder: async () => ({ folders: [{ id: 'lap', name: 'Laporan' }] }), createFolder: async () => ({ id: 'x' }) },
        reload: () => events.push('reload'),
        registerBind: async (kind, path) => events.push(`bind ${kind} ${path}`),
        upload: async (f, target, rel) => {
          events.push(`upload ${rel} ${f.name} into ${target}`);
        },
        notify: () => events.push('notice'),
        poolSize: 1
      }
    );
    expect(result).toBe('done');
    expect(events).toEqual([
      'bind folder Laporan',
      'read Laporan/a.txt',
      'upload Laporan/a.txt a.txt into lap',
      'read Laporan/b.txt',
      'upload Laporan/b.txt b.txt into lap',
      'reload'
    ]);
  });

  it.each([
    ['loose files only', [file(['satu'], 'a.txt'), file([], 'kosong.txt', { type: 'text/plain' })], ['a.txt', 'kosong.txt'], []],
    // An empty untyped file that reads fine is a file, not a folder.
    ['an empty file without a type', [file([], 'CATATAN')], ['CATATAN'], []],
    ['a folder beside a file', [file(['x'], 'Surat.txt'), folderStandIn('Laporan')], ['Surat.txt'], ['Laporan']],
    ['folders only', [folderStandIn('Laporan'), folderStandIn('Arsip')], [], ['Laporan', 'Arsip']],
    ['a folder named like a file', [folderStandIn('Laporan.pdf', 'application/pdf')], [], ['Laporan.pdf']]
  ])('%s', async (_, files, names, folders) => {
    // The program holds no folder of the drop (an older program, or one dropped elsewhere).
    const sorted = await sortCaught(files, { listFolder: async () => null, readFile: async () => { throw new Error('unread'); } });
    expect(sorted.items.map((item) => [item.rel, item.file.name])).toEqual(names.map((n) => [n, n]));
    expect(sorted.folders).toEqual(folders);
  });
});

describe('a caught folder whose files the program cannot hand over', () => {
  it('is said in a notice instead of being uploaded as an empty file or skipped in silence', async () => {
    const notices = [];
    const stop = onNotice((notice) => notices.push([notice.code, notice.message]));
    const transfers = new DriveTransfers(/** @type {any} */ ({ setPreviewController() {}, folder: { id: 'root' } }));
    // Outside the desktop no program holds the drop's folders.
    await transfers.handleCaught([folderStandIn('Laporan')]);
    stop();
    expect(notices).toEqual([['E-ADM-012', FOLDER_DROP_TEXT]]);
    expect(transfers.queue.size).toBe(0);
  });
});

