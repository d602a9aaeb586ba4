// The drive in Chromium against the fake portal: where it opens, browsing with the address kept in
// step, deep links, the AI page kept alive, and screenshots of the finished pages.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { eventually as poll, openSignedIn, shot, toast, useRig } from './support.mjs';

// A machine shared with other test runs can be slow: waits are generous, checks stay exact.
const eventually = (check, what, ms = 15000) => poll(check, what, ms);


const rig = useRig();

const drive = () => rig.portal.areas.drive;
const folderId = (name) => [...drive().folders.values()].find((f) => f.name === name).id;
const address = (page) => {
  const url = new URL(page.url());
  return url.pathname + url.search;
};
const item = (page, id) => page.locator(`[data-drive-item][data-drive-id="${id}"]`);
const crumbs = (page) => page.getByTestId('drive-breadcrumb').innerText().then((t) => t.replace(/\s+/g, ' ').trim());

/** Opens an item's menu the way a mouse does (hovering its toggle) and picks an entry. */
async function menuAction(page, target, key) {
  await target.hover();
  // The opened panel's hover strip covers the toggle, so the pointer is moved rather than "hovered".
  const box = await target.getByTestId('item-menu-toggle').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.getByTestId(`item-menu-${key}`).click();
}

async function signedIn(username, password, viewport = { width: 1280, height: 800 }) {
  const opened = await openSignedIn(rig, username, password, { viewport });
  return opened;
}

async function settled(page) {
  await page.getByTestId('drive-body').waitFor();
  await eventually(async () => (await page.getByTestId('drive-state').count()) === 0 || (await page.getByTestId('drive-state').innerText()) !== 'Memuat', 'the drive to load');
}

describe('where the drive opens', () => {
  it('gives an OPD user without a root one through ensure-root and opens it', async () => {
    drive().removeRoot('opd-pendidikan');
    const { page, context } = await signedIn('opd.pendidikan', 'opd123');
    const root = await eventually(() => drive().rootOf('opd-pendidikan'), 'the new root');
    await eventually(() => address(page) === `/grid?folder=${root.id}`, 'the address of the new root');
    assert.equal(await page.getByTestId('drive-state').innerText(), 'Folder kosong');
    const calls = rig.portal.log.filter((r) => r.path.startsWith('/api/v1/folders')).map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(calls, ['GET /api/v1/folders/roots', 'POST /api/v1/folders/ensure-root', 'GET /api/v1/folders/roots', `GET /api/v1/folders/${root.id}`]);
    assert.equal(rig.portal.requests('POST', '/api/v1/folders/ensure-root')[0].body, '{}');
    await context.close();
  });

  it('shows "Folder belum siap" when ensure-root fails', async () => {
    drive().removeRoot('opd-pendidikan');
    drive().refuse({ method: 'POST', path: '/api/v1/folders/ensure-root', status: 500, error: 'gagal', times: 2 });
    const { page, context } = await signedIn('opd.pendidikan', 'opd123');
    await eventually(async () => (await page.getByTestId('drive-state').innerText().catch(() => '')) === 'Folder belum siap', 'Folder belum siap');
    assert.equal(await page.getByTestId('drive-heading').innerText(), 'Berkas OPD');
    await page.getByTestId('drive-new-folder').click();
    await eventually(async () => (await toast(page).innerText()) === '[E-ADM-011] Folder belum siap', 'E-ADM-011');
    await context.close();
  });

  it('ends an OPD user deep-linked to another OPD folder in the own root', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await settled(page);
    await page.goto(`/grid?folder=${folderId('Kurikulum')}`);
    await eventually(() => address(page) === '/grid?folder=root-tevalo', 'the own root');
    await item(page, folderId('Laporan Keuangan')).waitFor();
    assert.equal(await toast(page).innerText(), '[E-ADM-010] Gagal buka folder');
    await context.close();
  });

  it('gives an administrator deep-linked to an unreadable folder the roots', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    drive().refuse({ method: 'GET', path: `/api/v1/folders/${folderId('Kurikulum')}`, status: 403, error: 'akses ditolak' });
    await page.goto(`/grid?folder=${folderId('Kurikulum')}`);
    await item(page, 'root-tevalo').waitFor();
    assert.equal(address(page), '/grid');
    const labels = await page.locator('[data-drive-item] .tile-name').allInnerTexts();
    assert.deepEqual(labels, ['Dinas Tevalo', 'Dinas Pendidikan', 'Badan Keuangan Daerah', 'Dinas Kesehatan']);
    assert.equal(await page.getByTestId('drive-new-folder').count(), 0);
    await context.close();
  });

  it('opens the folder left in ld_open_folder on mount and removes the key', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await settled(page);
    const surat = folderId('Surat Masuk');
    await page.evaluate((id) => sessionStorage.setItem('ld_open_folder', id), surat);
    await page.goto('/grid');
    await eventually(() => address(page) === `/grid?folder=${surat}`, 'the stored folder');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('ld_open_folder')), null);
    await context.close();
  });

  it('keeps an id from the address inside its path segment', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await settled(page);
    rig.portal.clearLog();
    await page.goto('/grid?folder=..%2F..%2Fme');
    await eventually(() => address(page) === '/grid?folder=root-tevalo', 'the own root');
    const paths = rig.portal.log.map((r) => r.path);
    assert.ok(paths.includes('/api/v1/folders/..%2F..%2Fme'), paths.join(' '));
    const elsewhere = paths.filter((p) => !p.startsWith('/api/v1/folders/') && !p.startsWith('/api/v1/sync/files/') && p !== '/api/v1/me');
    assert.deepEqual(elsewhere, []);
    await context.close();
  });
});

