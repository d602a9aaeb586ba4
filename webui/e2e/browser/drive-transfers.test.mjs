// Files into and out of the drive in Chromium: drops with their binds and uploads, the upload
// panel, the reload guard, and the full preview opened from the listing or the address.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { eventually, openSignedIn, shot, toast, useRig } from './support.mjs';


const rig = useRig();

const drive = () => rig.portal.areas.drive;
const uploads = () => rig.portal.areas.uploads;
const root = () => drive().rootOf('opd-tevalo');
const folderNamed = (name, parent) => [...drive().folders.values()].filter((f) => f.name === name && (!parent || f.parent_id === parent));
const filesIn = (folderId) => [...rig.portal.files.values()].filter((f) => f.folder_id === folderId);
const fileNamed = (name) => [...rig.portal.files.entries()].find(([, f]) => f.logical_name === name);
const address = (page) => {
  const url = new URL(page.url());
  return url.pathname + url.search;
};
const section = (page) => page.locator('section[aria-label="Berkas"]');

async function signedIn(username = 'opd.tevalo', password = 'opd123', { desktop = false } = {}) {
  const opened = await openSignedIn(rig, username, password, { desktop });
  await opened.page.getByTestId('drive-body').waitFor();
  await eventually(async () => (await opened.page.locator('[data-drive-item]').count()) > 0, 'the listing');
  return opened;
}

/** Drops real File objects (made in the page) onto the drive's section through a DataTransfer. */
async function dropFiles(page, files) {
  const data = await page.evaluateHandle((list) => {
    const transfer = new DataTransfer();
    for (const { name, size } of list) transfer.items.add(new File([new Uint8Array(size).fill(65)], name));
    return transfer;
  }, files);
  await section(page).dispatchEvent('dragover', { dataTransfer: data });
  await section(page).dispatchEvent('drop', { dataTransfer: data });
}

/**
 * Drops a folder tree: Chromium cannot make directory entries for a synthetic drop, so the page
 * gets entries shaped like the browser's (batches of at most two from each reader).
 */
async function dropTree(page, paths) {
  await page.evaluate((list) => {
    const dir = (name) => ({ name, isFile: false, isDirectory: true, children: [], createReader() {
      let at = 0;
      return { readEntries: (done) => setTimeout(() => done(this.children.slice(at, (at += 2))), 0) };
    } });
    const top = dir('');
    for (const path of list) {
      const parts = path.split('/');
      let at = top;
      for (const part of parts.slice(0, -1)) {
        let next = at.children.find((c) => c.name === part);
        if (!next) at.children.push((next = dir(part)));
        at = next;
      }
      const file = new File([`isi ${path}`], parts.at(-1));
      at.children.push({ name: file.name, isFile: true, isDirectory: false, file: (done) => done(file) });
    }
    const data = { types: ['Files'], files: [], items: top.children.map((entry) => ({ kind: 'file', webkitGetAsEntry: () => entry })), dropEffect: 'none' };
    const target = document.querySelector('section[aria-label="Berkas"]');
    for (const type of ['dragover', 'drop']) {
      const event = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: data });
      target.dispatchEvent(event);
    }
  }, paths);
}

