import { describe, expect, it } from 'vitest';
import { fileExtension, fileKindOf } from '$lib/drive/fileKind.js';
import { folderLabel, folderSize, formatDate, formatSize, isAuthLikeError } from '$lib/drive/format.js';
import { itemMenuMatrix } from '$lib/drive/itemMenu.js';
import { listingItems } from '$lib/drive/items.js';
import {
  edgeDirection,
  isTinyRect,
  itemsInMarquee,
  marqueeRect,
  mergeIds,
  pastThreshold,
  rectsIntersect,
  toggleId
} from '$lib/drive/marquee.js';
import { driveAddress, mountTarget } from '$lib/shell/driveAddress.js';
import { filePath, folderPath } from '$lib/drive/driveApi.js';

describe('formatSize', () => {
  it.each([
    [undefined, '0 B'],
    [null, '0 B'],
    [0, '0 B'],
    [-5, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [1024 * 1024, '1.0 MB'],
    [5.25 * 1024 * 1024, '5.3 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.00 GB'],
    [2.5 * 1073741824, '2.50 GB']
  ])('%s bytes → %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('formatDate', () => {
  // ICU versions differ in their Indonesian output: the expectation comes from this engine's Intl.
  const expected = (text) =>
    new Intl.DateTimeFormat('id-ID', { day: '2-digit', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' }).format(new Date(text));

  it.each(['2025-03-03T08:15:00Z', '2024-12-31T23:59:00+07:00', '2025-01-05'])('formats %s in the local Indonesian form', (text) => {
    expect(formatDate(text)).toBe(expected(text));
    expect(formatDate(text)).toMatch(/\d{4}/);
  });

  it.each([undefined, null, '', 'bukan tanggal'])('gives "-" for %s', (text) => {
    expect(formatDate(text)).toBe('-');
  });
});

describe('folderLabel, folderSize and session-like errors', () => {
  it('labels a root by OPD, then owner, then name', () => {
    expect(folderLabel({ opd_nama: 'Dinas Pendidikan', owner_username: 'x', name: 'n' })).toBe('Dinas Pendidikan');
    expect(folderLabel({ opd_nama: '', owner_username: 'opd.x', name: 'n' })).toBe('opd.x');
    expect(folderLabel({ name: 'Berkas' })).toBe('Berkas');
  });

  it('sizes a folder by size_bytes, else used_bytes, else 0', () => {
    expect(folderSize({ size_bytes: 10, used_bytes: 5 })).toBe(10);
    expect(folderSize({ size_bytes: 0, used_bytes: 5 })).toBe(5);
    expect(folderSize({})).toBe(0);
  });

  it.each([
    ['HTTP 401', true],
    ['token tidak valid', true],
    ['Unauthorized', true],
    ['Sesi berakhir', true],
    ['jwt expired', true],
    ['HTTP 500', false],
    ['akses ditolak', false]
  ])('%s is session-like: %s', (message, like) => {
    expect(isAuthLikeError(new Error(message))).toBe(like);
    expect(isAuthLikeError(message)).toBe(like);
  });
});

describe('fileKindOf', () => {
  it.each([
    ['foto.JPG', 'img'],
    ['logo.SVG', 'img'],
    ['rekaman.webm', 'vid'],
    ['lagu.opus', 'audio'],
    ['laporan.pdf', 'pdf'],
    ['halaman.xhtml', 'html'],
    ['catatan.markdown', 'md'],
    ['surat.rtf', 'doc'],
    ['data.tsv', 'xls'],
    ['paparan.ppsx', 'ppt'],
    ['arsip.tar.gz', 'zip'],
    ['skrip.py', 'code'],
    ['.gitignore', 'code'],
    ['log.nfo', 'text'],
    ['Makefile', 'file'],
    ['tanpa-ekstensi.', 'file'],
    ['aneh.xyz', 'file']
  ])('%s → %s', (name, kind) => {
    expect(fileKindOf(name)).toBe(kind);
  });

  it('takes the text after the last dot in lower case', () => {
    expect(fileExtension('Arsip.Lama.ZIP')).toBe('zip');
    expect(fileExtension('Makefile')).toBe('');
  });
});

describe('item menu matrix', () => {
  const folder = { type: 'folder', isRoot: false };
  const root = { type: 'folder', isRoot: true };
  const file = { type: 'file' };
  it.each([
    ['root, administrator', root, false, { open: true, select: false, view: true, edit: false, del: false, download: false }],
    ['root, OPD user', root, true, { open: true, select: false, view: true, edit: false, del: false, download: false }],
    ['sub-folder, administrator', folder, false, { open: true, select: false, view: true, edit: false, del: false, download: false }],
    ['sub-folder, OPD user', folder, true, { open: true, select: true, view: true, edit: true, del: true, download: false }],
    ['file, administrator', file, false, { open: true, select: false, view: true, edit: false, del: false, download: true }],
    ['file, OPD user', file, true, { open: true, select: true, view: true, edit: true, del: true, download: true }]
  ])('%s', (_, item, opd, expected) => {
    expect(itemMenuMatrix(/** @type {any} */ (item), opd)).toEqual(expected);
  });

  it('marks a listed folder without a parent as a root', () => {
    const items = listingItems({
      folder: { id: 'a' },
      roots: [],
      folders: [{ id: 'r', name: 'R', parent_id: null }, { id: 's', name: 'S', parent_id: 'a' }],
      files: [{ file_id: 'f', logical_name: 'x.png', status: 'pending' }]
    });
    expect(items.map((i) => [i.type, i.id, i.type === 'folder' ? i.isRoot : i.syncing])).toEqual([
      ['folder', 'r', true],
      ['folder', 's', false],
      ['file', 'f', true]
    ]);
  });
});

/** A container at (100, 50) of 400 × 300, scrolled by (0, scrollTop), with items at given boxes. */
function fakeContainer(boxes, scrollTop = 0) {
  const container = document.createElement('div');
  Object.defineProperty(container, 'scrollTop', { value: scrollTop, writable: true });
  Object.defineProperty(container, 'scrollLeft', { value: 0, writable: true });
  container.getBoundingClientRect = () => /** @type {DOMRect} */ ({ left: 100, top: 50, right: 500, bottom: 350, width: 400, height: 300 });
  for (const [type, id, box] of boxes) {
    const el = document.createElement('div');
    el.setAttribute('data-drive-item', '');
    el.setAttribute('data-drive-type', type);
    el.setAttribute('data-drive-id', id);
    el.getBoundingClientRect = () =>
      /** @type {DOMRect} */ ({ ...box, right: box.left + box.width, bottom: box.top + box.height });
    container.appendChild(el);
  }
  return container;
}

describe('marquee geometry', () => {
  it('turns client points into content points and a rectangle of any drag direction', () => {
    const container = fakeContainer([], 40);
    expect(marqueeRect(container, { x: 60, y: 90 }, 130, 60)).toEqual({ x: 30, y: 50, w: 30, h: 40 });
  });

  it.each([
    ['overlap', { left: 0, top: 0, right: 10, bottom: 10 }, { left: 5, top: 5, right: 15, bottom: 15 }, true],
    ['touching right edge', { left: 0, top: 0, right: 10, bottom: 10 }, { left: 10, top: 0, right: 20, bottom: 10 }, false],
    ['touching bottom edge', { left: 0, top: 0, right: 10, bottom: 10 }, { left: 0, top: 10, right: 10, bottom: 20 }, false],
    ['inside', { left: 0, top: 0, right: 10, bottom: 10 }, { left: 2, top: 2, right: 3, bottom: 3 }, true],
    ['apart', { left: 0, top: 0, right: 10, bottom: 10 }, { left: 11, top: 0, right: 20, bottom: 10 }, false]
  ])('rectsIntersect: %s', (_, a, b, hit) => {
    expect(rectsIntersect(a, b)).toBe(hit);
    expect(rectsIntersect(b, a)).toBe(hit);
  });

  const boxes = [
    ['folder', 'd1', { left: 110, top: 60, width: 100, height: 80 }],
    ['file', 'f1', { left: 220, top: 60, width: 100, height: 80 }],
    ['file', 'f2', { left: 330, top: 60, width: 100, height: 80 }],
    ['file', 'hidden', { left: 0, top: 0, width: 0, height: 0 }]
  ];

  it('finds the items strictly intersecting the rectangle, in document order', () => {
    const container = fakeContainer(boxes);
    // content (15, 15) to (160, 40) → viewport (115, 65) to (260, 90): d1 and f1
    expect(itemsInMarquee(container, { x: 15, y: 15, w: 145, h: 25 })).toEqual({ files: ['f1'], folders: ['d1'] });
    // ends exactly at f1's left edge (220): touching is not intersecting
    expect(itemsInMarquee(container, { x: 15, y: 15, w: 105, h: 25 })).toEqual({ files: [], folders: ['d1'] });
  });

  it('accounts for the scroll offset and ignores undisplayed items', () => {
    const container = fakeContainer(boxes, 100);
    // content y 110..130 at scroll 100 → viewport 60..80
    expect(itemsInMarquee(container, { x: 0, y: 110, w: 400, h: 20 })).toEqual({ files: ['f1', 'f2'], folders: ['d1'] });
  });

  it('treats a rectangle under 4 px both ways (or none) as a click', () => {
    const container = fakeContainer(boxes);
    expect(itemsInMarquee(container, { x: 15, y: 15, w: 3, h: 3 })).toEqual({ files: [], folders: [] });
    expect(itemsInMarquee(container, null)).toEqual({ files: [], folders: [] });
    expect(isTinyRect({ x: 0, y: 0, w: 3.9, h: 3.9 })).toBe(true);
    expect(isTinyRect({ x: 0, y: 0, w: 4, h: 0 })).toBe(false);
  });

  it.each([
    [7, 0, false],
    [8, 0, true],
    [5, 5, false],
    [6, 6, true]
  ])('a move of (%s, %s) px passes the drag threshold: %s', (dx, dy, passed) => {
    expect(pastThreshold(10, 10, 10 + dx, 10 + dy)).toBe(passed);
  });

  it.each([
    [293, 0],
    [300, 1],
    [294, 1],
    [400, 1],
    [106, -1],
    [10, -1],
    [107, 0]
  ])('pointer at y %s scrolls in direction %s', (y, direction) => {
    expect(edgeDirection({ top: 50, bottom: 350 }, y)).toBe(direction);
  });

  it('merges additively with existing ids first and no duplicates; toggles ids', () => {
    expect(mergeIds(['b', 'a'], ['a', 'c', 'c'])).toEqual(['b', 'a', 'c']);
    expect(toggleId(['a', 'b'], 'a')).toEqual(['b']);
    expect(toggleId(['b'], 'a')).toEqual(['b', 'a']);
  });
});

describe('addresses and request paths', () => {
  it('writes the drive address with folder and file', () => {
    expect(driveAddress('grid', {})).toBe('/grid');
    expect(driveAddress('list', { folderId: 'a b' })).toBe('/list?folder=a+b');
    expect(driveAddress('dashboard', { folderId: 'x', fileId: 'y' })).toBe('/grid?folder=x&file=y');
  });

  it('opens the address folder first, else the stored one', () => {
    expect(mountTarget('?folder=a&file=b', 'c')).toEqual({ folderId: 'a', fileId: 'b' });
    expect(mountTarget('', 'c')).toEqual({ folderId: 'c', fileId: null });
    expect(mountTarget('?file=b', '')).toEqual({ folderId: null, fileId: 'b' });
  });

  it.each(['../../x', 'a/b', '?q=1', '#h', '%2e%2e'])('keeps the id %s inside one path segment', (id) => {
    for (const path of [folderPath(id), filePath(id)]) {
      const url = new URL(path, 'https://portal.invalid');
      expect(url.pathname.split('/').length).toBe(path.startsWith('/api/v1/folders') ? 5 : 6);
      expect(url.search).toBe('');
      expect(url.hash).toBe('');
      expect(decodeURIComponent(url.pathname.split('/').pop())).toBe(id);
    }
  });
});
