import { afterEach, describe, expect, it, vi } from 'vitest';
import { DriveState } from '$lib/drive/driveState.svelte.js';
import { NOTICE_EVENT } from '$lib/notices/notices.js';

/** A drive API over an in-memory tree; every call is recorded, `fail` makes chosen calls refuse. */
function fakeApi(tree, { fail = () => null } = {}) {
  const calls = [];
  const record = (name, ...args) => {
    calls.push([name, ...args]);
    const refusal = fail(name, ...args);
    if (refusal) return Promise.reject(new Error(refusal));
    return null;
  };
  const api = {
    calls,
    async fetchRoots() {
      await record('fetchRoots');
      return tree.roots.slice();
    },
    async ensureRoot() {
      await record('ensureRoot');
      tree.roots.push({ id: 'root', name: 'Root', parent_id: null, owner_user_id: 'u' });
      return tree.roots[0];
    },
    async fetchFolder(id) {
      await record('fetchFolder', id);
      const listing = tree.folders[id];
      if (!listing) throw new Error('HTTP 404');
      return { folder: listing.folder, folders: listing.folders.slice(), files: listing.files.slice(), path: listing.path ?? [listing.folder] };
    },
    async createFolder(parent, name) {
      await record('createFolder', parent, name);
    },
    async renameFolder(id, name) {
      await record('renameFolder', id, name);
    },
    async deleteFolder(id) {
      await record('deleteFolder', id);
      for (const l of Object.values(tree.folders)) l.folders = l.folders.filter((f) => f.id !== id);
    },
    async renameFile(id, name) {
      await record('renameFile', id, name);
    },
    async deleteFile(id) {
      await record('deleteFile', id);
      for (const l of Object.values(tree.folders)) l.files = l.files.filter((f) => f.file_id !== id);
    }
  };
  return api;
}

const file = (id, sha = `h-${id}`, name = `${id}.png`) => ({ file_id: id, logical_name: name, content_sha256: sha });
const folder = (id, parent = 'root') => ({ id, name: id, parent_id: parent, owner_user_id: 'u' });

function sampleTree() {
  const root = { id: 'root', name: 'Root', parent_id: null, owner_user_id: 'u' };
  return {
    roots: [root],
    folders: {
      root: { folder: root, folders: [folder('a'), folder('b')], files: [file('f1'), file('f2'), file('f3')] },
      a: { folder: folder('a'), folders: [], files: [file('g1')], path: [root, folder('a')] }
    }
  };
}

function noticesRaised() {
  const seen = [];
  const listener = (event) => seen.push(event.detail);
  window.addEventListener(NOTICE_EVENT, listener);
  return { seen, stop: () => window.removeEventListener(NOTICE_EVENT, listener) };
}

function makeDrive(api, extra = {}) {
  let urls = 0;
  const drive = new DriveState({
    role: () => 'opd',
    api,
    hasToken: () => true,
    download: async () => {},
    fetchContent: async (id) => new Blob([id]),
    thumbnailUrls: { createUrl: () => `blob:${(urls += 1)}`, revokeUrl: () => {} },
    ...extra
  });
  return drive;
}

let notices;
afterEach(() => notices?.stop());

describe('drive loading', () => {
  it('gives an OPD user without a root one through ensure-root and opens it', async () => {
    const tree = sampleTree();
    tree.roots = [];
    const api = fakeApi(tree);
    const drive = makeDrive(api);
    await drive.loadOwnRoot();
    expect(api.calls.map((c) => c[0])).toEqual(['fetchRoots', 'ensureRoot', 'fetchRoots', 'fetchFolder']);
    expect(drive.folder?.id).toBe('root');
    expect(drive.loading).toBe(false);
  });

  it('shows no folder when ensure-root fails, without a notice', async () => {
    const tree = sampleTree();
    tree.roots = [];
    notices = noticesRaised();
    const drive = makeDrive(fakeApi(tree, { fail: (name) => (name === 'ensureRoot' ? 'HTTP 500' : null) }));
    await drive.loadOwnRoot();
    expect(drive.folder).toBeNull();
    expect(drive.ownRoot).toBeNull();
    expect(notices.seen).toEqual([]);
  });

  it('keeps the newer listing when an older folder load answers late', async () => {
    const tree = sampleTree();
    const api = fakeApi(tree);
    let release;
    const slow = new Promise((done) => (release = done));
    const fetchFolder = api.fetchFolder;
    api.fetchFolder = async (id) => {
      if (id === 'a') await slow;
      return fetchFolder(id);
    };
    const drive = makeDrive(api);
    const first = drive.loadFolder('a');
    await drive.loadFolder('root');
    release();
    await first;
    expect(drive.folder?.id).toBe('root');
  });

  it('reports a folder that cannot be opened with E-ADM-010 and keeps the listing', async () => {
    const drive = makeDrive(fakeApi(sampleTree()));
    await drive.loadFolder('root');
    notices = noticesRaised();
    expect(await drive.loadFolder('nope')).toBe(false);
    expect(drive.folder?.id).toBe('root');
    expect(notices.seen.map((n) => n.code)).toEqual(['E-ADM-010']);
  });
});

