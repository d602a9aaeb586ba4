// Files dropped on the AI composer in the desktop: the shared catcher hands them to the page,
// which attaches the files and names the folders apart.
import { File as NodeFile } from 'node:buffer';
import { describe, expect, it } from 'vitest';
import { caughtAttachmentFiles } from '$lib/ai/attachments.js';
import { DropCatcher } from '$lib/components/dropCatcher.svelte.js';

// Node's files read their bytes back (jsdom's cannot).
const file = (parts, name) => /** @type {File} */ (/** @type {unknown} */ (new NodeFile(parts, name)));

// The desktop's stand-in for a dropped folder: an empty file that cannot be read.
function folderStandIn(name) {
  const standIn = new NodeFile([], name, { type: name.endsWith('.pdf') ? 'application/pdf' : '' });
  Object.defineProperty(standIn, 'arrayBuffer', { value: () => Promise.reject(new DOMException('gone', 'NotFoundError')) });
  return /** @type {File} */ (/** @type {unknown} */ (standIn));
}

describe('what the catcher took, as attachments', () => {
  it('keeps the files in drop order, an empty one too, and names each folder apart', async () => {
    const dropped = [file(['a,b\n1,2\n'], 'Anggaran.csv'), folderStandIn('Laporan'), file([], 'kosong.txt'), folderStandIn('Pindaian.pdf')];
    const { files, folders } = await caughtAttachmentFiles(dropped);
    expect(files.map((f) => f.name)).toEqual(['Anggaran.csv', 'kosong.txt']);
    expect(files[0]).toBe(dropped[0]);
    expect(folders).toEqual(['Laporan', 'Pindaian.pdf']);
  });
});

describe('the shared drop catcher on a target of its own', () => {
  /** @param {boolean} desktop */
  function target(desktop) {
    const seen = { dropped: /** @type {any[]} */ ([]), caught: /** @type {File[][]} */ ([]) };
    const zone = new DropCatcher({ desktop: () => desktop, dropped: (data) => seen.dropped.push(data), caught: (files) => seen.caught.push(files) });
    const box = document.createElement('div');
    const input = document.createElement('input');
    document.body.append(box, input);
    zone.catcherInput = input;
    let prevented = 0;
    const event = (types, extra = {}) => /** @type {any} */ ({
      target: box,
      currentTarget: box,
      relatedTarget: null,
      dataTransfer: { types, dropEffect: 'none', files: [] },
      preventDefault: () => prevented++,
      ...extra
    });
    return { zone, input, event, seen, prevented: () => prevented };
  }

  it('in the browser takes only drags of files, hands the drop over, and lays no catcher', () => {
    const { zone, event, seen, prevented } = target(false);
    zone.dragover(event(['text/plain']));
    expect(zone.over).toBe(false);
    zone.drop(event(['text/plain']));
    expect(prevented()).toBe(0);
    zone.dragover(event(['Files']));
    expect(zone.over).toBe(true);
    expect(zone.catcher).toBeNull();
    const drop = event(['Files']);
    zone.drop(drop);
    expect(seen.dropped).toEqual([drop.dataTransfer]);
    expect(zone.over).toBe(false);
  });

  it('in the desktop lays the catcher over any drag and hands on what it caught', () => {
    const { zone, input, event, seen } = target(true);
    zone.dragover(event(['text/uri-list']));
    expect(zone.catcher).not.toBeNull();
    zone.dragleave(event(['text/uri-list']), /** @type {any} */ (document.body.firstChild));
    expect(zone.catcher).not.toBeNull();
    zone.drop(event(['text/uri-list'], { target: input }));
    expect(zone.catcher).toBeNull();
    const caught = { files: [file(['x'], 'Surat.txt')], value: 'C:\\fakepath\\Surat.txt' };
    zone.caught(/** @type {any} */ (caught));
    expect(seen.caught.map((files) => files.map((f) => f.name))).toEqual([['Surat.txt']]);
    expect(caught.value).toBe('');
    expect(seen.dropped).toEqual([]);
  });
});
