// Real drops onto the drive in the desktop program: a GTK drag source of the test's own offers
// local files as text/uri-list and moves the pointer through XTest, so the web view gets them
// over the X drag-and-drop protocol exactly as from a file manager.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { program, skip, startSignedIn } from './rig.mjs';
import { eventually } from './webdriver.mjs';

const dragSource = resolve(program, '..', 'tests', 'lantara_drag_source');
const ARTIFACTS = resolve(fileURLToPath(new URL('../../../build/test-artifacts', import.meta.url)));
// Run without blocking: the fake portal answers the program from this same process meanwhile.
const run = promisify(execFile);

let rig;
let session;
let signedIn;

const uploads = () => rig.portal.areas.uploads;
const root = () => rig.portal.areas.drive.rootOf('opd-tevalo');
const folderNamed = (name, parent) => [...rig.portal.areas.drive.folders.values()].filter((f) => f.name === name && f.parent_id === parent);
const filesIn = (folderId) => [...rig.portal.files.values()].filter((f) => f.folder_id === folderId);
const filesNamed = (name) => [...rig.portal.files.values()].filter((f) => f.logical_name === name);
const toastText = () => session.run('return document.querySelector("[data-testid=corner-toast]")?.innerText ?? "";');
const listed = () => session.run('return Array.from(document.querySelectorAll("[data-drive-item]"), (e) => e.innerText);');

async function shot(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), await session.screenshot());
}

/** Drags the paths from the drag source's own window onto the middle of the drive's section. */
async function dropOnDrive(paths) {
  const win = await session.windowRect();
  const box = await session.run(
    'const r = document.querySelector(\'section[aria-label="Berkas"]\').getBoundingClientRect(); return {x: r.x, y: r.y, w: r.width, h: r.height};'
  );
  const x = Math.round(win.x + box.x + box.w / 2);
  const y = Math.round(win.y + box.y + box.h / 2);
  await run(dragSource, [String(x), String(y), ...paths], { timeout: 40000 });
}

/** Every status each upload row showed, kept by the page as the rows change. */
async function watchRows() {
  await session.run(`
    window.__rowsSeen = {};
    const note = () => document.querySelectorAll('[data-testid=upload-row]').forEach((row) => {
      const name = row.querySelector('.name')?.textContent ?? '';
      const seen = (window.__rowsSeen[name] ??= []);
      const pct = row.querySelector('[data-testid=upload-pct]')?.textContent ?? '';
      if (seen[seen.length - 1] !== pct) seen.push(pct);
    });
    window.__rowsObserver?.disconnect();
    window.__rowsObserver = new MutationObserver(note);
    window.__rowsObserver.observe(document.body, { childList: true, subtree: true, characterData: true });`);
}

async function openRoot() {
  await session.go(`lantara://localhost/grid?folder=${root().id}`);
  await eventually(() => session.find('[data-drive-item]'), 'the listing', 15000);
}