describe('drops onto the drive', () => {
  it('binds the first three of four dropped files, uploads all four with at most three open, and reloads', async () => {
    const { page, context } = await signedIn();
    rig.portal.clearLog();
    await dropFiles(page, ['a.txt', 'b.txt', 'c.txt', 'd.txt'].map((name) => ({ name, size: 300000 })));
    await eventually(() => filesIn(root().id).filter((f) => /^[a-d]\.txt$/.test(f.logical_name) && f.content).length === 4, 'four uploads');
    assert.deepEqual(uploads().binds.map((b) => [b.kind, b.local_path]), [['file', 'a.txt'], ['file', 'b.txt'], ['file', 'c.txt']]);
    const paths = rig.portal.log.map((r) => `${r.method} ${r.path}`);
    assert.ok(paths.lastIndexOf('POST /api/v1/sync/binds') < paths.indexOf('POST /api/v1/sync/files'), paths.join('\n'));
    assert.ok(uploads().maxOpenUploads <= 3, `open at once: ${uploads().maxOpenUploads}`);
    const created = filesIn(root().id).find((f) => f.logical_name === 'a.txt');
    assert.equal(created.client_path, 'a.txt');
    await eventually(async () => (await page.locator('[data-drive-item]', { hasText: 'd.txt' }).count()) === 1, 'the reloaded listing');
    await eventually(async () => (await page.getByTestId('upload-panel').count()) === 0, 'the panel to go');
    await context.close();
  });

  it('builds a dropped folder tree once even with a refused creation and same-named siblings allowed', async () => {
    const { page, context } = await signedIn();
    Object.assign(uploads(), { folderConflicts: 1, duplicateSiblings: true, folderDelayMs: 80 });
    await dropTree(page, ['Laporan/2024/a.xlsx', 'Laporan/2024/b.xlsx', 'Laporan/2024/c.xlsx', 'Laporan/ringkas.txt']);
    await eventually(() => [...rig.portal.files.values()].filter((f) => f.client_path?.startsWith('Laporan/') && f.content).length === 4, 'four uploads');
    assert.deepEqual(uploads().binds.map((b) => [b.kind, b.local_path]), [['folder', 'Laporan']]);
    assert.deepEqual(uploads().folderCreates, ['Laporan', '2024']);
    const [laporan] = folderNamed('Laporan', root().id);
    assert.equal(folderNamed('Laporan', root().id).length, 1);
    const years = folderNamed('2024', laporan.id);
    assert.equal(years.length, 1);
    assert.deepEqual(filesIn(years[0].id).map((f) => [f.logical_name, f.client_path]).sort(), [
      ['a.xlsx', 'Laporan/2024/a.xlsx'],
      ['b.xlsx', 'Laporan/2024/b.xlsx'],
      ['c.xlsx', 'Laporan/2024/c.xlsx']
    ]);
    assert.deepEqual(filesIn(laporan.id).map((f) => f.logical_name), ['ringkas.txt']);
    await context.close();
  });

  it('uploads the later files of a dropped folder whose creation was refused once', async () => {
    const { page, context } = await signedIn();
    drive().refuse({ method: 'POST', path: '/api/v1/folders', status: 500, error: 'gangguan sementara' });
    const names = ['a', 'b', 'c', 'd', 'e'].map((n) => `${n}.txt`);
    await dropTree(page, names.map((name) => `Rapat/2025/${name}`));
    await eventually(async () => (await toast(page).innerText().catch(() => '')) === '[E-ADM-012] Gagal unggah', 'E-ADM-012');
    const arrived = () => [...rig.portal.files.values()].filter((f) => f.client_path?.startsWith('Rapat/2025/') && f.content);
    // The file whose creation was refused is lost and reported; the others of the pool and every later file arrive.
    await eventually(() => arrived().length === names.length - 1, 'the other uploads');
    await eventually(async () => (await page.getByTestId('upload-panel').count()) === 0, 'the panel to go');
    assert.deepEqual(uploads().folderCreates, ['Rapat', 'Rapat', '2025']);
    const [rapat, ...extra] = folderNamed('Rapat', root().id);
    assert.deepEqual(extra, []);
    const [year] = folderNamed('2025', rapat.id);
    const kept = filesIn(year.id).map((f) => f.logical_name).sort();
    assert.equal(kept.length, 4);
    assert.ok(kept.includes('d.txt') && kept.includes('e.txt'), kept.join(', '));
    await context.close();
  });

  it('leaves no empty entry behind when the content step is refused, so a retry ends in one file', async () => {
    const { page, context } = await signedIn();
    drive().refuse({ method: 'PUT', path: /^\/api\/v1\/sync\/files\/[^/]+\/content$/, status: 500, error: 'penyimpanan sibuk' });
    rig.portal.clearLog();
    await dropFiles(page, [{ name: 'notulen.txt', size: 2000 }]);
    await eventually(async () => (await toast(page).innerText().catch(() => '')) === '[E-ADM-012] Gagal unggah', 'E-ADM-012');
    await eventually(() => rig.portal.requests('DELETE').length === 1, 'the clean-up');
    const [created] = rig.portal.requests('POST', '/api/v1/sync/files');
    assert.ok(created);
    assert.equal(filesIn(root().id).filter((f) => f.logical_name === 'notulen.txt').length, 0);
    await dropFiles(page, [{ name: 'notulen.txt', size: 2000 }]);
    await eventually(async () => (await page.locator('[data-drive-item]', { hasText: 'notulen.txt' }).count()) === 1, 'the reloaded listing');
    const kept = filesIn(root().id).filter((f) => f.logical_name === 'notulen.txt');
    assert.equal(kept.length, 1);
    assert.equal(kept[0].content.length, 2000);
    await context.close();
  });

  it('uploads nothing when the bind registration fails', async () => {
    const { page, context } = await signedIn();
    uploads().failBinds = 1;
    rig.portal.clearLog();
    await dropFiles(page, [{ name: 'x.txt', size: 10 }]);
    await eventually(async () => (await toast(page).innerText().catch(() => '')) === '[E-ADM-012] Gagal unggah', 'E-ADM-012');
    await page.waitForTimeout(200);
    assert.equal(rig.portal.requests('POST', '/api/v1/sync/files').length, 0);
    assert.equal(await page.getByTestId('upload-panel').count(), 0);
    await context.close();
  });

  it('ignores a drop of text', async () => {
    const { page, context } = await signedIn();
    rig.portal.clearLog();
    const data = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      transfer.setData('text/plain', 'halo');
      return transfer;
    });
    await section(page).dispatchEvent('drop', { dataTransfer: data });
    await page.waitForTimeout(200);
    assert.equal(rig.portal.requests('POST', '/api/v1/sync/binds').length, 0);
    await context.close();
  });
});

