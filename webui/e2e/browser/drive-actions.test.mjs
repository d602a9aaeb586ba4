// The drive's item actions, selection and marquee in Chromium with the real mouse, against the
// fake portal's request log.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { eventually as poll, openSignedIn, toast, useRig } from './support.mjs';

// A machine shared with other test runs can be slow: waits are generous, checks stay exact.
const eventually = (check, what, ms = 15000) => poll(check, what, ms);

const rig = useRig();

const drive = () => rig.portal.areas.drive;
const folderId = (name) => [...drive().folders.values()].find((f) => f.name === name).id;
const fileId = (name) => [...rig.portal.files.entries()].find(([, f]) => f.logical_name === name)[0];
const item = (page, id) => page.locator(`[data-drive-item][data-drive-id="${id}"]`);
const selectedIds = (page) => page.locator('[data-drive-item].is-selected').evaluateAll((els) => els.map((e) => e.getAttribute('data-drive-id')));
const changes = () => rig.portal.log.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body]);

async function signedIn(username, password, viewport = { width: 1280, height: 800 }) {
  const opened = await openSignedIn(rig, username, password, { viewport });
  // administrators start on the dashboard
  if (username !== 'admin') await opened.page.locator('[data-drive-item]').first().waitFor();
  return opened;
}

async function menuEntries(page, target) {
  // Away from any menu first, so that only the wanted one opens.
  await page.mouse.move(1, 1);
  await eventually(async () => (await page.getByTestId('item-menu-panel').count()) === 0, 'menus closed');
  await target.hover();
  const box = await target.getByTestId('item-menu-toggle').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const panel = page.getByTestId('item-menu-panel');
  await panel.waitFor();
  return panel.locator('button').allInnerTexts();
}

async function menuAction(page, target, key) {
  await menuEntries(page, target);
  await page.getByTestId(`item-menu-${key}`).click();
}

async function toastIs(page, text) {
  await eventually(async () => (await toast(page).innerText().catch(() => '')) === text, text);
}

