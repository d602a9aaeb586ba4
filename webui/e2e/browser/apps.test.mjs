// The applications catalogue and viewer in Chromium against the fake portal: unsafe addresses are
// refused, the viewer opens without the stored sign-in data, and the password reaches the page
// only after "reveal".
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { describe, it } from 'node:test';
import { eventually, openSignedIn, shot, toast, useRig } from './support.mjs';


const rig = useRig();

const apps = () => rig.portal.areas.apps.state.apps;
const byName = (name) => apps().find((app) => app.name === name);
const secretsAsked = () => rig.portal.log.filter((r) => r.path.startsWith('/api/v1/apps/') && r.query.includes('secrets'));
const path = (page) => new URL(page.url()).pathname;

async function appsPage(user = ['opd.tevalo', 'opd123']) {
  const opened = await openSignedIn(rig, ...user, { viewport: { width: 1280, height: 820 } });
  await opened.page.getByTestId('view-apps').click();
  await opened.page.getByTestId('apps-page').waitFor();
  return opened;
}

async function fillForm(page, { name, url, username = '', password = '' }) {
  const form = page.getByTestId('apps-form-modal');
  await form.getByTestId('apps-field-name').fill(name);
  await form.getByTestId('apps-field-url').fill(url);
  await form.getByTestId('apps-field-username').fill(username);
  await form.getByTestId('apps-field-password').fill(password);
}

const card = (page, name) => page.getByTestId('apps-card').filter({ hasText: name });

async function cardMenu(page, name, item) {
  await card(page, name).hover();
  await card(page, name).getByTestId('apps-more').click();
  await card(page, name).getByTestId(item).click();
}

describe('adding and opening', () => {
  it('refuses javascript:, data: and disguised addresses without asking the portal', async () => {
    const { page, context } = await appsPage();
    await page.getByTestId('apps-grid').waitFor();
    await shot(page, 'apps-catalogue.png');
    await page.getByTestId('apps-add').click();
    await page.evaluate(() => {
      window.__notices = [];
      window.addEventListener('lantara-admin-notify', (event) => window.__notices.push(event.detail));
    });
    const bad = ['javascript:alert(document.cookie)', '  JaVaScRiPt:alert(1)', 'java\tscript:alert(1)', 'data:text/html,<b>x</b>', 'e-kinerja.wirosakab.go.id'];
    for (const url of bad) {
      await fillForm(page, { name: 'Aplikasi Jahat', url });
      await page.getByTestId('apps-save').click();
    }
    const notices = await page.evaluate(() => window.__notices);
    assert.deepEqual(
      notices.map((n) => `${n.code} ${n.message}`),
      bad.map(() => 'E-ADM-002 URL harus diawali http:// atau https://')
    );
    await fillForm(page, { name: '   ', url: 'https://kinerja.wirosakab.go.id' });
    await page.getByTestId('apps-save').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-002] Nama dan URL wajib', 'blank name');
    assert.equal(rig.portal.requests('POST', '/api/v1/apps').length, 0);
    assert.ok(await page.getByTestId('apps-form-modal').isVisible(), 'the form stays open');
    await context.close();
  });

  it('adds a valid application and opens it in the viewer without a secrets request', async () => {
    const { page, context } = await appsPage();
    await page.getByTestId('apps-add').click();
    const url = `${rig.portal.url}/api/v1/demo-apps/aspirasi`;
    await fillForm(page, { name: 'Pengaduan Warga', url: `  ${url}  `, username: 'tevalo.aduan', password: 'Rahasia#77' });
    rig.portal.clearLog();
    await page.getByTestId('apps-save').click();
    const frame = page.getByTestId('apps-frame');
    await frame.waitFor();
    const added = byName('Pengaduan Warga');
    assert.deepEqual(JSON.parse(rig.portal.requests('POST', '/api/v1/apps')[0].body), {
      name: 'Pengaduan Warga',
      url,
      username: 'tevalo.aduan',
      password: 'Rahasia#77'
    });
    assert.equal(await frame.getAttribute('src'), url);
    await eventually(() => path(page) === `/apps/${added.id}`, 'address of the open application');
    await page.getByTestId('apps-frame-loading').waitFor({ state: 'detached' });
    assert.equal(await page.getByTestId('brand-subtitle').textContent(), 'Pengaduan Warga');
    assert.equal(rig.portal.requests('POST', `/api/v1/apps/${added.id}/session/refresh`).length, 1);
    assert.deepEqual(secretsAsked(), [], 'the viewer never asks for the stored password');
    assert.ok(!(await page.content()).includes('Rahasia#77'));

    await page.getByTestId('file-detail-bar').getByRole('button', { name: 'Kembali' }).click();
    await page.getByTestId('apps-grid').waitFor();
    assert.equal(path(page), '/apps');
    assert.equal(await page.getByTestId('brand-subtitle').textContent(), 'Pemerintah Kabupaten Wirosa');
    await context.close();
  });

  it('frames a proxied application through the embed route and never opens a stored unsafe address', async () => {
    const { page, context } = await appsPage();
    apps().push({ id: randomUUID(), name: 'Tautan Lama', url: 'javascript:alert(1)', username: '', password: '', opd_id: 'opd-tevalo', last_session_at: '' });
    await page.getByTestId('view-mail').click();
    await page.getByTestId('view-apps').click();
    await card(page, 'SIPD Perencanaan').getByTestId('apps-card-main').click();
    const frame = page.getByTestId('apps-frame');
    await frame.waitFor();
    const sipd = byName('SIPD Perencanaan');
    const token = await page.evaluate(() => sessionStorage.getItem('ld_access'));
    assert.equal(await frame.getAttribute('src'), `/api/v1/apps/${sipd.id}/embed/perencanaan?token=${encodeURIComponent(token)}`);
    await eventually(() => rig.portal.areas.apps.state.embeds.length === 1, 'embed request');
    await page.getByTestId('apps-frame-loading').waitFor({ state: 'detached' });
    await shot(page, 'apps-viewer.png');
    await page.goBack();
    await page.getByTestId('apps-grid').waitFor();

    rig.portal.clearLog();
    await card(page, 'Tautan Lama').getByTestId('apps-card-main').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-SYS-001] Alamat aplikasi tidak aman dan tidak dibuka', 'unsafe notice');
    assert.equal(await page.getByTestId('apps-viewer').count(), 0);
    assert.equal(rig.portal.log.filter((r) => r.path.endsWith('/session/refresh')).length, 0);
    assert.equal(path(page), '/apps');
    await context.close();
  });
});