describe('selection across loads', () => {
  it('empties the selection when another folder or the roots load', async () => {
    const drive = makeDrive(fakeApi(sampleTree()));
    await drive.loadFolder('root');
    drive.setSelection(['f1', 'f2'], ['a']);
    expect(drive.selectMode).toBe(true);
    await drive.loadFolder('a');
    expect([drive.selectMode, drive.selectedFileIds, drive.selectedFolderIds]).toEqual([false, [], []]);
    drive.setSelection(['g1'], []);
    await drive.loadRoots();
    expect([drive.selectMode, drive.selectedFileIds]).toEqual([false, []]);
  });

  it('keeps the still-listed part of the selection when the same folder reloads', async () => {
    const tree = sampleTree();
    const drive = makeDrive(fakeApi(tree));
    await drive.loadFolder('root');
    drive.setSelection(['f1', 'f2'], ['b']);
    tree.folders.root.files = tree.folders.root.files.filter((f) => f.file_id !== 'f1');
    await drive.reloadCurrent();
    expect([drive.selectedFileIds, drive.selectedFolderIds, drive.selectMode]).toEqual([['f2'], ['b'], true]);
  });
});

describe('bulk delete', () => {
  it('deletes files first, then folders, in list order, and ends select mode', async () => {
    const api = fakeApi(sampleTree());
    const drive = makeDrive(api);
    await drive.loadFolder('root');
    drive.setSelection(['f2', 'f1'], ['b', 'a']);
    notices = noticesRaised();
    await drive.confirmBulkDelete();
    expect(api.calls.filter((c) => c[0].startsWith('delete'))).toEqual([
      ['deleteFile', 'f2'],
      ['deleteFile', 'f1'],
      ['deleteFolder', 'b'],
      ['deleteFolder', 'a']
    ]);
    expect(drive.selectMode).toBe(false);
    expect(notices.seen.at(-1)).toMatchObject({ kind: 'ok', message: 'Penghapusan permanen selesai (4)' });
    expect(drive.busy).toBe(false);
  });

  it('after a failure keeps selected only the failed and the untried items, so a retry finishes', async () => {
    let refuse = true;
    const api = fakeApi(sampleTree(), { fail: (name, id) => (refuse && name === 'deleteFile' && id === 'f2' ? 'HTTP 500' : null) });
    const drive = makeDrive(api);
    await drive.loadFolder('root');
    drive.setSelection(['f1', 'f2', 'f3'], []);
    notices = noticesRaised();
    await drive.confirmBulkDelete();
    expect(notices.seen.map((n) => n.code)).toEqual(['E-ADM-003']);
    expect(drive.selectedFileIds).toEqual(['f2', 'f3']);
    expect(drive.selectMode).toBe(true);
    expect(drive.files.map((f) => f.file_id)).toEqual(['f2', 'f3']);
    refuse = false;
    await drive.confirmBulkDelete();
    expect(api.calls.filter((c) => c[0] === 'deleteFile').map((c) => c[1])).toEqual(['f1', 'f2', 'f2', 'f3']);
    expect(notices.seen.at(-1)).toMatchObject({ kind: 'ok', message: 'Penghapusan permanen selesai (2)' });
    expect(drive.selectMode).toBe(false);
  });
});

describe('prompt', () => {
  it.each([
    ['new-folder', (d) => d.startNewFolder(), ['createFolder', 'root', 'Arsip 2025']],
    ['rename-folder', (d) => d.startRename(folder('a')), ['renameFolder', 'a', 'Arsip 2025']],
    ['rename-file', (d) => d.startRename(file('f1')), ['renameFile', 'f1', 'Arsip 2025']]
  ])('%s sends the trimmed name and reloads the folder', async (mode, start, call) => {
    const api = fakeApi(sampleTree());
    const drive = makeDrive(api);
    await drive.loadFolder('root');
    await start(drive);
    expect(drive.prompt).toMatchObject({ open: true, mode });
    drive.prompt.value = '  Arsip 2025 ';
    const before = api.calls.length;
    await drive.submitPrompt();
    expect(api.calls.slice(before)).toEqual([call, ['fetchFolder', 'root']]);
    expect(drive.prompt.open).toBe(false);
  });

  it('does nothing for a blank name and reports a refusal with E-ADM-002', async () => {
    const api = fakeApi(sampleTree(), { fail: (name) => (name === 'createFolder' ? 'nama folder sudah dipakai' : null) });
    const drive = makeDrive(api);
    await drive.loadFolder('root');
    await drive.startNewFolder();
    drive.prompt.value = '   ';
    await drive.submitPrompt();
    expect(drive.prompt.open).toBe(true);
    drive.prompt.value = 'Arsip';
    notices = noticesRaised();
    await drive.submitPrompt();
    expect(notices.seen.map((n) => n.code)).toEqual(['E-ADM-002']);
    expect(drive.busy).toBe(false);
  });
});

describe('thumbnails', () => {
  it('fetch once per id and content hash, also for overlapping loads, and anew after a content change', async () => {
    const tree = sampleTree();
    tree.folders.root.files = [file('p1'), file('doc', 'h', 'surat.pdf'), file('nohash', '', 'foto.png')];
    const fetched = [];
    const api = fakeApi(tree);
    const drive = makeDrive(api, {
      fetchContent: async (id) => {
        fetched.push(id);
        await new Promise((done) => setTimeout(done, 5));
        return new Blob([id]);
      }
    });
    await Promise.all([drive.loadFolder('root'), drive.loadFolder('root')]);
    await vi.waitFor(() => expect(drive.thumbnails.urlFor(file('p1'))).not.toBe(''));
    expect(fetched).toEqual(['p1']);
    await drive.loadFolder('root');
    expect(fetched).toEqual(['p1']);
    tree.folders.root.files = [file('p1', 'h-new')];
    await drive.loadFolder('root');
    await vi.waitFor(() => expect(drive.thumbnails.urlFor(file('p1', 'h-new'))).not.toBe(''));
    expect(fetched).toEqual(['p1', 'p1']);
    expect(drive.thumbnails.urlFor(file('p1'))).toBe('');
  });
});
