// Profile, dashboard, accounts and API keys in Chromium against the fake portal.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { eventually, openSignedIn, storage, toast, useRig } from './support.mjs';

const ARTIFACTS = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'test-artifacts');
mkdirSync(ARTIFACTS, { recursive: true });
const shot = (page, name) => page.screenshot({ path: resolve(ARTIFACTS, `${name}.png`) });

const rig = useRig();

const path = (page) => new URL(page.url()).pathname;
const bodies = (method, route) => rig.portal.requests(method, route).map((r) => r.body);

async function signedIn(username, password, size = { width: 1280, height: 860 }) {
  return openSignedIn(rig, username, password, { viewport: size });
}

/** Opens a row's item menu (it opens on hover) and picks an entry. */
async function menuEntry(page, row, key) {
  // Away first: a menu opened by where the pointer happened to stop can cover this row.
  await page.mouse.move(1, 1);
  await eventually(async () => (await page.getByTestId('item-menu-panel').count()) === 0, 'menus closed');
  await row.hover();
  // The open panel's hover bridge overlaps its toggle, so the pointer is moved by coordinates.
  const box = await row.getByTestId('item-menu-toggle').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.getByTestId(`item-menu-${key}`).click();
}

/** A real PNG drawn by the browser, as the bytes a user would pick. */
async function drawnPhoto(page) {
  const url = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 96;
    const g = canvas.getContext('2d');
    const fill = g.createLinearGradient(0, 0, 96, 96);
    fill.addColorStop(0, '#0a4c9c');
    fill.addColorStop(1, '#1a7a4c');
    g.fillStyle = fill;
    g.fillRect(0, 0, 96, 96);
    g.fillStyle = '#c9a227';
    g.font = 'bold 40px sans-serif';
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.fillText('DT', 48, 50);
    return canvas.toDataURL('image/png');
  });
  return { url, buffer: Buffer.from(url.split(',')[1], 'base64') };
}

describe('OPD user: profile panel', () => {
  it('refuses a photo that is too large or not an image, sends a valid one and signs out', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await page.getByTestId('view-profile').click();
    const panel = page.getByTestId('client-profile-panel');
    await panel.waitFor();
    await eventually(async () => (await page.getByTestId('profile-quota').textContent()) === '317.4 MB dari 1.00 GB', 'quota line');
    assert.match(await page.getByTestId('profile-me').innerText(), /Dinas Tevalo[\s\S]*OPD · opd\.tevalo/);

    rig.portal.clearLog();
    const input = page.getByTestId('profile-avatar-input');
    const photo = await drawnPhoto(page);
    await input.setInputFiles({ name: 'foto.png', mimeType: 'image/png', buffer: photo.buffer });
    await eventually(() => rig.portal.requests('PATCH', '/api/v1/me').length === 1, 'photo request');
    assert.deepEqual(bodies('PATCH', '/api/v1/me'), [JSON.stringify({ avatar_b64: photo.url })]);
    await eventually(async () => (await page.getByTestId('profile-avatar').locator('img').getAttribute('src')) === photo.url, 'new photo shown');
    await page.getByTestId('profile-avatar').hover();
    await page.waitForTimeout(250);
    await shot(page, 'profile-panel');

    await input.setInputFiles({ name: 'besar.png', mimeType: 'image/png', buffer: Buffer.alloc(280001, 7) });
    await eventually(async () => (await toast(page).textContent())?.includes('Foto terlalu besar (maks 280 KB)'), 'size notice');
    assert.match(await toast(page).textContent(), /E-ADM-015/);
    await input.setInputFiles({ name: 'surat.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') });
    await eventually(async () => (await toast(page).textContent())?.includes('Foto harus berupa gambar'), 'type notice');
    assert.equal(rig.portal.requests('PATCH', '/api/v1/me').length, 1, 'nothing is sent for a refused photo');
    assert.equal(await page.getByTestId('profile-avatar').locator('img').getAttribute('src'), photo.url);

    // A failing sign-out request still signs out; the body is the portal's contract.
    rig.portal.areas.users.refuse.add('logout');
    await page.getByTestId('profile-logout').click();
    await eventually(() => path(page) === '/login', 'sign-out to /login');
    assert.deepEqual(bodies('POST', '/api/v1/auth/logout'), ['{"refresh_token":null}']);
    assert.deepEqual(await storage(page), { local: { access: null, refresh: null }, session: { access: null, refresh: null } });
    await context.close();
  });

  it('never shows an OPD user the administrator pages', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await eventually(() => path(page) === '/grid', 'OPD user lands on /grid');
    const labels = await page.getByTestId('view-toolbar').locator('button').evaluateAll((b) => b.map((x) => x.title));
    assert.ok(!labels.includes('Dashboard') && !labels.includes('API key'), `toolbar ${labels}`);
    for (const target of ['/keys', '/']) {
      await page.goto(target);
      await eventually(() => path(page) === '/grid', `${target} leads to /grid`);
    }
    await page.goto('/profile');
    await page.getByTestId('client-profile-panel').waitFor();
    assert.equal(await page.getByTestId('settings-page').count(), 0);
    assert.equal(await page.getByTestId('settings-api-keys').count(), 0);
    assert.equal(await page.getByTestId('dashboard-page').count(), 0);
    for (const route of ['/api/v1/users', '/api/v1/api-keys']) assert.equal(rig.portal.requests('GET', route).length, 0, route);
    // Even asked directly, the portal refuses: the gate is not only in the page.
    const status = await page.evaluate(async () => {
      const token = sessionStorage.getItem('ld_access') ?? localStorage.getItem('ld_access');
      const answer = await fetch('/api/v1/api-keys', { headers: { Authorization: `Bearer ${token}` } });
      return answer.status;
    });
    assert.equal(status, 403);
    await context.close();
  });
});