describe('browsing', () => {
  it('walks Beranda / folder / sub-folder / Kembali with the address in step', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    const laporan = folderId('Laporan Keuangan');
    const y2024 = folderId('2024');
    await item(page, laporan).dblclick();
    await eventually(() => address(page) === `/grid?folder=${laporan}`, 'folder address');
    assert.equal(await crumbs(page), 'Beranda / Laporan Keuangan');
    await item(page, y2024).dblclick();
    await eventually(() => address(page) === `/grid?folder=${y2024}`, 'sub-folder address');
    assert.equal(await crumbs(page), 'Beranda / Laporan Keuangan / 2024');
    assert.equal(await page.getByTestId('drive-heading').innerText(), '2024');
    await page.getByTestId('drive-back').click();
    await eventually(() => address(page) === `/grid?folder=${laporan}`, 'back to the folder');
    await page.getByTestId('drive-breadcrumb').getByRole('button', { name: 'Beranda' }).click();
    await eventually(() => address(page) === '/grid?folder=root-tevalo', 'Beranda');
    assert.equal(await page.getByTestId('drive-breadcrumb').count(), 0);
    assert.equal(await page.getByTestId('drive-heading').innerText(), 'Berkas OPD');
    // the list view keeps the folder; a switch to another view and back restores the address
    await item(page, laporan).dblclick();
    await eventually(() => address(page) === `/grid?folder=${laporan}`, 'folder again');
    await page.getByTestId('view-list').click();
    await eventually(() => address(page) === `/list?folder=${laporan}`, 'list address');
    await page.locator(`tr[data-drive-id="${y2024}"]`).dblclick();
    await eventually(() => address(page) === `/list?folder=${y2024}`, 'list sub-folder');
    await page.getByTestId('view-mail').click();
    await eventually(() => address(page) === '/mail', 'mail');
    await page.getByTestId('view-grid').click();
    await eventually(() => address(page) === `/grid?folder=${y2024}`, 'the drive keeps its folder');
    await page.getByTestId('drive-back').click();
    await page.getByTestId('drive-back').click();
    await eventually(() => address(page) === '/grid?folder=root-tevalo', 'root after two steps back');
    await context.close();
  });

  it('lets an administrator go from the roots into an OPD and back', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    await page.getByTestId('view-grid').click();
    await item(page, 'root-bkd').dblclick();
    await eventually(() => address(page) === '/grid?folder=root-bkd', 'root address');
    assert.equal(await crumbs(page), 'Beranda / Badan Keuangan Daerah');
    await item(page, folderId('APBD 2025')).dblclick();
    await eventually(async () => (await crumbs(page)) === 'Beranda / Badan Keuangan Daerah / APBD 2025', 'sub-folder crumbs');
    await page.getByTestId('drive-back').click();
    await eventually(() => address(page) === '/grid?folder=root-bkd', 'back to the root');
    await page.getByTestId('drive-back').click();
    await eventually(() => address(page) === '/grid', 'back to the roots');
    await item(page, 'root-dinkes').waitFor();
    await context.close();
  });

  it('opens the folder of the address and drops a file id that it does not list', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await settled(page);
    const surat = folderId('Surat Masuk');
    await page.goto(`/list?folder=${surat}&file=tidak-ada`);
    await eventually(() => address(page) === `/list?folder=${surat}`, 'the file id removed');
    await page.locator('tr[data-drive-item]').first().waitFor();
    assert.equal(await page.locator('tr[data-drive-item]').count(), 3);
    await context.close();
  });
});