describe('item actions', () => {
  it('creates, renames and deletes with exactly the expected bodies', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    rig.portal.clearLog();

    await page.getByTestId('drive-new-folder').click();
    const prompt = page.getByTestId('prompt');
    assert.equal(await prompt.getByRole('heading').innerText(), 'Folder baru');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'prompt-input');
    assert.equal(await page.getByTestId('prompt-save').isDisabled(), true);
    await page.getByTestId('prompt-input').fill('   ');
    assert.equal(await page.getByTestId('prompt-save').isDisabled(), true);
    await page.getByTestId('prompt-input').fill('  Arsip 2026 ');
    await page.keyboard.press('Enter');
    const made = await eventually(() => [...drive().folders.values()].find((f) => f.name === 'Arsip 2026'), 'the new folder');
    await item(page, made.id).waitFor();

    await menuAction(page, item(page, made.id), 'edit');
    assert.equal(await prompt.getByRole('heading').innerText(), 'Edit nama folder');
    assert.equal(await page.getByTestId('prompt-input').inputValue(), 'Arsip 2026');
    await page.getByTestId('prompt-input').fill('Arsip Digital');
    await page.getByTestId('prompt-save').click();
    await eventually(async () => (await item(page, made.id).innerText()).includes('Arsip Digital'), 'renamed folder');

    const note = fileId('Catatan Rapat.txt');
    await menuAction(page, item(page, note), 'edit');
    assert.equal(await prompt.getByRole('heading').innerText(), 'Edit nama berkas');
    assert.equal(await page.getByTestId('prompt-input').inputValue(), 'Catatan Rapat.txt');
    await page.getByTestId('prompt-input').fill('Notulen Rapat.txt');
    await page.keyboard.press('Enter');
    await eventually(async () => (await item(page, note).innerText()).includes('Notulen Rapat.txt'), 'renamed file');

    await menuAction(page, item(page, note), 'delete');
    const dialog = page.getByTestId('confirm-dialog');
    assert.equal(await dialog.getByRole('heading').innerText(), 'Hapus berkas ini?');
    assert.equal(await page.getByTestId('confirm-message').innerText(), 'Berkas dihapus permanen dan tidak bisa dikembalikan.');
    await page.getByTestId('confirm-ok').click();
    await toastIs(page, '[OK] Penghapusan permanen selesai');
    await eventually(async () => (await item(page, note).count()) === 0, 'file gone');

    await menuAction(page, item(page, made.id), 'delete');
    assert.equal(await dialog.getByRole('heading').innerText(), 'Hapus folder Arsip Digital?');
    assert.equal(await page.getByTestId('confirm-message').innerText(), 'Folder dihapus permanen bersama isi di dalamnya. Tidak bisa dikembalikan.');
    await page.getByTestId('confirm-ok').click();
    await eventually(async () => (await item(page, made.id).count()) === 0, 'folder gone');

    assert.deepEqual(changes(), [
      ['POST', '/api/v1/folders', JSON.stringify({ parent_id: 'root-tevalo', name: 'Arsip 2026' })],
      ['PATCH', `/api/v1/folders/${made.id}`, JSON.stringify({ name: 'Arsip Digital' })],
      ['PATCH', `/api/v1/sync/files/${note}`, JSON.stringify({ logical_name: 'Notulen Rapat.txt' })],
      ['DELETE', `/api/v1/sync/files/${note}`, ''],
      ['DELETE', `/api/v1/folders/${made.id}`, '']
    ]);
    // every change reloads the open folder
    assert.equal(rig.portal.requests('GET', '/api/v1/folders/root-tevalo').length, 5);
    await context.close();
  });

  it('shows the codes of refusals and sends nothing for a cancelled prompt or dialog', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    rig.portal.clearLog();
    await page.getByTestId('drive-new-folder').click();
    await page.getByTestId('prompt-input').fill('Surat Masuk');
    await page.getByTestId('prompt-save').click();
    await toastIs(page, '[E-ADM-002] Gagal simpan');

    await page.getByTestId('drive-new-folder').click();
    await page.getByTestId('prompt-input').fill('Batal saja');
    await page.getByTestId('prompt-cancel').click();
    await page.getByTestId('drive-new-folder').click();
    await page.getByTestId('prompt-backdrop').click({ position: { x: 5, y: 5 } });
    assert.equal(await page.getByTestId('prompt').count(), 0);

    const data = fileId('Data Pegawai.xlsx');
    drive().refuse({ method: 'PATCH', path: `/api/v1/sync/files/${data}`, status: 403, error: 'akses ditolak' });
    await menuAction(page, item(page, data), 'edit');
    await page.getByTestId('prompt-input').fill('Data ASN.xlsx');
    await page.keyboard.press('Enter');
    await toastIs(page, '[E-ADM-002] Gagal simpan');

    await menuAction(page, item(page, data), 'delete');
    await page.getByTestId('confirm-cancel').click();
    drive().refuse({ method: 'DELETE', path: `/api/v1/sync/files/${data}`, status: 500, error: 'gagal' });
    await menuAction(page, item(page, data), 'delete');
    await page.getByTestId('confirm-ok').click();
    await toastIs(page, '[E-ADM-003] Gagal hapus');
    await item(page, data).waitFor();

    assert.deepEqual(changes().map(([m, p]) => `${m} ${p}`), [
      'POST /api/v1/folders',
      `PATCH /api/v1/sync/files/${data}`,
      `DELETE /api/v1/sync/files/${data}`
    ]);
    await context.close();
  });

  it('offers each item the entries of its type and role', async () => {
    const opd = await signedIn('opd.tevalo', 'opd123');
    assert.deepEqual(await menuEntries(opd.page, item(opd.page, fileId('Data Pegawai.xlsx'))), ['Buka', 'Select', 'Informasi', 'Edit', 'Unduh', 'Hapus']);
    await opd.page.keyboard.press('Escape');
    assert.deepEqual(await menuEntries(opd.page, item(opd.page, folderId('Arsip'))), ['Buka', 'Select', 'Informasi', 'Edit', 'Hapus']);
    await opd.context.close();

    const admin = await signedIn('admin', 'admin123');
    await admin.page.getByTestId('view-grid').click();
    assert.deepEqual(await menuEntries(admin.page, item(admin.page, 'root-tevalo')), ['Buka', 'Informasi']);
    await admin.page.keyboard.press('Escape');
    await admin.page.mouse.move(1, 1);
    await eventually(async () => (await admin.page.getByTestId('item-menu-panel').count()) === 0, 'menu closed');
    await item(admin.page, 'root-tevalo').dblclick();
    await item(admin.page, folderId('Arsip')).waitFor();
    assert.deepEqual(await menuEntries(admin.page, item(admin.page, folderId('Arsip'))), ['Buka', 'Informasi']);
    await admin.page.keyboard.press('Escape');
    assert.deepEqual(await menuEntries(admin.page, item(admin.page, fileId('Data Pegawai.xlsx'))), ['Buka', 'Informasi', 'Unduh']);
    await admin.context.close();
  });

  it('shows folder and file details in the column and closes them with "Tutup"', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await menuAction(page, item(page, folderId('Laporan Keuangan')), 'view');
    const panel = page.getByTestId('detail-panel');
    assert.equal(await page.getByTestId('detail-name').innerText(), 'Laporan Keuangan');
    assert.match(await panel.innerText(), /Ukuran\s+2\.8 MB/);
    await panel.getByRole('button', { name: 'Buka' }).click();
    await eventually(async () => (await page.getByTestId('drive-breadcrumb').count()) === 1, 'the folder opened');
    assert.equal(await page.getByTestId('detail-panel').count(), 0);
    await page.getByTestId('drive-back').click();
    await menuAction(page, item(page, fileId('Foto Kantor Dinas.png')), 'view');
    assert.equal(await page.getByTestId('detail-name').innerText(), 'Foto Kantor Dinas.png');
    assert.equal(await panel.locator('img.thumb').count(), 1);
    await page.getByTestId('detail-close').click();
    assert.equal(await page.getByTestId('detail-panel').count(), 0);
    await context.close();
  });

  it('fetches thumbnails only for images with content, once, also after a rename', async () => {
    const root = 'root-tevalo';
    rig.portal.files.set('tanpa-isi', { logical_name: 'Belum Terunggah.png', client_path: 'x', folder_id: root, content: null, sha256: null, status: 'pending' });
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    const photo = fileId('Foto Kantor Dinas.png');
    await eventually(async () => (await item(page, photo).locator('img.thumb').count()) === 1, 'the thumbnail');
    assert.equal(await item(page, 'tanpa-isi').getByRole('img', { name: 'Sinkron' }).count(), 1, 'pending file shows the sync badge');
    await menuAction(page, item(page, photo), 'edit');
    await page.getByTestId('prompt-input').fill('Kantor Dinas Tevalo.png');
    await page.keyboard.press('Enter');
    await eventually(async () => (await item(page, photo).innerText()).includes('Kantor Dinas Tevalo.png'), 'renamed');
    assert.equal(await item(page, photo).locator('img.thumb').count(), 1);
    const contentPaths = rig.portal.requests('GET').map((r) => r.path).filter((p) => p.endsWith('/content'));
    assert.deepEqual(contentPaths, [`/api/v1/sync/files/${photo}/content`]);
    await context.close();
  });
});

