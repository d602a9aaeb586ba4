// The official mail page in Chromium against the fake portal: composing with a Drive and a local
// attachment, a send that fails for one OPD and is retried, reading, downloading and deleting.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { eventually, openSignedIn, shot, toast, useRig } from './support.mjs';


const rig = useRig();

const mailArea = () => rig.portal.areas.mail;
const drive = () => rig.portal.areas.drive;
const fileIdOf = (name) => [...rig.portal.files].find(([, record]) => record.logical_name === name)?.[0];

async function mailPage(user = ['opd.tevalo', 'opd123']) {
  const opened = await openSignedIn(rig, ...user, { viewport: { width: 1280, height: 820 } });
  await opened.page.getByTestId('view-mail').click();
  await opened.page.getByTestId('mail-page').waitFor();
  return opened;
}

async function chooseMulti(page, names) {
  await page.getByTestId('mail-field-opd-scope').selectOption('multi');
  await page.getByTestId('mail-opd-multi-toggle').click();
  for (const name of names) await page.getByRole('option', { name }).click();
  await page.getByTestId('mail-opd-multi-toggle').press('Escape');
}

const posts = () => rig.portal.requests('POST', '/api/v1/mail');

/** Opens "Dari Drive" in a new mail and the OPD's root folder in it. */
async function openDrivePicker(page, root) {
  await page.getByRole('button', { name: 'Tulis Surat' }).click();
  await page.getByTestId('mail-attach-upload').click();
  await page.getByTestId('mail-attach-menu').getByRole('menuitem', { name: 'Dari Drive' }).click();
  const picker = page.getByTestId('mail-drive-picker');
  await picker.getByRole('button', { name: `📁 ${root.name}` }).click();
  return picker;
}