describe('main page', () => {
  it('creates the AI page once and keeps its state across view switches', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await page.getByTestId('view-ai').click();
    await page.getByTestId('ai-composer').fill('Ringkas laporan keuangan 2024');
    await page.getByTestId('view-mail').click();
    await eventually(async () => !(await page.getByTestId('ai-composer').isVisible()), 'the AI page hidden');
    await page.getByTestId('view-grid').click();
    await settled(page);
    await page.getByTestId('view-ai').click();
    assert.equal(await page.getByTestId('ai-composer').inputValue(), 'Ringkas laporan keuangan 2024');
    assert.equal(await page.getByTestId('ai-keep').count(), 1);
    await context.close();
  });

  it('shows a non-administrator the drive for "dashboard"', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await page.goto('/');
    await eventually(() => address(page).startsWith('/grid'), 'the drive');
    await page.getByTestId('drive').waitFor();
    await context.close();
  });
});

describe('screenshots', () => {
  it('grid, list and the detail sheet at 900 px', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    const dokumentasi = folderId('Dokumentasi Kegiatan');
    await page.goto(`/grid?folder=${dokumentasi}`);
    await eventually(async () => (await page.locator('[data-drive-item] img.thumb').count()) === 4, 'four thumbnails');
    await shot(page, 'drive-grid.png');
    await page.goto('/list?folder=root-tevalo');
    await page.locator('tr[data-drive-item]').first().waitFor();
    await eventually(async () => (await page.locator('[data-drive-item] img.thumb').count()) === 1, 'the thumbnail');
    await shot(page, 'drive-list.png');
    await page.setViewportSize({ width: 900, height: 760 });
    await page.goto('/grid?folder=root-tevalo');
    const tile = item(page, [...rig.portal.files.entries()].find(([, f]) => f.logical_name === 'Foto Kantor Dinas.png')[0]);
    await menuAction(page, tile, 'view');
    const panel = page.getByTestId('detail-panel');
    await panel.waitFor();
    const box = await panel.boundingBox();
    assert.equal(Math.round(box.y + box.height), 760, 'the sheet sits on the bottom edge');
    assert.equal(Math.round(box.width), 900);
    assert.ok(box.height <= Math.min(0.72 * 760, 560) + 1);
    await shot(page, 'drive-sheet-900.png');
    await page.setViewportSize({ width: 1280, height: 800 });
    const wide = await panel.boundingBox();
    assert.equal(Math.round(wide.width), 320, 'a 320 px column on wide screens');
    await page.getByTestId('detail-close').click();
    // the list layout becomes cards on a narrow screen; a single click opens
    await page.setViewportSize({ width: 420, height: 800 });
    await page.goto('/list?folder=root-tevalo');
    await page.getByTestId('drive-cards').waitFor();
    assert.equal(await page.getByTestId('drive-list').count(), 0);
    await eventually(async () => (await page.locator('[data-drive-item] img.thumb').count()) === 1, 'the card thumbnail');
    await shot(page, 'drive-cards-420.png');
    await item(page, folderId('Surat Masuk')).locator('.drive-card-main').click();
    await eventually(() => address(page) === `/list?folder=${folderId('Surat Masuk')}`, 'the card opened');
    await context.close();
  });

  it('narrow screens: icon-only head buttons, a readable one-line path and a header logo kept clear', async () => {
    const year = [...drive().folders.values()].find((f) => f.name === '2024').id;
    const plans = drive().addFolder({ name: 'Arsip Perencanaan Tahunan', parent_id: year });
    const deep = drive().addFolder({ name: 'Lampiran Realisasi Anggaran Pendapatan dan Belanja Daerah', parent_id: plans.id });
    const buttons = ['drive-back', 'drive-new-folder', 'bind-folder', 'bind-files'];
    const { page, context } = await signedIn('opd.tevalo', 'opd123', { width: 360, height: 740 });
    const boxOf = async (locator) => {
      const box = await locator.boundingBox();
      return box && { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) };
    };
    for (const width of [360, 640, 900]) {
      await page.setViewportSize({ width, height: 740 });
      await page.goto(`/grid?folder=${deep.id}`);
      await settled(page);
      const nav = page.getByTestId('drive-breadcrumb');
      const last = nav.locator('[aria-current="page"]');
      await last.waitFor();
      const narrow = width <= 640;
      for (const id of buttons) {
        const button = page.getByTestId(id);
        const box = await boxOf(button);
        if (narrow) assert.deepEqual([box.width, box.height], [44, 44], `${id} at ${width} px`);
        else assert.ok(box.width > 80, `${id} keeps its text at ${width} px: ${JSON.stringify(box)}`);
        assert.equal(await button.getAttribute('title') !== null, true);
      }
      // The last part stays on the path's one line, inside the window, with most of the room.
      const navBox = await boxOf(nav);
      const lastBox = await boxOf(last);
      assert.ok(lastBox.x + lastBox.width <= width, `last part inside at ${width} px`);
      assert.ok(lastBox.width >= Math.min(140, (await last.evaluate((e) => e.scrollWidth))), `last part readable at ${width} px: ${lastBox.width}`);
      if (narrow) {
        assert.ok(navBox.height <= 40, `one line at ${width} px: ${navBox.height}`);
        assert.equal(await crumbs(page), '/ … / Arsip Perencanaan Tahunan / Lampiran Realisasi Anggaran Pendapatan dan Belanja Daerah');
        const parent = await boxOf(nav.getByRole('button', { name: 'Arsip Perencanaan Tahunan' }));
        assert.ok(parent.width >= 60 && parent.y === lastBox.y, `parent at ${width} px: ${JSON.stringify(parent)}`);
        assert.ok(await nav.getByRole('button', { name: 'Beranda' }).isVisible());
      } else {
        assert.equal(await crumbs(page), 'Beranda / Laporan Keuangan / 2024 / Arsip Perencanaan Tahunan / Lampiran Realisasi Anggaran Pendapatan dan Belanja Daerah');
      }
      await shot(page, `drive-head-${width}.png`);
    }
    await context.close();
    // The header's buttons share what the logo leaves, for the administrator's eight too.
    for (const [username, password] of [['opd.tevalo', 'opd123'], ['admin', 'admin123']]) {
      const other = await signedIn(username, password, { width: 320, height: 600 });
      const plate = await boxOf(other.page.locator('.brand-plate'));
      const tools = await other.page.getByTestId('view-toolbar').getByRole('button').evaluateAll((list) => list.map((b) => b.getBoundingClientRect().toJSON()));
      assert.ok(tools.length >= 6);
      for (const tool of tools) {
        assert.ok(tool.left >= plate.x + plate.width, `${username}: a button over the logo ${JSON.stringify(tool)}`);
        assert.ok(tool.right <= 320 + 0.5 && tool.width >= 29, `${username}: ${JSON.stringify(tool)}`);
      }
      await shot(other.page, `header-320-${username}.png`);
      await other.context.close();
    }
  });
});