describe('details and changes', () => {
  it('shows the password only after reveal, and masks it again when reopened', async () => {
    const { page, context } = await appsPage();
    rig.portal.clearLog();
    await cardMenu(page, 'E-Kinerja ASN', 'apps-info');
    const dialog = page.getByTestId('apps-detail-modal');
    await dialog.waitFor();
    assert.equal(await dialog.getByTestId('apps-detail-user').textContent(), 'tevalo.kinerja');
    assert.equal(await dialog.getByTestId('apps-detail-pass').textContent(), '••••••••');
    assert.ok(!(await page.content()).includes('Kinerja!26'), 'the secret is not in the page before reveal');
    assert.deepEqual(secretsAsked(), []);
    await shot(page, 'apps-detail.png');
    await dialog.getByTestId('apps-detail-reveal').click();
    await eventually(async () => (await dialog.getByTestId('apps-detail-pass').textContent()) === 'Kinerja!26', 'revealed');
    assert.equal(secretsAsked().length, 1);
    await dialog.getByRole('button', { name: 'Tutup' }).click();
    assert.ok(!(await page.content()).includes('Kinerja!26'), 'closing drops the secret');
    await cardMenu(page, 'E-Kinerja ASN', 'apps-info');
    assert.equal(await page.getByTestId('apps-detail-pass').textContent(), '••••••••');
    await page.getByTestId('apps-detail-modal').getByRole('button', { name: 'Tutup' }).click();

    // Whether a password is stored is known only once it is fetched.
    await cardMenu(page, 'Layanan Aspirasi Warga', 'apps-info');
    await page.getByTestId('apps-detail-reveal').click();
    await eventually(async () => (await page.getByTestId('apps-detail-pass').textContent()) === '-', 'no password stored');
    assert.equal(await page.getByTestId('apps-detail-reveal').count(), 0);
    await context.close();
  });

  it('opens the edit form only with the stored entry, checks it like an add, and saves it', async () => {
    const { page, context } = await appsPage();
    const kinerja = byName('E-Kinerja ASN');
    rig.portal.areas.apps.knobs.failDetail.add(kinerja.id);
    await cardMenu(page, 'E-Kinerja ASN', 'apps-edit');
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-001] detail aplikasi tidak tersedia', 'load failure');
    assert.equal(await page.getByTestId('apps-form-modal').count(), 0, 'no blank form to save over the entry');
    rig.portal.areas.apps.knobs.failDetail.clear();

    await cardMenu(page, 'E-Kinerja ASN', 'apps-edit');
    const form = page.getByTestId('apps-form-modal');
    assert.equal(await form.getByTestId('apps-field-password').inputValue(), 'Kinerja!26');
    await form.getByTestId('apps-field-url').fill('javascript:alert(1)');
    await form.getByTestId('apps-save').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-002] URL harus diawali http:// atau https://', 'edit refusal');
    assert.equal(rig.portal.requests('PATCH').length, 0);
    await form.getByTestId('apps-field-name').fill('E-Kinerja ASN 2027');
    await form.getByTestId('apps-field-url').fill('https://kinerja.wirosakab.go.id/asn');
    await form.getByTestId('apps-save').click();
    await eventually(async () => (await toast(page).textContent()) === '[OK] Aplikasi diperbarui', 'saved');
    assert.deepEqual(JSON.parse(rig.portal.requests('PATCH')[0].body), {
      name: 'E-Kinerja ASN 2027',
      url: 'https://kinerja.wirosakab.go.id/asn',
      username: 'tevalo.kinerja',
      password: 'Kinerja!26'
    });
    await card(page, 'E-Kinerja ASN 2027').waitFor();

    await cardMenu(page, 'E-Kinerja ASN 2027', 'apps-delete');
    assert.equal(await page.getByTestId('confirm-message').textContent(), 'Aplikasi dan sesi tersimpan akan dihapus.');
    await page.getByTestId('confirm-ok').click();
    await eventually(async () => (await toast(page).textContent()) === '[OK] Aplikasi dihapus', 'deleted');
    await card(page, 'E-Kinerja ASN 2027').waitFor({ state: 'detached' });
    await context.close();
  });

  it('gives an administrator the OPD folders, an OPD address and the session mark', async () => {
    const { page, context } = await appsPage(['admin', 'admin123']);
    const grid = page.getByTestId('apps-opd-grid');
    await grid.waitFor();
    assert.equal(await page.getByTestId('apps-add').count(), 0);
    assert.match(await grid.textContent(), /Dinas Tevalo\s*3 aplikasi/);
    await grid.getByRole('button', { name: /Dinas Tevalo/ }).click();
    await page.getByTestId('apps-opd-folder').waitFor();
    await eventually(() => new URL(page.url()).search === '?opd=opd-tevalo', 'OPD address');
    assert.equal(await page.locator('h1').textContent(), 'Dinas Tevalo');
    byName('E-Kinerja ASN').last_session_at = new Date().toISOString();
    await page.reload();
    await page.getByTestId('apps-opd-folder').waitFor();
    assert.match(await card(page, 'E-Kinerja ASN').textContent(), /Sesi aktif/);
    await shot(page, 'apps-admin-folder.png');
    await page.getByTestId('apps-back-groups').click();
    await grid.waitFor();
    assert.equal(path(page), '/apps');

    // An application's own address opens it in its OPD's folder; closing returns to that folder.
    const simpeg = byName('SIMPEG Daerah');
    rig.portal.clearLog();
    await page.goto(`/apps/${simpeg.id}`);
    await page.getByTestId('apps-frame').waitFor();
    assert.equal(rig.portal.requests('GET', `/api/v1/apps/${simpeg.id}`).length, 1);
    assert.deepEqual(secretsAsked(), []);
    await page.getByTestId('file-detail-bar').getByRole('button', { name: 'Kembali' }).click();
    await page.getByTestId('apps-opd-folder').waitFor();
    assert.equal(new URL(page.url()).search, '?opd=opd-bkd');
    assert.equal(await page.locator('h1').textContent(), 'Badan Keuangan Daerah');
    await context.close();
  });
});