describe('composing and sending', () => {
  it('sends to several OPDs with a Drive and a local attachment, with exact request bodies', async () => {
    const { page, context, errors } = await mailPage();
    await page.getByTestId('mail-list').waitFor();
    await shot(page, 'mail-page.png');
    const root = drive().rootOf('opd-tevalo');
    await page.getByRole('button', { name: 'Tulis Surat' }).click();
    await chooseMulti(page, ['Dinas Kesehatan', 'Badan Keuangan Daerah']);
    // Chips follow the OPD list; the sends follow the order of choosing.
    assert.deepEqual(await page.getByTestId('mail-opd-multi-toggle').locator('.chip').allTextContents().then((t) => t.map((s) => s.replace('×', '').trim())), [
      'Dinas Kesehatan',
      'Badan Keuangan Daerah'
    ]);
    await page.getByTestId('mail-field-subject').fill('  Permohonan Data Pegawai Tahun 2027  ');
    await page.getByTestId('mail-field-body').fill('Yth. Kepala OPD,\n\n  Mohon kirimkan data pegawai paling lambat 8 Januari 2027.\n');

    await page.getByTestId('mail-attach-upload').click();
    await page.getByTestId('mail-attach-menu').getByRole('menuitem', { name: 'Dari Drive' }).click();
    const picker = page.getByTestId('mail-drive-picker');
    await picker.getByRole('button', { name: `📁 ${root.name}` }).click();
    await picker.getByRole('button', { name: '📁 Surat Masuk' }).click();
    await picker.locator('.crumbs').getByRole('button', { name: 'Surat Masuk' }).waitFor();
    assert.match(await picker.locator('.crumbs').textContent(), /Beranda\s*\/\s*.+\/\s*Surat Masuk/);
    await shot(page, 'mail-drive-picker.png');
    await picker.getByRole('button', { name: '📄 Nota Dinas 045-2025.docx' }).click();
    await picker.waitFor({ state: 'detached' });

    await page.getByTestId('mail-attach-local').setInputFiles({ name: 'Nota Dinas.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 nota dinas') });
    await page.getByTestId('mail-attach-local').setInputFiles({ name: 'Nota Dinas.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 nota dinas') });
    const listed = page.getByTestId('mail-field-attach').locator('li');
    assert.equal(await listed.count(), 2, 'the same local file twice gives one item');
    assert.match(await listed.nth(0).textContent(), /Nota Dinas 045-2025\.docx\s*Drive/);
    assert.match(await listed.nth(1).textContent(), /Nota Dinas\.pdf\s*Lokal/);
    await shot(page, 'mail-compose.png');

    rig.portal.clearLog();
    await page.getByTestId('mail-send').click();
    await eventually(async () => (await toast(page).textContent()) === '[OK] Surat terkirim ke 2 OPD', 'sent notice');
    await page.getByTestId('mail-compose').waitFor({ state: 'detached' });

    const created = rig.portal.requests('POST', '/api/v1/sync/files');
    assert.equal(created.length, 1);
    assert.equal(created[0].body, JSON.stringify({ logical_name: 'Nota Dinas.pdf', client_path: 'Nota Dinas.pdf', folder_id: root.id }));
    const uploadedId = [...rig.portal.files].find(([, record]) => record.logical_name === 'Nota Dinas.pdf')?.[0];
    assert.ok(uploadedId && rig.portal.files.get(uploadedId).content, 'the local file was uploaded with its content');
    const expected = (opd) =>
      JSON.stringify({
        subject: 'Permohonan Data Pegawai Tahun 2027',
        body: 'Yth. Kepala OPD,\n\n  Mohon kirimkan data pegawai paling lambat 8 Januari 2027.\n',
        to_opd_id: opd,
        attachment_file_ids: [fileIdOf('Nota Dinas 045-2025.docx'), uploadedId],
        attach_letter: true,
        letter_title: 'Permohonan Data Pegawai Tahun 2027',
        letter_content: 'Yth. Kepala OPD,\n\n  Mohon kirimkan data pegawai paling lambat 8 Januari 2027.\n'
      });
    assert.deepEqual(posts().map((r) => r.body), [expected('opd-dinkes'), expected('opd-bkd')]);
    assert.equal(rig.portal.requests('GET', '/api/v1/folders/roots').length, 1, 'roots fetched once for the upload');
    // The page loads again after the send.
    await eventually(() => rig.portal.requests('GET', '/api/v1/mail').length === 1, 'reload after send');
    await page.getByRole('button', { name: 'Tulis Surat' }).click();
    assert.equal(await page.getByTestId('mail-field-subject').inputValue(), '', 'the form was cleared');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('retries a send that failed for one of three OPDs only to that one, without uploading again', async () => {
    const { page, context } = await mailPage();
    mailArea().knobs.failSendTo.add('opd-bappeda');
    await page.getByRole('button', { name: 'Tulis Surat' }).click();
    await chooseMulti(page, ['Dinas Kesehatan', 'Badan Keuangan Daerah', 'Badan Perencanaan Pembangunan Daerah']);
    await page.getByTestId('mail-field-subject').fill('Rekap Aset Daerah');
    await page.getByTestId('mail-attach-local').setInputFiles({ name: 'rekap.csv', mimeType: 'text/csv', buffer: Buffer.from('aset;nilai\n') });
    rig.portal.clearLog();
    await page.getByTestId('mail-send').click();
    await eventually(async () => (await toast(page).textContent())?.startsWith('[E-ADM-002]'), 'failure notice');
    assert.equal(
      await toast(page).textContent(),
      '[E-ADM-002] pengiriman ke Badan Perencanaan Pembangunan Daerah gagal (sudah terkirim ke 2 dari 3 OPD)'
    );
    assert.deepEqual(posts().map((r) => JSON.parse(r.body).to_opd_id), ['opd-dinkes', 'opd-bkd', 'opd-bappeda']);
    assert.equal(await page.getByTestId('mail-field-subject').inputValue(), 'Rekap Aset Daerah', 'the dialog keeps its content');
    assert.equal(await page.getByTestId('mail-send').textContent(), 'Kirim Surat');
    assert.equal(rig.portal.requests('GET', '/api/v1/mail').length, 0, 'no reload after a failure');

    mailArea().knobs.failSendTo.clear();
    rig.portal.clearLog();
    await page.getByTestId('mail-send').click();
    await eventually(async () => (await toast(page).textContent()) === '[OK] Surat terkirim ke 3 OPD', 'sent notice');
    assert.deepEqual(posts().map((r) => JSON.parse(r.body).to_opd_id), ['opd-bappeda']);
    assert.equal(rig.portal.requests('POST', '/api/v1/sync/files').length, 0, 'the attachment is not uploaded again');
    assert.equal(mailArea().state.mails.filter((m) => m.subject === 'Rekap Aset Daerah').length, 3, 'each OPD has it once');
    await context.close();
  });

  it('refuses an empty subject or no target, and keeps the form on a backdrop click but not on Batal', async () => {
    const { page, context } = await mailPage();
    await page.getByRole('button', { name: 'Tulis Surat' }).click();
    await page.getByTestId('mail-field-subject').fill('   ');
    await page.getByTestId('mail-field-opd').selectOption('opd-dinkes');
    await page.getByTestId('mail-send').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-002] Subjek dan OPD tujuan wajib', 'refusal');
    assert.equal(posts().length, 0);
    drive().removeRoot('opd-tevalo');
    await page.getByTestId('mail-field-subject').fill('Surat Edaran');
    await page.getByTestId('mail-attach-local').setInputFiles({ name: 'edaran.txt', mimeType: 'text/plain', buffer: Buffer.from('edaran') });
    await page.getByTestId('mail-send').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-002] Tidak ada folder Drive untuk unggah lampiran', 'no root');
    assert.equal(posts().length, 0);
    assert.equal(rig.portal.requests('POST', '/api/v1/sync/files').length, 0);
    await page.mouse.click(8, 790);
    await page.getByTestId('mail-compose').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Tulis Surat' }).click();
    assert.equal(await page.getByTestId('mail-field-subject').inputValue(), 'Surat Edaran');
    // Choices made under one scope survive a switch to another and back.
    await chooseMulti(page, ['Dinas Kesehatan', 'Badan Keuangan Daerah']);
    await page.getByTestId('mail-field-opd-scope').selectOption('one');
    assert.equal(await page.getByTestId('mail-field-opd').inputValue(), 'opd-dinkes');
    await page.getByTestId('mail-field-opd-scope').selectOption('multi');
    assert.equal(await page.getByTestId('mail-opd-multi-toggle').locator('.chip').count(), 2);
    await page.getByTestId('mail-opd-multi-toggle').click();
    await page.getByTestId('mail-opd-multi-search').fill('  KESEHATAN ');
    assert.deepEqual(await page.getByRole('listbox').getByRole('option').allTextContents().then((t) => t.map((x) => x.replace('✓', '').trim())), ['Dinas Kesehatan']);
    await page.getByTestId('mail-opd-multi-search').fill('tidak ada');
    await page.getByText('Tidak ada OPD').waitFor();
    await page.getByRole('button', { name: 'Batal' }).click();
    await page.getByRole('button', { name: 'Tulis Surat' }).click();
    assert.equal(await page.getByTestId('mail-field-subject').inputValue(), '');
    assert.equal(await page.getByTestId('mail-field-opd-scope').inputValue(), 'one');
    assert.equal(await page.getByTestId('mail-field-opd').inputValue(), '');
    await context.close();
  });
});