describe('the upload panel and the reload guard', () => {
  it('shows progress up to 100 against a slow server, waits for the network while offline, and the row leaves 700 ms later', async () => {
    const { page, context } = await signedIn();
    uploads().readPaceMs = 25;
    await dropFiles(page, [{ name: 'besar.bin', size: 6 * 1024 * 1024 }]);
    const pct = page.getByTestId('upload-pct');
    const seen = new Set();
    await eventually(async () => {
      const text = await pct.innerText().catch(() => '');
      const n = Number.parseInt(text, 10);
      if (n > 8 && n < 100) seen.add(n);
      return seen.size >= 2;
    }, 'progress between 8 and 100', 15000);
    assert.equal(await page.getByTestId('upload-title').innerText(), '1 proses');
    await shot(page, 'drive-upload-panel.png');
    await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    assert.equal(await page.getByTestId('upload-title').innerText(), 'Menunggu jaringan');
    assert.equal(await pct.innerText(), 'Menunggu jaringan');
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    assert.match(await pct.innerText(), /^\d+%$/);
    uploads().readPaceMs = 0;
    await eventually(async () => (await pct.innerText().catch(() => '')) === '100%', '100 %', 15000);
    const full = Date.now();
    await page.getByTestId('upload-row').waitFor({ state: 'detached' });
    const lingered = Date.now() - full;
    assert.ok(lingered >= 450 && lingered < 1500, `row stayed ${lingered} ms`);
    await context.close();
  });

  it('asks before a reload while uploads run, and reloads at once with none', async () => {
    const { page, context } = await signedIn();
    uploads().readPaceMs = 40;
    await dropFiles(page, [{ name: 'lambat.bin', size: 4 * 1024 * 1024 }]);
    await page.getByTestId('upload-row').waitFor();
    await page.evaluate(() => (window.__stay = true));
    await page.keyboard.press('F5');
    const dialog = page.getByTestId('confirm-dialog');
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Proses masih berjalan[\s\S]*Unggah masih berjalan\. Muat ulang akan membatalkan proses yang belum selesai\./);
    await dialog.getByRole('button', { name: 'Tetap di halaman' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+r');
    await dialog.getByRole('button', { name: 'Batalkan proses' }).click();
    await page.waitForFunction(() => !window.__stay);
    await page.getByTestId('drive-body').waitFor();
    // With nothing uploading, F5 reloads without asking.
    await page.evaluate(() => (window.__stay = true));
    await page.keyboard.press('F5');
    await page.waitForFunction(() => !window.__stay);
    assert.equal(await page.getByTestId('confirm-dialog').count(), 0);
    await context.close();
  });
});

describe('local binds and the sync state', () => {
  it('raises E-ADM-013 with each button\'s text when no desktop answers', async () => {
    const { page, context } = await signedIn();
    await page.getByTestId('bind-folder').click();
    await eventually(async () => (await toast(page).innerText().catch(() => '')) === '[E-ADM-013] Buka aplikasi desktop Lantara Data untuk ikat folder lokal (sinkron realtime).', 'the folder text');
    await page.getByTestId('bind-files').click();
    await eventually(async () => (await toast(page).innerText().catch(() => '')) === '[E-ADM-013] Buka aplikasi desktop Lantara Data untuk ikat berkas lokal (sinkron realtime).', 'the files text');
    await context.close();
  });

  it('binds through the desktop, reloads once and shows badges and the count of waiting files', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123', { desktop: true });
    drive().addFile({ folder_id: root().id, name: 'Menunggu A.txt', status: 'pending' });
    drive().addFile({ folder_id: root().id, name: 'Menunggu B.txt', status: 'pending' });
    drive().addFile({ folder_id: root().id, name: 'Diproses.txt', status: 'extracting' });
    await page.waitForTimeout(300);
    // Nothing polls: the new states show only after the folder is loaded again.
    assert.equal(await page.locator('[aria-label="Sinkron"]').count(), 0);
    const loads = () => rig.portal.requests('GET', `/api/v1/folders/${root().id}`).length;
    const before = loads();
    rig.portal.clearLog();
    rig.portal.script({ method: 'POST', path: '/api/pick-folder', status: 200, body: { ok: true, path: '/home/operator/Laporan' } });
    await page.getByTestId('bind-folder').click();
    await eventually(async () => (await toast(page).innerText().catch(() => '')).includes('Folder lokal terikat. Perubahan disinkron realtime.'), 'the bind notice');
    await eventually(async () => (await page.locator('[aria-label="Sinkron"]').count()) === 3, 'three badges');
    assert.equal((await page.getByTestId('sync-toast').innerText()).trim(), 'Sinkron 2 berkas');
    assert.equal(loads(), 1);
    void before;
    assert.deepEqual(rig.portal.log.filter((r) => r.desktop && !r.path.startsWith('/api/v1')).map((r) => `${r.method} ${r.path}`), ['GET /health', 'POST /session', 'POST /api/pick-folder']);
    await shot(page, 'drive-sync-toast.png');
    await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    assert.equal((await page.getByTestId('sync-toast').innerText()).trim(), 'Menunggu jaringan');
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    assert.equal((await page.getByTestId('sync-toast').innerText()).trim(), 'Sinkron 2 berkas');
    // A cancelled pick says nothing and reloads nothing (the fake's default answer is a cancel).
    rig.portal.clearLog();
    await page.getByTestId('bind-files').click();
    await eventually(() => rig.portal.requests('POST', '/api/pick-file').length === 1, 'the pick');
    await page.waitForTimeout(300);
    assert.equal(rig.portal.requests('GET', `/api/v1/folders/${root().id}`).length, 0);
    await context.close();
  });
});