/** The point in the middle of a box's left padding strip above it: empty space of the listing. */
async function boxOf(locator) {
  const box = await locator.boundingBox();
  return { ...box, right: box.x + box.width, bottom: box.y + box.height };
}

describe('selection and marquee', () => {
  it('starts at 8 px, selects exactly the tiles it crosses, replaces without Ctrl and adds with it', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    const ids = await page.locator('[data-drive-item]').evaluateAll((els) => els.map((e) => e.getAttribute('data-drive-id')));
    const [a, b, c, d] = await Promise.all(ids.slice(0, 4).map((id) => boxOf(item(page, id))));
    // Empty space: the gap of the body's top padding above the first row.
    const startX = a.x + 20;
    const startY = a.y - 4;

    await page.mouse.move(startX, startY);
    await page.mouse.down();
    await page.mouse.move(startX + 7, startY, { steps: 3 });
    assert.equal(await page.getByTestId('marquee').count(), 0, '7 px is still a click');
    await page.mouse.up();
    assert.equal(await page.getByTestId('select-toast').count(), 0);

    await page.mouse.move(startX, startY);
    await page.mouse.down();
    await page.mouse.move(startX + 8, startY, { steps: 2 });
    assert.equal(await page.getByTestId('marquee').count(), 1, '8 px starts the marquee');
    await page.mouse.move(b.x + 30, a.y + 40, { steps: 6 });
    assert.deepEqual(await selectedIds(page), [], 'the selection waits for the release');
    await page.mouse.up();
    assert.deepEqual(await selectedIds(page), ids.slice(0, 2));
    assert.equal(await page.getByTestId('select-toast').locator('.count').innerText(), '2 terpilih');
    assert.equal(await page.getByTestId('marquee').count(), 0);
    assert.equal(await page.getByTestId('item-check').count(), ids.length, 'check boxes in select mode');

    // again without Ctrl over the third and fourth: they replace the first two
    await page.mouse.move(c.x + 20, c.y - 4);
    await page.mouse.down();
    await page.mouse.move(d.x + 30, c.y + 40, { steps: 6 });
    await page.mouse.up();
    assert.deepEqual(await selectedIds(page), ids.slice(2, 4));

    // with Ctrl over the first: added after the existing ones
    await page.keyboard.down('Control');
    await page.mouse.move(startX, startY);
    await page.mouse.down();
    await page.mouse.move(a.x + 40, a.y + 40, { steps: 6 });
    await page.mouse.up();
    await page.keyboard.up('Control');
    assert.deepEqual((await selectedIds(page)).sort(), [ids[0], ids[2], ids[3]].sort());
    assert.equal(await page.getByTestId('select-toast').locator('.count').innerText(), '3 terpilih');

    // a press on a tile starts no marquee; a click on empty space leaves select mode
    await page.mouse.move(a.x + a.width / 2, a.y + a.height - 10);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width / 2 + 40, a.y + a.height + 30, { steps: 5 });
    assert.equal(await page.getByTestId('marquee').count(), 0);
    await page.mouse.up();
    assert.equal(await page.getByTestId('select-toast').locator('.count').innerText(), '3 terpilih');
    const body = await boxOf(page.getByTestId('drive-body'));
    await page.mouse.click(body.x + 30, body.bottom - 30);
    assert.equal(await page.getByTestId('select-toast').count(), 0);
    assert.deepEqual(await selectedIds(page), []);
    await context.close();
  });

  it('scrolls while the pointer is held near the bottom edge and extends the rectangle', async () => {
    const many = drive().addFolder({ name: 'Arsip Surat 2020', parent_id: 'root-tevalo' });
    for (let i = 1; i <= 60; i += 1) drive().addFile({ folder_id: many.id, name: `Surat Keluar ${String(i).padStart(3, '0')}.pdf`, size: 20000 + i });
    const { page, context } = await signedIn('opd.tevalo', 'opd123', { width: 1100, height: 600 });
    await page.goto(`/grid?folder=${many.id}`);
    await page.locator('[data-drive-item]').first().waitFor();
    const first = await boxOf(page.locator('[data-drive-item]').first());
    const body = await boxOf(page.getByTestId('drive-body'));
    const scrollTop = () => page.getByTestId('drive-body').evaluate((el) => el.scrollTop);
    assert.equal(await scrollTop(), 0);
    await page.mouse.move(first.x + 20, first.y - 4);
    await page.mouse.down();
    await page.mouse.move(first.x + first.width + 60, body.bottom - 100, { steps: 5 });
    const heightBefore = await page.getByTestId('marquee').evaluate((el) => el.getBoundingClientRect().height);
    assert.equal(await scrollTop(), 0, 'no scrolling outside the edge zone');
    await page.mouse.move(first.x + first.width + 60, body.bottom - 20, { steps: 2 });
    const startedAt = await scrollTop();
    await page.waitForTimeout(400);
    const scrolled = (await scrollTop()) - startedAt;
    // 16 px per frame: at 60 frames a second about 24 frames in 400 ms; allow a slow machine.
    assert.ok(scrolled >= 64, `scrolled only ${scrolled} px`);
    assert.equal(scrolled % 16, 0, `steps of 16 px (${scrolled})`);
    const rect = await page.getByTestId('marquee').evaluate((el) => ({ h: el.offsetHeight }));
    assert.ok(rect.h > heightBefore + 60, 'the rectangle grows with the scrolling');
    await page.mouse.move(first.x + first.width + 60, body.y + body.height / 2, { steps: 2 });
    const stopped = await scrollTop();
    await page.waitForTimeout(150);
    assert.equal(await scrollTop(), stopped, 'leaving the edge zone stops the scrolling');
    await page.mouse.up();
    // two columns, and more rows than were in view before the scrolling (three)
    const count = Number((await page.getByTestId('select-toast').locator('.count').innerText()).split(' ')[0]);
    assert.ok(count >= 8 && count % 2 === 0, `selected ${count}`);
    await context.close();
  });

  it('lets an administrator select roots with the marquee, with "Batal" only', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    await page.getByTestId('view-grid').click();
    await item(page, 'root-tevalo').waitFor();
    const a = await boxOf(item(page, 'root-tevalo'));
    const b = await boxOf(item(page, 'root-pendidikan'));
    await page.mouse.move(a.x + 20, a.y - 4);
    await page.mouse.down();
    await page.mouse.move(b.x + 20, a.y + 30, { steps: 5 });
    await page.mouse.up();
    const toastBox = page.getByTestId('select-toast');
    assert.equal(await toastBox.locator('.count').innerText(), '2 terpilih');
    assert.deepEqual(await toastBox.getByRole('button').allInnerTexts(), ['Batal']);
    await toastBox.getByRole('button', { name: 'Batal' }).click();
    assert.equal(await page.getByTestId('select-toast').count(), 0);
    await context.close();
  });

  it('bulk delete stops at the failing second file: one deleted, the code shown, two still selected', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    const names = ['Catatan Rapat.txt', 'Data Pegawai.xlsx', 'Rencana Kerja 2025.docx'];
    const [f1, f2, f3] = names.map(fileId);
    await menuAction(page, item(page, f1), 'select');
    assert.equal(await page.getByTestId('select-toast').locator('.count').innerText(), '1 terpilih');
    await item(page, f2).getByTestId('item-check').check();
    await item(page, f3).getByTestId('item-check').check();
    assert.equal(await page.getByTestId('select-toast').locator('.count').innerText(), '3 terpilih');
    drive().refuse({ method: 'DELETE', path: `/api/v1/sync/files/${f2}`, status: 500, error: 'gagal' });
    rig.portal.clearLog();
    await page.getByTestId('bulk-delete').click();
    assert.equal(await page.getByTestId('confirm-dialog').getByRole('heading').innerText(), 'Hapus 3 item terpilih?');
    assert.equal(await page.getByTestId('confirm-message').innerText(), 'Item dihapus permanen dan tidak bisa dikembalikan.');
    await page.getByTestId('confirm-ok').click();
    await toastIs(page, '[E-ADM-003] Gagal hapus');
    await eventually(async () => (await item(page, f1).count()) === 0, 'the first file gone');
    assert.deepEqual(changes().map(([m, p]) => `${m} ${p}`), [`DELETE /api/v1/sync/files/${f1}`, `DELETE /api/v1/sync/files/${f2}`]);
    assert.equal(await page.getByTestId('select-toast').locator('.count').innerText(), '2 terpilih');
    assert.deepEqual((await selectedIds(page)).sort(), [f2, f3].sort());
    // the retry deletes the rest
    await page.getByTestId('bulk-delete').click();
    assert.equal(await page.getByTestId('confirm-dialog').getByRole('heading').innerText(), 'Hapus 2 item terpilih?');
    await page.getByTestId('confirm-ok').click();
    await toastIs(page, '[OK] Penghapusan permanen selesai (2)');
    assert.equal(await page.getByTestId('select-toast').count(), 0);
    assert.equal(await item(page, f3).count(), 0);
    await context.close();
  });

  it('unticking the last check box leaves select mode; a folder load empties the selection', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    const arsip = folderId('Arsip');
    await menuAction(page, item(page, arsip), 'select');
    // the check box goes away with select mode, so it is clicked rather than "unchecked"
    await item(page, arsip).getByTestId('item-check').click();
    assert.equal(await page.getByTestId('select-toast').count(), 0);
    await menuAction(page, item(page, arsip), 'select');
    await item(page, folderId('Surat Masuk')).dblclick();
    await eventually(async () => (await page.getByTestId('drive-breadcrumb').count()) === 1, 'sub-folder');
    assert.equal(await page.getByTestId('select-toast').count(), 0);
    await page.getByTestId('drive-back').click();
    await item(page, arsip).waitFor();
    assert.deepEqual(await selectedIds(page), []);
    await context.close();
  });
});