describe('reading and deleting', () => {
  it('shows a mail as a letter, saves its attachment under a fitting name, and deletes it', async () => {
    const { page, context } = await mailPage();
    const row = page.getByTestId('mail-row').filter({ hasText: 'Laporan Realisasi' });
    assert.match(await row.textContent(), /Operator Dinas Tevalo\s*→ Admin/);
    await page.getByTestId('mail-row').filter({ hasText: 'Undangan Rapat Koordinasi' }).click();
    const view = page.getByTestId('mail-view');
    await view.waitFor();
    assert.match(await view.textContent(), /PEMERINTAH KABUPATEN WIROSA/);
    assert.match(await view.textContent(), /Tujuan\s*Dinas Tevalo/);
    assert.match(await view.locator('.letter-body').textContent(), /Hari\/tanggal : Senin, 11 Januari 2027\n/);
    await shot(page, 'mail-view.png');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByTestId('mail-attachments').getByRole('button', { name: 'Unduh lampiran 1' }).click()
    ]);
    assert.equal(download.suggestedFilename(), 'lampiran-surat-1.pdf', 'a PDF is not saved as .docx');

    await page.getByTestId('mail-delete').click();
    await page.getByTestId('confirm-dialog').waitFor();
    assert.equal(await page.getByTestId('confirm-message').textContent(), 'Surat akan dihapus.');
    rig.portal.clearLog();
    await page.getByTestId('confirm-ok').click();
    await eventually(async () => (await toast(page).textContent()) === '[OK] Surat dihapus', 'deleted notice');
    assert.deepEqual(rig.portal.requests('DELETE').map((r) => r.path), ['/api/v1/mail/mail-0003']);
    await page.getByTestId('mail-list').waitFor();
    assert.equal(await page.getByTestId('mail-row').count(), 2);
    await context.close();
  });

  it('deletes from the row button, reports a refused delete, and shows the empty list', async () => {
    const { page, context } = await mailPage();
    mailArea().knobs.failDelete = true;
    const first = page.getByTestId('mail-row').first();
    await first.hover();
    await page.getByTestId('mail-row-delete').first().click();
    await page.getByTestId('confirm-ok').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-ADM-003] surat tidak dapat dihapus', 'refused delete');
    mailArea().knobs.failDelete = false;
    mailArea().state.mails.length = 0;
    await page.getByTestId('view-list').click();
    await page.getByTestId('view-mail').click();
    await page.getByTestId('mail-empty').waitFor();
    assert.equal(await page.getByTestId('mail-empty').textContent().then((t) => t.trim()), 'Belum ada surat resmi.');
    await shot(page, 'mail-empty.png');
    await context.close();
  });
});

