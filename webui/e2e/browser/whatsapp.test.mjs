// The WhatsApp desk of the AI page in Chromium: inbox with the portal's mixed record styles,
// sending, the 5-s refresh only on the inbox tab, the QR connection, contacts, and answers of a
// chat that is no longer selected.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { eventually, openSignedIn, shot, toast, useRig } from './support.mjs';


const rig = useRig();

const wa = () => rig.portal.areas.wa;
const waRequests = () => rig.portal.log.filter((r) => r.path.startsWith('/api/v1/wa/'));

async function openPanel({ clock = false } = {}) {
  const opened = await openSignedIn(rig, 'opd.tevalo', 'opd123', { clock });
  await opened.page.goto('/ai');
  await opened.page.getByTestId('ai-open-wa').click();
  await opened.page.getByTestId('wa-panel').waitFor();
  return opened;
}

describe('WhatsApp panel', () => {
  it('lists the chats in both record styles, shows a thread and sends a reply', async () => {
    const { page, context } = await openPanel();
    const panel = page.getByTestId('wa-panel');
    await panel.getByText('Asisten Pemkab Wirosa · model AI-Tevalo').waitFor();
    await page.getByTestId('wa-inbox').waitFor();
    assert.deepEqual(await page.getByTestId('wa-chat').locator('strong').allInnerTexts(), [
      'Sri Wahyuni (Dinas Pendidikan)',
      'Bambang Sutrisno',
      '6281234567003@c.us'
    ]);
    await eventually(async () => (await page.getByTestId('wa-message').count()) === 3, 'first chat selected with its messages');
    await page.getByTestId('wa-chat').nth(1).click();
    await eventually(async () => (await page.getByTestId('wa-message').allInnerTexts()).join('|').includes('Terima kasih Pak Bambang'), 'second thread');
    const sendButton = panel.getByRole('button', { name: 'Kirim', exact: true });
    await page.getByTestId('wa-draft').fill('   ');
    assert.equal(await sendButton.isDisabled(), true);
    await page.getByTestId('wa-draft').fill('Baik Pak, laporan sudah kami terima.');
    await shot(page, 'ai-whatsapp.png');
    await sendButton.click();
    await eventually(async () => (await page.getByTestId('wa-message').last().innerText()) === 'Baik Pak, laporan sudah kami terima.', 'sent message shown');
    assert.deepEqual(wa().state.sent, [{ chatId: '6281234567002@c.us', text: 'Baik Pak, laporan sudah kami terima.' }]);
    assert.equal(await page.getByTestId('wa-draft').inputValue(), '');
    assert.equal(await page.getByTestId('wa-message').last().evaluate((el) => el.classList.contains('mine')), true);
    await context.close();
  });

  it('drops the messages of a chat that is no longer selected', async () => {
    wa().state.messageDelay['6281234567002@c.us'] = 900;
    const { page, context } = await openPanel();
    await eventually(async () => (await page.getByTestId('wa-message').count()) === 3, 'first thread');
    await page.getByTestId('wa-chat').nth(1).click();
    await page.getByTestId('wa-chat').nth(2).click();
    await eventually(async () => (await page.getByTestId('wa-message').allInnerTexts()).join('|') === 'Mohon info syarat perpanjangan izin usaha.', 'third thread');
    await page.waitForTimeout(1100);
    assert.deepEqual(await page.getByTestId('wa-message').allInnerTexts(), ['Mohon info syarat perpanjangan izin usaha.']);
    await context.close();
  });

  it('refreshes every 5 s only while the inbox tab is chosen, and tells a rate limit once', async () => {
    const { page, context } = await openPanel({ clock: true });
    await page.getByTestId('wa-inbox').waitFor();
    await eventually(async () => (await page.getByTestId('wa-message').count()) === 3, 'first thread');
    const chatsBefore = rig.portal.requests('GET', '/api/v1/wa/chats').length;
    await page.clock.runFor(5000);
    await eventually(() => rig.portal.requests('GET', '/api/v1/wa/chats').length === chatsBefore + 1, 'a refresh after 5 s');

    wa().state.refuse.chats = { status: 429, body: { error: 'terlalu banyak permintaan' } };
    await page.clock.runFor(5000);
    await toast(page).getByText('terlalu banyak permintaan').waitFor();
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('lantara-admin-notify', { detail: { kind: 'ok', code: 'OK', message: 'penanda', ms: 10000 } })));
    await page.clock.runFor(5000);
    await eventually(() => rig.portal.requests('GET', '/api/v1/wa/chats').length === chatsBefore + 3, `third refresh (${rig.portal.log.map((r) => r.path).join(' ')})`);
    await page.waitForTimeout(200);
    assert.equal(await toast(page).innerText(), '[OK] penanda', 'the same failure is not told again');
    wa().state.refuse = {};

    await page.getByRole('tab', { name: 'Kontak pegawai' }).click();
    await page.getByTestId('wa-contacts').waitFor();
    await eventually(async () => (await page.getByTestId('wa-contact').count()) === 3, 'contacts');
    rig.portal.clearLog();
    await page.clock.runFor(15000);
    await page.waitForTimeout(200);
    assert.deepEqual(waRequests().map((r) => r.path), []);
    await context.close();
  });

  it('connects the gateway by QR and switches to the inbox once it is ready', async () => {
    wa().state.status = { status: 'disconnected', enabled: true, persona: '', model: '', note: '', last_error: 'Sesi terputus' };
    wa().state.qr = { status: 'disconnected' };
    const { page, context } = await openPanel({ clock: true });
    const box = page.getByTestId('wa-qr');
    await box.getByText('Sesi terputus').waitFor();
    wa().state.qr = { status: 'qr', qrCode: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=' };
    await box.getByRole('button', { name: 'Mulai sesi' }).click();
    await box.getByRole('img', { name: 'QR WhatsApp' }).waitFor();
    assert.equal(rig.portal.requests('POST', '/api/v1/wa/start')[0].body, '{}');
    wa().state.status = { ...wa().state.status, status: 'ready' };
    await page.clock.runFor(5000);
    await page.getByTestId('wa-inbox').waitFor();
    await context.close();
  });

  it('shows the note of a gateway that is not enabled', async () => {
    wa().state.status = { status: 'off', enabled: false, note: '' };
    const { page, context } = await openPanel();
    await page.getByTestId('wa-panel').getByText('OpenWA belum aktif').waitFor();
    await context.close();
  });

  it('searches, adds, changes and deletes employee contacts', async () => {
    const { page, context } = await openPanel();
    await page.getByRole('tab', { name: 'Kontak pegawai' }).click();
    const cards = page.getByTestId('wa-contact');
    await eventually(async () => (await cards.count()) === 3, 'contacts');
    assert.match(await cards.nth(2).innerText(), /- · - · 081298765432/);
    await page.getByPlaceholder('Cari nama / jabatan / nomor…').fill('  Ratna  ');
    await page.getByPlaceholder('Cari nama / jabatan / nomor…').press('Enter');
    await eventually(async () => (await cards.count()) === 1, 'search');
    assert.equal(rig.portal.requests('GET', '/api/v1/wa/contacts').at(-1).query, '?q=Ratna');
    await page.getByPlaceholder('Cari nama / jabatan / nomor…').fill('');
    await page.getByRole('button', { name: 'Cari' }).click();
    await eventually(async () => (await cards.count()) === 3, 'all contacts again');

    await page.getByTestId('wa-contact-add').click();
    const form = page.getByTestId('wa-contact-form');
    await form.getByText('Tambah kontak pegawai').waitFor();
    await form.getByPlaceholder('Nama lengkap').fill('Agus Salim');
    await form.getByPlaceholder('08… atau 628…').fill('6281200001111');
    await form.getByRole('button', { name: 'Tambah' }).click();
    await eventually(async () => (await cards.count()) === 4, 'contact added');
    const created = rig.portal.requests('POST', '/api/v1/wa/contacts')[0];
    assert.equal(created.body, JSON.stringify({ nama: 'Agus Salim', jabatan: '', bidang: '', phone: '6281200001111', gmail: '', notes: '' }));

    await cards.filter({ hasText: 'Agus Salim' }).getByRole('button', { name: 'Ubah' }).click();
    await form.getByText('Ubah kontak').waitFor();
    await form.getByPlaceholder('Kepala Dinas / Staf').fill('Sekretaris');
    await form.getByRole('button', { name: 'Simpan' }).click();
    await eventually(async () => (await cards.filter({ hasText: 'Sekretaris' }).count()) === 1, 'contact changed');

    await cards.filter({ hasText: 'Agus Salim' }).getByRole('button', { name: 'Hapus' }).click();
    await page.getByTestId('confirm-dialog').getByText('Hapus kontak pegawai ini?').waitFor();
    await page.getByTestId('confirm-ok').click();
    await eventually(async () => (await cards.count()) === 3, 'contact deleted');
    await shot(page, 'ai-whatsapp-contacts.png');
    await context.close();
  });
});
