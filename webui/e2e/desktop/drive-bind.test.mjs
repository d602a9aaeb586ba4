// Local binds in the real desktop program, end to end: "Pilih folder" opens the program's native
// folder dialog, a prepared local folder is chosen and accepted in it by keys alone, the sync
// engine registers the binds with the portal and uploads the folder's files, the drive reloads
// once and shows the sync badges and the toast once the portal lists the files as pending. Then
// the engine keeps the folder in sync, "Pilih file" binds a file through the file dialog, and a
// refused registration neither stops the sync nor is sent again.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdirSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { encodePng } from '../portal/png.mjs';
import { program, skip, startSignedIn } from './rig.mjs';
import { eventually } from './webdriver.mjs';

const keys = resolve(program, '..', 'tests', 'lantara_ui_keys');
const ARTIFACTS = resolve(fileURLToPath(new URL('../../../build/test-artifacts', import.meta.url)));
const DIALOG = 'Pilih folder lokal untuk sinkron';

let rig;
let session;
let signedIn;

const root = () => rig.portal.areas.drive.rootOf('opd-tevalo');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const toastText = () => session.run('return document.querySelector("[data-testid=corner-toast]")?.innerText ?? "";');
const syncText = () => session.run('return document.querySelector("[data-testid=sync-toast]")?.innerText?.trim() ?? "";');
const rootLoads = () => rig.portal.requests('GET', `/api/v1/folders/${root().id}`).length;

async function shot(name, png) {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), png ?? (await session.screenshot()));
}

// Run without blocking: the fake portal answers the program from this same process meanwhile.
const run = promisify(execFile);
async function windowKeys(...args) {
  return run(keys, args, { timeout: 30000, encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 });
}

/** The native window's own picture (the web view's screenshot cannot show a dialog). */
async function windowShot(name, title) {
  const { stdout } = await windowKeys('pixels', title);
  const [, width, height] = /^P6\n(\d+) (\d+)\n255\n/.exec(stdout.subarray(0, 32).toString('latin1')) ?? [];
  const header = `P6\n${width} ${height}\n255\n`.length;
  await shot(name, encodePng(Number(width), Number(height), stdout.subarray(header)));
}