describe('the full preview', () => {
  async function openByAddress(page, name) {
    const [id, record] = fileNamed(name);
    await page.goto(`/grid?folder=${record.folder_id}&file=${id}`);
    await page.getByTestId('file-preview').waitFor();
    await eventually(async () => (await page.locator('.preview-loading').count()) === 0, 'the preview to load', 15000);
    return { id, record };
  }

  it('opens a file from the address, and "Kembali" returns to the listing without file=', async () => {
    const { page, context } = await signedIn();
    const { record } = await openByAddress(page, 'Foto Kantor Dinas.png');
    const image = page.locator('.file-preview img');
    await image.waitFor();
    await eventually(() => image.evaluate((img) => img.complete && img.naturalWidth > 0), 'the picture');
    await shot(page, 'drive-preview-image.png');
    await page.getByRole('button', { name: 'Kembali' }).first().click();
    await page.getByTestId('drive-body').waitFor();
    assert.equal(address(page), `/grid?folder=${record.folder_id}`);
    await context.close();
  });

  it('previews a PDF served as octet-stream through the built-in viewer', async () => {
    const { page, context } = await signedIn();
    uploads().contentType = 'application/octet-stream';
    await openByAddress(page, 'Standar Pelayanan Publik.pdf');
    const frame = page.locator('iframe[title="PDF"]');
    await frame.waitFor();
    const type = await frame.evaluate(async (node) => (await (await fetch(node.src)).blob()).type);
    assert.equal(type, 'application/pdf');
    await shot(page, 'drive-preview-pdf.png');
    await context.close();
  });

  it('previews Word and PowerPoint files of the demo drive', async () => {
    const { page, context } = await signedIn();
    await openByAddress(page, 'Rencana Kerja 2025.docx');
    await page.locator('.office-host section.docx').first().waitFor({ timeout: 15000 });
    assert.match(await page.locator('.office-host').innerText(), /Rencana Kerja 2025/);
    await shot(page, 'drive-preview-docx.png');
    await openByAddress(page, 'Paparan Kinerja Triwulan III.pptx');
    await eventually(async () => /Paparan Kinerja Triwulan III/.test(await page.locator('.office-host').innerText()), 'the slides', 15000);
    await shot(page, 'drive-preview-pptx.png');
    await context.close();
  });

  it('plays a video and an audio file made with ffmpeg only when asked to', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'lantara-media-'));
    try {
      const make = (args, name) => {
        execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, join(dir, name)]);
        return readFileSync(join(dir, name));
      };
      drive().addFile({ folder_id: root().id, name: 'Sosialisasi.webm', content: make(['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-t', '1', '-c:v', 'libvpx', '-b:v', '200k'], 'v.webm') });
      drive().addFile({ folder_id: root().id, name: 'Rekaman Rapat.ogg', content: make(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', '-c:a', 'libvorbis'], 'a.ogg') });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    const { page, context } = await signedIn();
    for (const [name, selector] of [['Sosialisasi.webm', '.file-preview video'], ['Rekaman Rapat.ogg', '.file-preview audio']]) {
      await openByAddress(page, name);
      const media = page.locator(selector);
      await media.waitFor();
      await eventually(() => media.evaluate((m) => m.readyState >= 1 && m.duration > 0.5), `${name} to load`, 10000);
      assert.deepEqual(await media.evaluate((m) => ({ controls: m.controls, paused: m.paused, autoplay: m.autoplay })), { controls: true, paused: true, autoplay: false });
    }
    await context.close();
  });

  it('raises nothing for a failed "Unduh" in the bar, like the item menu, and downloads on the next try', async () => {
    const { page, context } = await signedIn();
    const { id } = await openByAddress(page, 'Catatan Rapat.txt');
    await page.locator('.preview-text').waitFor();
    const unduh = page.getByTestId('file-detail-bar').getByRole('button', { name: 'Unduh' });
    rig.portal.clearLog();
    rig.portal.script({ method: 'GET', path: `/api/v1/sync/files/${id}/content`, status: 500, body: { error: 'rusak' } });
    await unduh.click();
    await eventually(() => rig.portal.requests('GET', `/api/v1/sync/files/${id}/content`).length === 1, 'the download request');
    // Bounded look for a notice that must not come.
    await page.waitForTimeout(400);
    assert.equal(await toast(page).count(), 0);
    const download = page.waitForEvent('download', { timeout: 5000 });
    await unduh.click();
    assert.equal((await download).suggestedFilename(), 'Catatan Rapat.txt');
    assert.equal(await toast(page).count(), 0);
    await context.close();
  });

  it('shows E-ADM-006 when the content cannot be fetched', async () => {
    const { page, context } = await signedIn();
    const [id] = fileNamed('Catatan Rapat.txt');
    rig.portal.script({ method: 'GET', path: `/api/v1/sync/files/${id}/content`, status: 500, body: { error: 'rusak' } });
    await openByAddress(page, 'Catatan Rapat.txt');
    await eventually(async () => (await toast(page).innerText().catch(() => '')) === '[E-ADM-006] Gagal pratinjau', 'E-ADM-006');
    assert.equal(await page.locator('.preview-text').count(), 0);
    await context.close();
  });
});