describe('administrator: accounts, OPDs and API keys', () => {
  it('lists the accounts, creates an OPD with its account and an administrator, renames and deletes', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    await page.getByTestId('view-profile').click();
    const table = page.getByTestId('settings-accounts');
    await table.waitFor();
    const names = () => table.locator('tbody tr td.name').allTextContents();
    await eventually(async () => (await names()).length === 10, 'demo accounts');
    assert.deepEqual((await names()).slice(0, 3), ['Administrator', 'Admin Diskominfo', 'Dinas Tevalo']);
    await shot(page, 'accounts-settings');

    rig.portal.clearLog();
    await page.getByTestId('settings-add').click();
    const add = page.getByTestId('settings-add-modal');
    assert.equal(await add.getByText('Nama OPD').count(), 1);
    await page.getByTestId('opd-create-nama').fill('  Dinas Perhubungan ');
    await page.getByTestId('admin-create-user').fill(' dishub ');
    await page.getByTestId('admin-create-pass').fill('dishub2026');
    await shot(page, 'accounts-add-dialog');
    await page.getByTestId('admin-create-submit').click();
    await add.waitFor({ state: 'detached' });
    assert.deepEqual(bodies('POST', '/api/v1/opds/with-account'), ['{"nama":"Dinas Perhubungan","username":"dishub","password":"dishub2026"}']);
    await eventually(async () => (await names()).at(-1) === 'Dinas Perhubungan', 'new OPD listed last, under its name');

    await page.getByTestId('settings-add').click();
    await page.getByTestId('add-role').selectOption('admin');
    assert.equal(await add.getByText('Nama', { exact: true }).count(), 1);
    await page.getByTestId('opd-create-nama').fill('Sekretariat Daerah');
    await page.getByTestId('admin-create-user').fill('admin.setda');
    // Left empty: refused before any request.
    await page.getByTestId('admin-create-submit').click();
    await eventually(async () => (await toast(page).textContent())?.includes('Username dan password wajib'), 'empty password notice');
    await page.getByTestId('admin-create-pass').fill('setda123');
    await page.getByTestId('admin-create-submit').click();
    await add.waitFor({ state: 'detached' });
    assert.deepEqual(bodies('POST', '/api/v1/users'), [
      '{"username":"admin.setda","password":"setda123","role":"admin","display_name":"Sekretariat Daerah","name":"Sekretariat Daerah","must_change_password":false}'
    ]);
    await eventually(async () => (await names())[2] === 'Sekretariat Daerah', 'new administrator after the others');

    // Rename the new OPD: the OPD's own name, then the account's display name.
    rig.portal.clearLog();
    const row = table.locator('tbody tr', { hasText: 'Dinas Perhubungan' });
    await row.getByTestId('settings-edit').click();
    const edit = page.getByTestId('settings-edit-modal');
    assert.equal(await page.getByTestId('edit-nama').inputValue(), 'Dinas Perhubungan');
    await page.getByTestId('edit-nama').fill('Dinas Perhubungan dan Perhubungan Darat');
    await shot(page, 'accounts-edit-dialog');
    await page.getByTestId('edit-avatar').setInputFiles({ name: 'besar.jpg', mimeType: 'image/jpeg', buffer: Buffer.alloc(300000, 1) });
    await eventually(async () => (await toast(page).textContent())?.includes('Foto maksimal 280 KB'), 'edit photo notice');
    await page.getByTestId('edit-submit').click();
    await edit.waitFor({ state: 'detached' });
    const patches = rig.portal.log.filter((r) => r.method === 'PATCH').map((r) => [r.path.replace(/\/[^/]+$/, '/{id}'), r.body]);
    assert.deepEqual(patches, [
      ['/api/v1/opds/{id}', '{"nama":"Dinas Perhubungan dan Perhubungan Darat"}'],
      ['/api/v1/users/{id}', '{"display_name":"Dinas Perhubungan dan Perhubungan Darat","name":"Dinas Perhubungan dan Perhubungan Darat"}']
    ]);
    await eventually(async () => (await names()).includes('Dinas Perhubungan dan Perhubungan Darat'), 'renamed OPD listed');

    // Delete it after the confirmation.
    await table.locator('tbody tr', { hasText: 'Perhubungan Darat' }).getByTestId('settings-delete').click();
    assert.equal(await page.getByTestId('confirm-dialog').locator('h2').textContent(), 'Hapus akun Dinas Perhubungan dan Perhubungan Darat?');
    await page.getByTestId('confirm-ok').click();
    await eventually(async () => !(await names()).some((n) => n.includes('Perhubungan')), 'deleted account gone');
    assert.equal(rig.portal.requests('DELETE').length, 1);

    // A failing list keeps what was shown and says so.
    rig.portal.areas.users.refuse.add('list-users');
    await table.locator('tbody tr', { hasText: 'Badan Keuangan Daerah' }).getByTestId('settings-delete').click();
    await page.getByTestId('confirm-ok').click();
    await eventually(async () => (await toast(page).textContent())?.includes('Gagal muat'), 'load failure notice');
    await eventually(async () => (await names()).includes('Badan Keuangan Daerah'), 'the previous list stays');
    await context.close();
  });

  it('issues an API key that is shown once, then hidden; revoked keys stay out of the list', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    await page.getByTestId('view-keys').click();
    const table = page.getByTestId('settings-api-keys-table');
    await table.waitFor();
    const keyNames = () => table.locator('tbody td.name').allTextContents();
    await eventually(async () => (await keyNames()).length === 3, 'demo keys');
    assert.ok(!(await keyNames()).includes('Uji Coba Lama'), 'the revoked demo key is not listed');
    await table.locator('tbody tr', { hasText: 'Bot Arsip' }).hover();
    await shot(page, 'api-keys-list');

    rig.portal.clearLog();
    await page.getByTestId('api-key-generate').click();
    const modal = page.getByTestId('api-key-modal');
    await page.getByTestId('api-key-name').fill('  Sinkron Data Kesehatan ');
    await page.getByTestId('api-key-scope').selectOption('multi');
    await page.getByTestId('api-key-opd-multi-toggle').click();
    await page.getByTestId('api-key-opd-multi-search').fill('dinas');
    await modal.getByRole('option', { name: 'Dinas Kesehatan', exact: true }).click();
    await modal.getByRole('option', { name: 'Dinas Pendidikan dan Kebudayaan', exact: true }).click();
    await page.getByTestId('api-key-opd-multi-search').fill('zzz');
    assert.equal(await modal.getByText('Tidak ada OPD').count(), 1);
    await page.getByTestId('api-key-opd-multi-toggle').click();
    await page.getByTestId('api-key-ai-chat').selectOption('izin');
    await page.getByTestId('api-key-username').fill(' sinkron.dinkes ');
    await page.getByTestId('api-key-password').fill('Rahasia#2026');
    await shot(page, 'api-key-create-dialog');
    await page.getByTestId('api-key-submit').click();
    const rawBox = page.getByTestId('api-key-raw');
    await rawBox.waitFor();
    const raw = (await rawBox.textContent()).trim();
    assert.match(raw, /^[a-z]{3}_[0-9a-f]+$/);
    assert.ok(rig.portal.areas.keys.accepts(raw), 'the key shown is the key the portal issued');
    const opdIds = ['opd-dinkes', 'opd-dikbud'];
    assert.deepEqual(bodies('POST', '/api/v1/api-keys'), [
      JSON.stringify({ name: 'Sinkron Data Kesehatan', scope_mode: 'multi', opd_ids: opdIds, user_ids: [], username: 'sinkron.dinkes', password: 'Rahasia#2026', allow_ai_chat: true })
    ]);
    assert.match(await modal.innerText(), /Username API: sinkron\.dinkes/);
    await shot(page, 'api-key-shown-once');
    await modal.getByRole('button', { name: 'Tutup' }).click();
    await modal.waitFor({ state: 'detached' });
    await eventually(async () => (await keyNames()).includes('Sinkron Data Kesehatan'), 'new key listed');
    assert.ok(!(await page.content()).includes(raw), 'the raw key is gone from the page');
    await page.getByTestId('api-key-generate').click();
    assert.equal(await page.getByTestId('api-key-raw').count(), 0);
    assert.equal(await page.getByTestId('api-key-name').inputValue(), '');
    assert.equal(await page.getByTestId('api-key-scope').inputValue(), 'one');
    assert.equal(await page.getByTestId('api-key-opd').inputValue(), rig.portal.areas.users.opds[0].id);
    await page.getByTestId('api-key-modal-backdrop').click({ position: { x: 5, y: 5 } });
    await modal.waitFor({ state: 'detached' });

    // Detail of the new key: its OPD names, AI access and a stored password, never the password itself.
    const row = table.locator('tbody tr', { hasText: 'Sinkron Data Kesehatan' });
    await menuEntry(page, row, 'view');
    const detail = page.getByTestId('api-key-detail-list');
    await detail.waitFor();
    const text = await detail.innerText();
    for (const part of ['Beberapa', 'Dinas Kesehatan, Dinas Pendidikan dan Kebudayaan', 'Izin', 'sinkron.dinkes', 'Tersimpan']) assert.ok(text.includes(part), `${part} in ${text}`);
    await shot(page, 'api-key-detail');

    // Change with the password left empty, then revoke.
    rig.portal.clearLog();
    await menuEntry(page, row, 'edit');
    assert.equal(await page.getByTestId('api-key-edit-password').getAttribute('placeholder'), 'Kosongkan jika tidak diubah');
    await page.getByTestId('api-key-edit-scope').selectOption('all');
    await page.getByTestId('api-key-edit-submit').click();
    await page.getByTestId('api-key-edit-modal').waitFor({ state: 'detached' });
    const patch = JSON.parse(bodies('PATCH', rig.portal.log.find((r) => r.method === 'PATCH').path)[0]);
    assert.deepEqual(patch, { name: 'Sinkron Data Kesehatan', scope_mode: 'all', opd_ids: [], user_ids: [], username: 'sinkron.dinkes', password: '', allow_ai_chat: true });
    assert.ok(rig.portal.areas.keys.keys.find((k) => k.name === 'Sinkron Data Kesehatan').password_hash !== '', 'empty password keeps the stored one');

    await menuEntry(page, row, 'delete');
    assert.equal(await page.getByTestId('confirm-dialog').locator('h2').textContent(), 'Hapus API key Sinkron Data Kesehatan?');
    await page.getByTestId('confirm-ok').click();
    await eventually(async () => !(await keyNames()).includes('Sinkron Data Kesehatan'), 'revoked key gone');
    assert.equal(rig.portal.areas.keys.accepts(raw), false);

    // The documentation: static, and nothing under /ext is ever asked for.
    await page.getByTestId('api-key-docs').click();
    const docs = page.getByTestId('api-key-docs-body');
    await docs.waitFor();
    assert.equal(await page.getByTestId('api-key-generate').count(), 0);
    assert.equal(await docs.locator('h2').count(), 10);
    assert.match(await docs.innerText(), /Dokumen ini berlaku untuk kunci yang diterbitkan pada portal Lantara Data\./);
    await shot(page, 'api-docs');
    await docs.locator('h2', { hasText: 'Endpoint eksternal' }).scrollIntoViewIfNeeded();
    await shot(page, 'api-docs-endpoints');
    assert.equal(rig.portal.log.filter((r) => r.path.startsWith('/api/v1/ext')).length, 0);
    await context.close();
  });

  it('refusals keep the dialogs and say what failed; the settings sign-out sends nothing', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    await page.getByTestId('view-keys').click();
    const table = page.getByTestId('settings-api-keys-table');
    await eventually(async () => (await table.locator('tbody td.name').count()) === 3, 'demo keys');
    rig.portal.areas.keys.refuse.add('create-key');
    await page.getByTestId('api-key-generate').click();
    await page.getByTestId('api-key-username').fill('   ');
    await page.getByTestId('api-key-password').fill('x');
    await page.getByTestId('api-key-submit').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-AUTH-001] Username dan password API key wajib', 'user name notice');
    await page.getByTestId('api-key-username').fill('bot');
    await page.getByTestId('api-key-submit').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-005] gagal (create-key)', 'server text shown');
    assert.equal(await page.getByTestId('api-key-modal').count(), 1, 'the dialog stays');
    await page.getByTestId('api-key-modal-backdrop').click({ position: { x: 5, y: 5 } });

    rig.portal.areas.keys.refuse.add('detail-key');
    await menuEntry(page, table.locator('tbody tr').first(), 'view');
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-001] gagal (detail-key)', 'detail notice');
    assert.equal(await page.getByTestId('api-key-detail-panel').count(), 0, 'the panel closes');

    await page.getByTestId('view-profile').click();
    await page.getByTestId('settings-accounts').waitFor();
    rig.portal.areas.users.refuse.add('create-opd');
    await page.getByTestId('settings-add').click();
    await page.getByTestId('opd-create-nama').fill('Dinas Sosial');
    await page.getByTestId('admin-create-user').fill('dinsos');
    await page.getByTestId('admin-create-pass').fill('dinsos1');
    await page.getByTestId('admin-create-submit').click();
    // The portal's own text is not shown for accounts.
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-004] Gagal buat akun', 'create notice');
    assert.equal(await page.getByTestId('settings-add-modal').count(), 1);
    await page.getByTestId('settings-add-modal-backdrop').click({ position: { x: 5, y: 5 } });

    rig.portal.clearLog();
    await page.getByTestId('profile-logout').click();
    await eventually(() => path(page) === '/login', 'to /login');
    assert.equal(rig.portal.requests('POST', '/api/v1/auth/logout').length, 0);
    assert.deepEqual(await storage(page), { local: { access: null, refresh: null }, session: { access: null, refresh: null } });
    await context.close();
  });

  it('shows accounts and keys as cards on narrow screens and the key detail as a bottom sheet', async () => {
    const { page, context } = await signedIn('admin', 'admin123', { width: 641, height: 800 });
    await page.getByTestId('view-profile').click();
    await page.getByTestId('settings-accounts').waitFor();
    assert.equal(await page.getByTestId('settings-accounts-cards').isVisible(), false);
    await page.setViewportSize({ width: 640, height: 800 });
    await eventually(() => page.getByTestId('settings-accounts-cards').isVisible(), 'cards at 640 px');
    assert.equal(await page.getByTestId('settings-accounts').isVisible(), false);
    await page.setViewportSize({ width: 390, height: 800 });
    await shot(page, 'accounts-narrow');
    await page.getByTestId('view-keys').click();
    const cards = page.getByTestId('settings-api-keys-cards');
    await eventually(async () => (await cards.locator('.key-card').count()) === 3, 'key cards');
    const box = await cards.locator('.key-card').nth(1).getByTestId('item-menu-toggle').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.getByTestId('item-menu-view').click();
    await page.getByTestId('api-key-detail-list').waitFor();
    const sheet = await page.getByTestId('api-key-detail-panel').boundingBox();
    assert.ok(Math.abs(sheet.y + sheet.height - 800) < 2, `sheet at the bottom: ${JSON.stringify(sheet)}`);
    await shot(page, 'api-keys-narrow-detail');
    await context.close();
  });

  it('shows the dashboard empty, then the cards another page stores', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    const dashboard = page.getByTestId('dashboard-page');
    await dashboard.waitFor();
    assert.equal(await page.getByTestId('dashboard-item').count(), 0);
    assert.equal(await page.getByTestId('dashboard-portal-link').getAttribute('href'), 'https://dashboard.lantaradata.go.id');
    await shot(page, 'dashboard-empty');
    await page.evaluate(() => {
      const items = [
        { id: 'kunjungan', title: 'Kunjungan layanan per triwulan', chart: { type: 'bar', labels: ['TW I', 'TW II', 'TW III', 'TW IV'], datasets: [{ label: 'Kunjungan', data: [1240, 1580, 1710, 1930] }] } },
        { id: 'anggaran', title: 'Serapan anggaran 2026 (Rp miliar)', chart: { type: 'line', labels: ['Jan', 'Mar', 'Mei', 'Jul', 'Sep', 'Nov'], datasets: [{ label: 'Rencana', data: [20, 60, 100, 140, 180, 240] }, { label: 'Realisasi', data: [12, 48, 85, 131, 166, 212] }] } },
        { id: 'ringkasan', title: 'Ringkasan rapat koordinasi', chart: { labels: [] }, canvas: { content: `Rapat koordinasi OPD, 12 Desember 2026\n\nHadir: Bappeda, BKD, Dinas Pendidikan, Dinas Kesehatan.\n\n1. Percepatan digitalisasi arsip: target 80 % berkas 2025 masuk Drive sebelum Maret.\n2. Integrasi SIMPEG dengan portal memakai API key per OPD.\n3. Laporan kuota penyimpanan dikirim tiap bulan.\n\n${'Tindak lanjut dicatat oleh sekretariat dan dibagikan lewat Kotak Surat. '.repeat(80)}` } },
        { id: 'kosong', title: 'Kartu tanpa isi' }
      ];
      localStorage.setItem('ld_ai_dashboard_v1', JSON.stringify(items));
    });
    // The same tab sends no storage event: the page notices at its next look.
    await eventually(async () => (await page.getByTestId('dashboard-item').count()) === 4, 'cards within the poll', 4000);
    const excerpt = await page.getByTestId('dashboard-item').nth(2).locator('pre').textContent();
    assert.equal(excerpt.length, 1200);
    assert.equal(await page.getByTestId('dashboard-item').nth(3).locator('pre, canvas').count(), 0);
    await eventually(async () => (await page.locator('[data-testid="dashboard-item"] canvas').count()) === 2, 'two charts');
    await page.waitForTimeout(300);
    await shot(page, 'dashboard-cards');
    await page.evaluate(() => localStorage.setItem('ld_ai_dashboard_v1', '{}'));
    await eventually(async () => (await page.getByTestId('dashboard-item').count()) === 0, 'object value empties the dashboard', 4000);
    await context.close();
  });
});