describe('odd but valid portal answers', () => {
  it('opens the compose dialog when two OPDs have an empty id, and "Semua" skips them', async () => {
    const { page, context, errors } = await mailPage();
    mailArea().state.opds.push({ id: '', nama: 'OPD Tanpa Id Satu', aktif: true }, { id: '', nama: 'OPD Tanpa Id Dua', aktif: true });
    await page.getByTestId('view-list').click();
    await page.getByTestId('view-mail').click();
    await page.getByTestId('mail-list').waitFor();
    await page.getByRole('button', { name: 'Tulis Surat' }).click();
    await page.getByTestId('mail-compose').waitFor();
    const names = await page.getByTestId('mail-field-opd').locator('option').allTextContents();
    assert.ok(names.includes('OPD Tanpa Id Satu') && names.includes('OPD Tanpa Id Dua'), 'both OPDs are offered');
    await page.getByTestId('mail-field-opd-scope').selectOption('multi');
    await page.getByTestId('mail-opd-multi-toggle').click();
    assert.equal(await page.getByRole('listbox').getByRole('option').count(), mailArea().state.opds.length);
    // An OPD without id cannot be a target: choosing it marks nothing.
    await page.getByRole('option', { name: 'OPD Tanpa Id Satu' }).click();
    assert.equal(await page.getByTestId('mail-opd-multi-toggle').locator('.chip').count(), 0);
    assert.equal(await page.getByRole('listbox').locator('[aria-selected="true"]').count(), 0);
    await page.getByTestId('mail-opd-multi-toggle').press('Escape');
    await page.getByTestId('mail-field-opd-scope').selectOption('all');
    await page.getByTestId('mail-field-subject').fill('Edaran Semua OPD');
    rig.portal.clearLog();
    await page.getByTestId('mail-send').click();
    const sound = mailArea().state.opds.filter((opd) => opd.id !== '').map((opd) => opd.id);
    await eventually(async () => (await toast(page).textContent()) === `[OK] Surat terkirim ke ${sound.length} OPD`, 'sent notice');
    assert.deepEqual(posts().map((r) => JSON.parse(r.body).to_opd_id), sound);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('the Drive picker lists a folder with two files without file_id; choosing one does nothing', async () => {
    const { page, context, errors } = await mailPage();
    const root = drive().rootOf('opd-tevalo');
    drive().reshapeListing = (answer) => ({
      ...answer,
      files: [{ file_id: '', logical_name: 'Tanpa Id A.pdf' }, { file_id: '', logical_name: 'Tanpa Id B.pdf' }, ...answer.files]
    });
    const picker = await openDrivePicker(page, root);
    await picker.getByRole('button', { name: '📁 Surat Masuk' }).click();
    await picker.getByRole('button', { name: '📄 Tanpa Id B.pdf' }).waitFor();
    assert.equal(await picker.getByText('Memuat…').count(), 0);
    await picker.getByRole('button', { name: '📄 Tanpa Id A.pdf' }).click();
    assert.equal(await picker.count(), 1, 'the picker stays open');
    assert.equal(await page.getByTestId('mail-field-attach').locator('li').count(), 0, 'nothing was attached');
    await picker.getByRole('button', { name: '📄 Nota Dinas 045-2025.docx' }).click();
    await picker.waitFor({ state: 'detached' });
    assert.match(await page.getByTestId('mail-field-attach').locator('li').textContent(), /Nota Dinas 045-2025\.docx\s*Drive/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('the Drive picker reads a folder answer without `folder`, `path` or `folders`', async () => {
    const { page, context, errors } = await mailPage();
    const root = drive().rootOf('opd-tevalo');
    const picker = await openDrivePicker(page, root);
    await picker.getByRole('button', { name: '📁 Surat Masuk' }).waitFor();
    // The next folder answers with its files only.
    drive().reshapeListing = (answer) => ({ files: answer.files });
    await picker.getByRole('button', { name: '📁 Surat Masuk' }).click();
    await picker.getByRole('button', { name: '📄 Surat Edaran Sekda.pdf' }).waitFor();
    assert.equal(await picker.getByRole('button', { name: /^📁/ }).count(), 0, 'no sub-folders');
    assert.equal((await picker.locator('.crumbs').textContent()).trim(), 'Beranda', 'no path');
    assert.equal(await toast(page).count(), 0, 'no failure notice');
    await picker.getByRole('button', { name: '📄 Surat Edaran Sekda.pdf' }).click();
    await picker.waitFor({ state: 'detached' });
    assert.match(await page.getByTestId('mail-field-attach').locator('li').textContent(), /Surat Edaran Sekda\.pdf\s*Drive/);
    assert.deepEqual(errors, []);
    await context.close();
  });
  it('the Drive picker shows its own text for a folder refused without a message', async () => {
    const { page, context, errors } = await mailPage();
    const root = drive().rootOf('opd-tevalo');
    const picker = await openDrivePicker(page, root);
    await picker.getByRole('button', { name: '📁 Surat Masuk' }).waitFor();
    drive().refuse({ method: 'GET', path: /^\/api\/v1\/folders\/[^/]+$/, status: 500, error: '' });
    await picker.getByRole('button', { name: '📁 Surat Masuk' }).click();
    await eventually(async () => (await toast(page).count()) > 0, 'failure notice');
    assert.equal(await toast(page).textContent(), '[E-ADM-001] Gagal membuka folder');
    assert.equal(await picker.getByRole('button', { name: '📁 Surat Masuk' }).count(), 1, 'the picker stays where it was');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('the Drive picker stays where the user went when a slow folder answer arrives late', async () => {
    const { page, context, errors } = await mailPage();
    const root = drive().rootOf('opd-tevalo');
    const picker = await openDrivePicker(page, root);
    await picker.getByRole('button', { name: '📁 Surat Masuk' }).waitFor();
    const inbox = [...drive().folders.values()].find((f) => f.name === 'Surat Masuk');
    rig.portal.script({ method: 'GET', path: `/api/v1/folders/${inbox.id}`, delay: 1200 });
    const late = page.waitForResponse((r) => r.url().endsWith(`/api/v1/folders/${inbox.id}`));
    await picker.getByRole('button', { name: '📁 Surat Masuk' }).click();
    // The user goes back home before the folder answers.
    await picker.locator('.crumbs').getByRole('button', { name: 'Beranda' }).click();
    await late;
    await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
    await picker.getByRole('button', { name: `📁 ${root.name}` }).waitFor({ timeout: 2000 });
    assert.equal(await picker.getByText('Memuat…').count(), 0);
    assert.equal(await picker.getByRole('button', { name: '📄 Nota Dinas 045-2025.docx' }).count(), 0, 'the late folder is not shown');
    assert.equal(await picker.locator('.crumbs button').count(), 1, 'the path is home');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
