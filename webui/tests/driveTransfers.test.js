// @vitest-environment node
// Node's own Blob reads its bytes back (the preview reads text); jsdom's does not.
import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { DriveState } from '$lib/drive/driveState.svelte.js';
import { DriveTransfers } from '$lib/drive/driveTransfers.svelte.js';
import { fileDetailBar } from '$lib/shell/stores.js';

const root = { id: 'root', name: 'Root', parent_id: null };
const files = [
  { file_id: 'a', logical_name: 'a.txt', content_sha256: 'ha' },
  { file_id: 'b', logical_name: 'b.txt', content_sha256: 'hb' },
  { file_id: 'n', logical_name: 'kosong.bin' }
];

function rig() {
  const waiting = new Map();
  const api = {
    fetchRoots: async () => [root],
    ensureRoot: async () => root,
    fetchFolder: async () => ({ folder: root, folders: [], files: files.slice(), path: [root] })
  };
  const drive = new DriveState({ role: () => 'opd', api: /** @type {any} */ (api), hasToken: () => true, fetchContent: async () => new Blob([]) });
  let addresses = 0;
  const transfers = new DriveTransfers(drive, {
    // Each file's content arrives when the test releases it.
    fetchContent: (id) => new Promise((done) => waiting.set(id, () => done(new Blob([`isi ${id}`])))),
    writeAddress: () => (addresses += 1)
  });
  return { drive, transfers, release: (id) => waiting.get(id)?.(), addresses: () => addresses };
}
const settle = () => new Promise((done) => setTimeout(done, 0));

describe('the drive\'s full preview', () => {
  it('shows only the file opened last, however the contents arrive', async () => {
    const { drive, transfers, release } = rig();
    await drive.loadFolder('root');
    const first = transfers.openFullPreview(files[0]);
    const second = transfers.openFullPreview(files[1]);
    await settle();
    release('b');
    await second;
    release('a');
    await first;
    expect(transfers.previewResult).toEqual({ kind: 'text', text: 'isi b' });
    expect(transfers.previewName).toBe('b.txt');
    expect(drive.previewFileId).toBe('b');
    expect(get(fileDetailBar)?.name).toBe('b.txt');
  });

  it('a file without content shows nothing to preview, and the bar\'s back closes it and writes the address', async () => {
    const { drive, transfers, addresses } = rig();
    await drive.loadFolder('root');
    await transfers.openFullPreview(files[2]);
    expect(transfers.previewResult).toEqual({ kind: 'file' });
    expect(drive.previewOpen).toBe(true);
    const before = addresses();
    get(fileDetailBar)?.onback();
    expect(drive.previewOpen).toBe(false);
    expect(drive.selectedFile).toBeNull();
    expect(get(fileDetailBar)).toBeNull();
    expect(addresses()).toBe(before + 1);
  });

  it('closes when something else clears the file-detail bar, once', async () => {
    const { drive, transfers, addresses } = rig();
    const stop = transfers.watchDetailBar();
    await drive.loadFolder('root');
    await transfers.openFullPreview(files[2]);
    const before = addresses();
    fileDetailBar.set(null);
    stop();
    expect(drive.previewOpen).toBe(false);
    expect(drive.selectedFile).toBeNull();
    expect(addresses()).toBe(before + 1);
  });

  it('the info button flips the detail panel beside the preview', async () => {
    const { drive, transfers } = rig();
    await drive.loadFolder('root');
    await transfers.openFullPreview(files[2]);
    get(fileDetailBar)?.oninfo();
    expect(drive.infoOpen).toBe(true);
    expect(drive.detailShown).toBe(true);
    get(fileDetailBar)?.oninfo();
    expect(drive.infoOpen).toBe(false);
  });
});