describe('administrator: odd but valid portal answers', () => {
  it('opens the API-key "Generate" dialog when two OPDs have an empty id', async () => {
    rig.portal.areas.mail.state.opds.push({ id: '', nama: 'OPD Tanpa Id Satu', aktif: true }, { id: '', nama: 'OPD Tanpa Id Dua', aktif: true });
    const { page, context, errors } = await signedIn('admin', 'admin123');
    await page.getByTestId('view-keys').click();
    await eventually(async () => (await page.getByTestId('settings-api-keys-table').locator('tbody td.name').count()) === 3, 'demo keys');
    await page.getByTestId('api-key-generate').click();
    await page.getByTestId('api-key-modal').waitFor();
    const names = await page.getByTestId('api-key-opd').locator('option').allTextContents();
    assert.ok(names.includes('OPD Tanpa Id Satu') && names.includes('OPD Tanpa Id Dua'), 'both OPDs are offered');
    await page.getByTestId('api-key-scope').selectOption('multi');
    await page.getByTestId('api-key-opd-multi-toggle').click();
    assert.equal(await page.getByTestId('api-key-modal').getByRole('listbox').getByRole('option').count(), rig.portal.areas.mail.state.opds.length);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('opens the last of 15 API keys\' menu inside a 1280 × 820 window, and its "Hapus" revokes it', async () => {
    for (let n = 1; n <= 12; n += 1) {
      rig.portal.areas.keys.issue({ name: `Integrasi Uji ${String(n).padStart(2, '0')}`, scope_mode: 'all', opd_ids: [], username: `uji.${n}`, password: 'rahasia' });
    }
    const { page, context, errors } = await signedIn('admin', 'admin123', { width: 1280, height: 820 });
    await page.getByTestId('view-keys').click();
    const rows = page.getByTestId('settings-api-keys-table').locator('tbody tr');
    await eventually(async () => (await rows.count()) === 15, '15 keys');
    const last = rows.last();
    await last.scrollIntoViewIfNeeded();
    await page.mouse.move(1, 1);
    await last.hover();
    const toggle = await last.getByTestId('item-menu-toggle').boundingBox();
    await page.mouse.move(toggle.x + toggle.width / 2, toggle.y + toggle.height / 2);
    const panel = page.getByTestId('item-menu-panel');
    await panel.waitFor();
    const box = await panel.boundingBox();
    const entry = await page.getByTestId('item-menu-delete').boundingBox();
    await shot(page, 'api-keys-last-row-menu');
    for (const [what, b] of [['panel', box], ['Hapus', entry]]) {
      assert.ok(b.y >= 0 && b.y + b.height <= 820 && b.x >= 0 && b.x + b.width <= 1280, `${what} inside the window: ${JSON.stringify(b)}`);
    }
    // The pointer goes from the toggle up to the entry without the menu closing on the way.
    await page.mouse.move(entry.x + entry.width / 2, entry.y + entry.height / 2, { steps: 8 });
    await page.mouse.click(entry.x + entry.width / 2, entry.y + entry.height / 2);
    await page.getByTestId('confirm-dialog').waitFor();
    const name = (await last.locator('td.name').textContent()).trim();
    assert.match(await page.getByTestId('confirm-dialog').textContent(), new RegExp(`Hapus API key ${name}\\?`));
    rig.portal.clearLog();
    await page.getByTestId('confirm-ok').click();
    await eventually(() => rig.portal.requests('DELETE').length === 1, 'revoked');
    assert.equal(rig.portal.areas.keys.keys.find((key) => key.name === name)?.revoked_at !== null, true);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
