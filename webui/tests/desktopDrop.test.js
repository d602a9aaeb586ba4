// Drops in the desktop's web view: the catcher laid over the drive's section, and what it caught.
import { File as NodeFile } from 'node:buffer';
import { describe, expect, it } from 'vitest';
import { sortCaught } from '$lib/drive/caughtDrop.js';
import { DropZone } from '$lib/drive/dropZone.svelte.js';

// Node's files read their bytes back (jsdom's cannot).
const file = (parts, name, options) => /** @type {File} */ (/** @type {unknown} */ (new NodeFile(parts, name, options)));

// The desktop's stand-in for a dropped folder: an empty, untyped file that cannot be read.
function folderStandIn(name) {
  const standIn = new NodeFile([], name);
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
  it.each([
    ['loose files only', [file(['satu'], 'a.txt'), file([], 'kosong.txt', { type: 'text/plain' })], ['a.txt', 'kosong.txt'], []],
    // An empty untyped file that reads fine is a file, not a folder.
    ['an empty file without a type', [file([], 'CATATAN')], ['CATATAN'], []],
    ['a folder beside a file', [file(['x'], 'Surat.txt'), folderStandIn('Laporan')], ['Surat.txt'], ['Laporan']],
    ['folders only', [folderStandIn('Laporan'), folderStandIn('Arsip')], [], ['Laporan', 'Arsip']]
  ])('%s', async (_, files, names, folders) => {
    const sorted = await sortCaught(files);
    expect(sorted.items.map((item) => [item.rel, item.file.name])).toEqual(names.map((n) => [n, n]));
    expect(sorted.folders).toEqual(folders);
  });
});