describe('binding a local folder through the native dialog', { skip }, () => {
  let folder;
  /** local path → content */
  const local = new Map();

  before(async () => {
    signedIn = await startSignedIn('lantara-desktop-bind-', {
      dataHome: (home) => join(home, 'data'),
      prepare: ({ home }) => {
        // The folder to bind, with a file in a subfolder: the dialog completes a lone subfolder's
        // name inline, the case a typed path must survive.
        folder = join(home, 'Laporan Sinkron');
        mkdirSync(join(folder, 'Lampiran'), { recursive: true });
        const put = (path, content) => {
          writeFileSync(path, content);
          local.set(path, Buffer.from(content));
        };
        put(join(folder, 'Notulen Rapat Sinkron.txt'), 'Notulen rapat koordinasi sinkron.\n');
        put(join(folder, 'Anggaran Kegiatan.csv'), 'uraian;jumlah\nRapat;1500000\nPerjalanan dinas;3250000\n');
        put(join(folder, 'Lampiran', 'Daftar Hadir.txt'), 'Daftar hadir peserta rapat.\n');
      }
    });
    ({ rig, session } = signedIn);
    await session.go(`lantara://localhost/grid?folder=${root().id}`);
    await eventually(() => session.find('[data-drive-item]'), 'the drive listing', 20000);
  });

  after(() => signedIn?.stop());

  it('registers the binds, uploads the files and reloads the drive once', async () => {
    const loadsBefore = rootLoads();
    await session.click(await session.find('[data-testid="bind-folder"]'));
    await windowKeys('wait', DIALOG);
    await windowShot('desktop-bind-folder-dialog.png', DIALOG);
    await windowKeys('choose-folder', DIALOG, folder);
    await windowKeys('gone', DIALOG);

    await eventually(async () => (await toastText()).includes('Folder lokal terikat. Perubahan disinkron realtime.'), 'the success notice', 15000);
    await eventually(() => rootLoads() === loadsBefore + 1, 'the reload of the open folder');
    await shot('desktop-bind-folder-done.png');

    // One folder bind first, then one file bind per file inside, with the full local paths and
    // their last components as labels.
    const binds = rig.portal.requests('POST', '/api/v1/sync/binds').map((r) => JSON.parse(r.body));
    assert.deepEqual(binds[0], { kind: 'folder', label: 'Laporan Sinkron', local_path: folder });
    assert.deepEqual(
      binds.slice(1).sort((a, b) => a.local_path.localeCompare(b.local_path)),
      [...local.keys()].sort((a, b) => a.localeCompare(b)).map((path) => ({ kind: 'file', label: basename(path), local_path: path }))
    );
    assert.equal(rig.portal.areas.uploads.binds.length, 1 + local.size);

    // Every file's content reaches the portal once, with its own hash.
    const uploaded = await eventually(() => {
      const found = [...local].map(([path, content]) => {
        const entry = [...rig.portal.files].find(([, f]) => f.client_path === path);
        return entry && entry[1].content && Buffer.compare(entry[1].content, content) === 0 ? entry : null;
      });
      return found.every(Boolean) && found;
    }, 'the uploads', 20000);
    for (const [id, record] of uploaded) {
      const puts = rig.portal.requests('PUT', `/api/v1/sync/files/${id}/content`);
      assert.equal(puts.length, 1, record.logical_name);
      assert.equal(puts[0].headers['x-content-sha256'], sha256(local.get(record.client_path)));
      assert.equal(record.logical_name, basename(record.client_path));
      assert.equal(record.folder_id, root().id);
    }
    // The page asked once; nothing polls after it.
    assert.equal(rootLoads(), loadsBefore + 1);
  });

  it('shows the sync badges and the count while the portal lists the files as pending, and none once synced', async () => {
    const synced = [...rig.portal.files.values()].filter((f) => local.has(f.client_path));
    assert.equal(synced.length, local.size);
    // The portal is still working on them: two wait for processing, one is being extracted.
    synced.forEach((record, at) => (record.status = at === 0 ? 'extracting' : 'pending'));
    await session.go(`lantara://localhost/grid?folder=${root().id}`);
    const badgeCount = () =>
      session.run(
        'return [...document.querySelectorAll("[data-drive-item]")].filter((el) => el.querySelector(".sync-badge[aria-label=Sinkron]")).map((el) => el.title);'
      );
    const badged = await eventually(async () => {
      const titles = await badgeCount();
      return titles.length === local.size && titles;
    }, 'three sync badges', 15000);
    assert.deepEqual(badged.sort(), synced.map((f) => f.logical_name).sort());
    assert.equal(await eventually(syncText, 'the sync toast'), 'Sinkron 2 berkas');
    await shot('desktop-bind-syncing.png');
    // The list's rows carry the same badges.
    await session.go(`lantara://localhost/list?folder=${root().id}`);
    await eventually(async () => (await session.find('[data-testid="drive-list"]')) && (await badgeCount()).length === local.size, 'three badges in the list', 15000);
    await shot('desktop-bind-syncing-list.png');

    for (const record of synced) record.status = 'ready';
    await session.go(`lantara://localhost/grid?folder=${root().id}`);
    await eventually(async () => (await session.findAll('[data-drive-item]')).length > 0 && (await badgeCount()).length === 0, 'the badges to go', 15000);
    assert.equal(await syncText(), '');
    await shot('desktop-bind-synced.png');
  });

  it('keeps the bound folder in sync: a new file is bound and uploaded, a changed one sent again', async () => {
    const bindsBefore = rig.portal.requests('POST', '/api/v1/sync/binds').length;
    const added = join(folder, 'Lampiran', 'Foto Kegiatan.txt');
    writeFileSync(added, 'Keterangan foto kegiatan.\n');
    const changed = join(folder, 'Notulen Rapat Sinkron.txt');
    const [changedId] = [...rig.portal.files].find(([, f]) => f.client_path === changed);
    writeFileSync(changed, 'Notulen rapat koordinasi sinkron, revisi kedua.\n');

    const record = await eventually(() => [...rig.portal.files.values()].find((f) => f.client_path === added && f.content), 'the new file', 20000);
    assert.equal(String(record.content), 'Keterangan foto kegiatan.\n');
    const binds = rig.portal.requests('POST', '/api/v1/sync/binds').slice(bindsBefore).map((r) => JSON.parse(r.body));
    assert.deepEqual(binds, [{ kind: 'file', label: 'Foto Kegiatan.txt', local_path: added }]);
    await eventually(() => String(rig.portal.files.get(changedId).content).includes('revisi kedua'), 'the changed content', 20000);
    const puts = rig.portal.requests('PUT', `/api/v1/sync/files/${changedId}/content`);
    assert.equal(puts.length, 2);
    assert.equal(puts[1].headers['x-content-sha256'], sha256(Buffer.from('Notulen rapat koordinasi sinkron, revisi kedua.\n')));
    local.set(added, Buffer.from('Keterangan foto kegiatan.\n'));
  });

  it('binds a file picked in the native file dialog through "Pilih file"', async () => {
    const path = join(rig.home, 'Surat Tugas Sinkron.txt');
    writeFileSync(path, 'Surat tugas perjalanan dinas.\n');
    const bindsBefore = rig.portal.areas.uploads.binds.length;
    const loadsBefore = rootLoads();
    const title = 'Pilih berkas lokal untuk sinkron';
    await session.click(await session.find('[data-testid="bind-files"]'));
    await windowKeys('wait', title);
    await windowKeys('type', title, path);
    await windowKeys('accept', title);

    await eventually(async () => (await toastText()).includes('Berkas lokal terikat. Perubahan disinkron realtime.'), 'the success notice', 15000);
    await eventually(() => rootLoads() === loadsBefore + 1, 'the reload of the open folder');
    const binds = rig.portal.requests('POST', '/api/v1/sync/binds').map((r) => JSON.parse(r.body));
    assert.deepEqual(binds.slice(bindsBefore), [{ kind: 'file', label: 'Surat Tugas Sinkron.txt', local_path: path }]);
    const record = await eventually(() => [...rig.portal.files.values()].find((f) => f.client_path === path && f.content), 'the upload', 20000);
    assert.equal(String(record.content), 'Surat tugas perjalanan dinas.\n');
    assert.equal(record.folder_id, root().id);
    assert.equal(rootLoads(), loadsBefore + 1);
  });

  it('still syncs a folder whose bind registration the portal refuses', async () => {
    // A name beyond the Basic Multilingual Plane travels from the dialog to the portal unchanged.
    const other = join(rig.home, 'Arsip Sinkron 📁');
    mkdirSync(other, { recursive: true });
    const path = join(other, 'Rekap Arsip – 2025.txt');
    writeFileSync(path, 'Rekap arsip tahunan.\n');
    const bindsBefore = rig.portal.requests('POST', '/api/v1/sync/binds').length;
    const loadsBefore = rootLoads();
    rig.portal.areas.uploads.failBinds = 10;
    try {
      await session.click(await session.find('[data-testid="bind-folder"]'));
      await windowKeys('wait', DIALOG);
      await windowKeys('choose-folder', DIALOG, other);
      await windowKeys('gone', DIALOG);
      // The desktop answers what was picked; the refusal stays inside its engine.
      await eventually(async () => (await toastText()).includes('Folder lokal terikat. Perubahan disinkron realtime.'), 'the success notice', 15000);
      await eventually(() => rootLoads() === loadsBefore + 1, 'the reload of the open folder');
      const record = await eventually(() => [...rig.portal.files.values()].find((f) => f.client_path === path && f.content), 'the upload', 20000);
      assert.equal(String(record.content), 'Rekap arsip tahunan.\n');
      assert.equal(record.logical_name, 'Rekap Arsip – 2025.txt');
      const tried = rig.portal.requests('POST', '/api/v1/sync/binds').slice(bindsBefore).map((r) => JSON.parse(r.body).local_path);
      assert.deepEqual(tried, [other, path]);
      assert.equal(rig.portal.areas.uploads.failBinds, 8);
      assert.match(rig.driver.output(), /\[sync\] gagal daftar bind server: /);
    } finally {
      rig.portal.areas.uploads.failBinds = 0;
    }
  });

  it('never registers a bound path twice, nor retries a refused one, while the engine keeps watching and rescanning', async () => {
    // The engine rescans its bound folders on every reconcile pass, which ends reading the
    // manifest: two more reads mean a whole pass began after the last bind.
    const last = rig.portal.requests('POST', '/api/v1/sync/binds').length;
    const reads = () => rig.portal.requests('GET', '/api/v1/sync/manifest').length;
    const readsBefore = reads();
    await eventually(() => reads() >= readsBefore + 2, 'a whole reconcile pass', 12000);
    const paths = rig.portal.requests('POST', '/api/v1/sync/binds').map((r) => JSON.parse(r.body).local_path);
    assert.equal(paths.length, last);
    assert.equal(new Set(paths).size, paths.length, paths.join('\n'));
  });
});