describe('files dropped onto the drive in the desktop program', { skip }, () => {
  before(async () => {
    signedIn = await startSignedIn('lantara-desktop-drop-', { dataHome: (home) => join(home, 'data') });
    ({ rig, session } = signedIn);
    await eventually(() => session.find('[data-drive-item]'), 'the drive listing', 20000);
  });

  after(() => signedIn?.stop());

  it('uploads the dropped files into the open folder, with the rows up to 100 %, and lists them', async () => {
    await openRoot();
    const dir = join(rig.home, 'seret-berkas');
    mkdirSync(dir, { recursive: true });
    const minutes = 'Notulen rapat koordinasi Dinas Pendidikan.\n'.repeat(4000);
    const budget = 'kegiatan,pagu\nPelatihan guru,125000000\nRehab sekolah,480000000\n';
    writeFileSync(join(dir, 'Notulen Rapat.txt'), minutes);
    writeFileSync(join(dir, 'Anggaran 2025.csv'), budget);
    // Slow enough that the panel shows its rows on the way.
    uploads().readPaceMs = 15;
    await watchRows();
    await dropOnDrive([join(dir, 'Notulen Rapat.txt'), join(dir, 'Anggaran 2025.csv')]);
    await eventually(() => session.find('[data-testid="upload-row"]'), 'the upload panel', 10000);
    await shot('desktop-drop-uploading.png');
    uploads().readPaceMs = 0;
    await eventually(() => filesNamed('Notulen Rapat.txt')[0]?.content && filesNamed('Anggaran 2025.csv')[0]?.content, 'both uploads', 20000);
    assert.equal(String(filesNamed('Notulen Rapat.txt')[0].content), minutes);
    assert.equal(String(filesNamed('Anggaran 2025.csv')[0].content), budget);
    for (const name of ['Notulen Rapat.txt', 'Anggaran 2025.csv']) {
      const [file] = filesNamed(name);
      assert.equal(file.folder_id, root().id);
      assert.equal(file.client_path, name);
    }
    assert.deepEqual(
      uploads().binds.map((b) => [b.kind, b.local_path]).sort(),
      [['file', 'Anggaran 2025.csv'], ['file', 'Notulen Rapat.txt']]
    );
    await eventually(async () => {
      const names = (await listed()).join('\n');
      return names.includes('Notulen Rapat.txt') && names.includes('Anggaran 2025.csv');
    }, 'the new files in the listing', 15000);
    await eventually(async () => !(await session.run('return !!document.querySelector("[data-testid=upload-row]");')), 'the rows to leave', 5000);
    const seen = await session.run('return window.__rowsSeen;');
    for (const name of ['Notulen Rapat.txt', 'Anggaran 2025.csv']) {
      assert.ok(seen[name]?.length > 1, `${name} showed ${JSON.stringify(seen[name])}`);
      assert.equal(seen[name].at(-1), '100%');
    }
    assert.equal(await toastText(), '');
    // Nothing is left lying over the section: a click reaches the files again.
    assert.equal(await session.run('return !!document.querySelector("[data-testid=drop-catcher]");'), false);
    await shot('desktop-drop-uploaded.png');
  });

  it('recreates a dropped folder\'s tree in the open folder, beside a loose file of the same drop, with binary content intact', async () => {
    await openRoot();
    const dir = join(rig.home, 'seret-folder');
    mkdirSync(join(dir, 'Laporan', '2024'), { recursive: true });
    mkdirSync(join(dir, 'Laporan', 'kosong'), { recursive: true });
    // Every byte value, so nothing on the way may treat the content as text.
    const sheet = Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7) % 256));
    writeFileSync(join(dir, 'Laporan', '2024', 'a.xlsx'), sheet);
    writeFileSync(join(dir, 'Laporan', '2024', 'b.xlsx'), 'lembar kedua\n');
    writeFileSync(join(dir, 'Laporan', 'Ringkasan.txt'), 'Ringkasan laporan tahunan.\n');
    writeFileSync(join(dir, 'Surat Edaran.txt'), 'Surat edaran kepala dinas.\n');
    // A folder named like a file: the web view types its stand-in by the name.
    mkdirSync(join(dir, 'Pindaian.pdf'), { recursive: true });
    writeFileSync(join(dir, 'Pindaian.pdf', 'halaman-1.txt'), 'halaman pertama\n');
    const bindsBefore = uploads().binds.length;
    await dropOnDrive([join(dir, 'Laporan'), join(dir, 'Surat Edaran.txt'), join(dir, 'Pindaian.pdf')]);
    await eventually(
      () => ['a.xlsx', 'b.xlsx', 'Ringkasan.txt', 'Surat Edaran.txt', 'halaman-1.txt'].every((name) => filesNamed(name)[0]?.content),
      'the five uploads',
      20000
    );
    assert.deepEqual(uploads().binds.slice(bindsBefore).map((b) => [b.kind, b.local_path]), [['folder', 'Laporan']]);
    assert.deepEqual(uploads().folderCreates.slice().sort(), ['2024', 'Laporan', 'Pindaian.pdf']);
    const [scans] = folderNamed('Pindaian.pdf', root().id);
    assert.deepEqual(filesIn(scans.id).map((f) => f.client_path), ['Pindaian.pdf/halaman-1.txt']);
    assert.deepEqual(filesNamed('Pindaian.pdf'), []);
    const laporan = folderNamed('Laporan', root().id);
    assert.equal(laporan.length, 1);
    const [years] = folderNamed('2024', laporan[0].id);
    assert.deepEqual(filesIn(years.id).map((f) => [f.logical_name, f.client_path]).sort(), [
      ['a.xlsx', 'Laporan/2024/a.xlsx'],
      ['b.xlsx', 'Laporan/2024/b.xlsx']
    ]);
    assert.deepEqual(filesIn(laporan[0].id).map((f) => [f.logical_name, f.client_path]), [['Ringkasan.txt', 'Laporan/Ringkasan.txt']]);
    assert.ok(Buffer.from(filesNamed('a.xlsx')[0].content).equals(sheet), 'a.xlsx arrived byte for byte');
    const [loose] = filesNamed('Surat Edaran.txt');
    assert.equal(loose.folder_id, root().id);
    // No stand-in of the folder became a file of its own.
    assert.deepEqual(filesNamed('Laporan'), []);
    assert.equal(await toastText(), '');
    await eventually(async () => (await listed()).some((text) => text.includes('Laporan')), 'the new folder in the listing', 15000);
    await session.go(`lantara://localhost/grid?folder=${laporan[0].id}`);
    await eventually(async () => {
      const names = (await listed()).join('\n');
      return names.includes('2024') && names.includes('Ringkasan.txt');
    }, 'the dropped folder opened in the drive', 15000);
    await shot('desktop-drop-folder.png');
  });

  it('lets no framed page list or read what the drop held, while the own page can', async () => {
    // The folder drop before listed its files first, from id 0.
    const own = await session.runAsync(`const done = arguments[arguments.length - 1];
      fetch('/dropped-file?id=0', { headers: { 'X-Lantara-Page': '1' } }).then((r) => done(r.status), () => done(-1));`);
    assert.equal(own, 200);
    const attack = `(async () => {
      const P = 'lantara://localhost';
      const tries = [
        () => fetch(P + '/dropped-file?id=0'),
        () => fetch(P + '/dropped-file?id=0', { headers: { 'X-Lantara-Page': '1' } }),
        () => fetch(P + '/dropped-folder', { method: 'POST', headers: { 'X-Lantara-Page': '1', 'Content-Type': 'application/json' }, body: '{"name":"Laporan"}' }),
        () => fetch(P + '/dropped-folder', { method: 'POST', mode: 'no-cors', body: '{"name":"Laporan"}' })
      ];
      const seen = [];
      for (const t of tries) {
        try {
          const r = await t();
          seen.push(r.type === 'opaque' ? 'opaque' : r.status + ':' + (await r.text()).slice(0, 40));
        } catch (e) {
          seen.push('blocked');
        }
      }
      parent.postMessage({ dropAttack: seen }, '*');
    })();`;
    const html = `<!doctype html><script>${attack}</script>`;
    const results = await session.runAsync(
      `const done = arguments[arguments.length - 1];
      const html = arguments[0];
      const got = [];
      window.addEventListener('message', (e) => { if (e.data?.dropAttack) { got.push(e.data.dropAttack); if (got.length === 2) done(got); } });
      setTimeout(() => done(got), 10000);
      for (const make of [(f) => { f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = html; },
                          (f) => { f.src = 'data:text/html;charset=utf-8,' + encodeURIComponent(html); }]) {
        const f = document.createElement('iframe');
        make(f);
        document.body.appendChild(f);
      }`,
      [html]
    );
    assert.equal(results.length, 2, JSON.stringify(results));
    for (const seen of results) {
      assert.equal(seen.length, 4);
      for (const outcome of seen) assert.ok(['blocked', 'opaque'].includes(outcome) || outcome.startsWith('403:'), `a frame got ${outcome}`);
    }
  });

  it('a second drop while a dropped folder still uploads leaves the folder\'s waiting files readable', async () => {
    await openRoot();
    const dir = join(rig.home, 'seret-dua-kali');
    const names = ['01.txt', '02.txt', '03.txt', '04.txt', '05.txt', '06.txt'];
    for (const name of names) {
      mkdirSync(join(dir, 'Arsip Surat'), { recursive: true });
      writeFileSync(join(dir, 'Arsip Surat', name), `surat ${name}\n`.repeat(20000));
    }
    writeFileSync(join(dir, 'Disposisi.txt'), 'Disposisi kepala dinas.\n');
    // Three at a time, slowly: the last three wait for their turn while the second drop comes.
    uploads().readPaceMs = 700;
    await dropOnDrive([join(dir, 'Arsip Surat')]);
    await eventually(() => session.find('[data-testid="upload-row"]'), 'the first drop\'s rows', 10000);
    await dropOnDrive([join(dir, 'Disposisi.txt')]);
    // Not yet read (a file is made on the portal only after its content was read and hashed).
    assert.equal(filesNamed('06.txt').length, 0, 'the last file still waited for its turn at the second drop');
    uploads().readPaceMs = 0;
    await eventually(() => [...names, 'Disposisi.txt'].every((name) => filesNamed(name)[0]?.content), 'all seven uploads', 30000);
    for (const name of names) assert.equal(filesNamed(name)[0].client_path, `Arsip Surat/${name}`);
    assert.equal(await toastText(), '');
  });
});
