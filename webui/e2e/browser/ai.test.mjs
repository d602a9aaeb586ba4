// The AI page in Chromium against the fake portal: streamed answers, answers that arrive after
// their chat was left or deleted, the kept-alive page, the canvas (sandboxed, saved, exported),
// attachments, automations and the sign-out on a refused chat.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { eventually, openSignedIn, shot, signIn, toast, useRig } from './support.mjs';


const rig = useRig();

const ai = () => rig.portal.areas.ai;
const ROOT = { id: 'root-tevalo', name: 'Dinas Tevalo', owner_user_id: 'u-opd' };

/** The drive's answers for the picker and uploads, one request each. */
function scriptDrive(times = 1) {
  for (let i = 0; i < times; i += 1) {
    rig.portal.script({ method: 'GET', path: '/api/v1/folders/roots', status: 200, body: { items: [ROOT] } });
  }
}
function scriptListing(files = []) {
  rig.portal.script({
    method: 'GET',
    path: `/api/v1/folders/${ROOT.id}`,
    status: 200,
    body: { folder: ROOT, folders: [], files, path: [ROOT] }
  });
}

async function openAi(username = 'opd.tevalo', password = 'opd123', viewport = { width: 1280, height: 800 }) {
  const opened = await openSignedIn(rig, username, password, { viewport });
  await opened.page.goto('/ai');
  await opened.page.getByTestId('ai-chat-page').waitFor();
  return opened;
}

async function send(page, text) {
  await page.getByTestId('ai-composer').fill(text);
  await page.getByTestId('ai-send').click();
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('ld_ai_sessions_v1') ?? '[]'));
const assistantTexts = (page) => page.getByTestId('ai-assistant-message').allInnerTexts();

describe('chat exchange', () => {
  it('renders a streamed answer while it arrives, split inside lines and characters', async () => {
    const { page, context, errors } = await openAi();
    ai().script({
      crlf: true,
      chunk: 5,
      chunkDelay: 5,
      events: [
        { event: 'status', data: { state: 'mulai' } },
        { event: 'delta', data: { text: 'Menyusun ringkasan anggaran ' } },
        { event: 'delta', data: { text: 'untuk Dinas Pendidikan … é😀' } },
        { event: 'done', data: { message: 'Menyusun ringkasan anggaran untuk Dinas Pendidikan … é😀 Selesai.', session_id: 'srv-1' }, delay: 1500 }
      ]
    });
    await send(page, 'Ringkas anggaran pendidikan');
    const bubble = page.locator('[data-testid="ai-assistant-message"][data-streaming="true"]');
    await bubble.waitFor();
    await eventually(async () => (await bubble.innerText()).includes('untuk Dinas Pendidikan … é😀'), 'the streamed text in the bubble');
    assert.equal(await page.locator('[aria-label="Mengetik"]').count(), 1);
    await eventually(async () => (await assistantTexts(page)).join('').includes('Selesai.'), 'the final text');
    assert.equal(await bubble.count(), 0);
    const [request] = ai().state.chats;
    assert.equal(request.stream, false);
    assert.deepEqual(request.messages, [{ role: 'user', content: 'Ringkas anggaran pendidikan' }]);
    // The next question carries the server's session id.
    ai().script({ json: { message: 'Baik.' } });
    await send(page, 'Terima kasih');
    await eventually(() => ai().state.chats.length === 2, 'second request');
    assert.equal(ai().state.chats[1].session_id, 'srv-1');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('keeps both answers of two quick sends, the first in its own chat', async () => {
    const { page, context } = await openAi();
    ai().script({ json: { message: 'Jawaban untuk chat pertama' }, headerDelay: 1500 });
    await send(page, 'Pertanyaan pertama');
    await eventually(() => ai().state.chats.length === 1, 'first request');
    const firstId = new URL(page.url()).searchParams.get('chat');
    assert.ok(firstId);
    await page.getByRole('button', { name: 'Chat baru' }).first().click();
    ai().script({ json: { message: 'Jawaban untuk chat kedua' } });
    await send(page, 'Pertanyaan kedua');
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban untuk chat kedua'), 'second answer');
    await eventually(async () => {
      const first = (await stored(page)).find((r) => r.id === firstId);
      return first?.messages.some((m) => m.content === 'Jawaban untuk chat pertama');
    }, 'first answer stored in its own chat');
    assert.deepEqual(await page.getByTestId('ai-user-message').allInnerTexts(), ['Pertanyaan kedua']);
    await page.locator(`[data-testid="ai-history-row"][data-id="${firstId}"] .row`).click();
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban untuk chat pertama'), 'first chat shows its answer');
    await context.close();
  });

  it('does not bring back a chat deleted while its answer is pending', async () => {
    const { page, context } = await openAi();
    ai().script({ json: { message: 'Jawaban yang terlambat' }, headerDelay: 1200 });
    await send(page, 'Pertanyaan yang akan dihapus');
    await eventually(() => ai().state.chats.length === 1, 'request sent');
    const id = new URL(page.url()).searchParams.get('chat');
    const row = page.locator(`[data-testid="ai-history-row"][data-id="${id}"]`);
    await row.hover();
    await row.getByRole('button', { name: 'Menu chat' }).click();
    await row.getByRole('menuitem', { name: 'Hapus' }).click();
    await page.getByTestId('ai-delete-dialog').getByText('Hapus riwayat chat ini?').waitFor();
    await shot(page, 'ai-delete-dialog.png');
    await page.getByTestId('ai-delete-confirm').click();
    await page.getByText('Ada yang bisa dibantu?').waitFor();
    await page.waitForTimeout(1600);
    assert.equal((await stored(page)).some((r) => r.id === id), false);
    assert.equal(await row.count(), 0);
    assert.equal(await page.getByText('Jawaban yang terlambat').count(), 0);
    await context.close();
  });

  it('signs the user out when the chat is refused with 401, without a refresh', async () => {
    const { page, context } = await openAi();
    ai().script({ status: 401, json: { error: 'token expired' } });
    await send(page, 'Halo');
    await eventually(() => new URL(page.url()).pathname === '/login', 'sign-in page');
    assert.equal(rig.portal.requests('POST', '/api/v1/auth/refresh').length, 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('ld_access') ?? sessionStorage.getItem('ld_access')), null);
    // The sign-in page says why: the notice raised before the page load is not lost with it.
    await toast(page).getByText('[E-AUTH-003] Sesi berakhir').waitFor();
    await page.reload();
    await page.getByTestId('login-page').waitFor();
    await page.waitForTimeout(300);
    assert.equal(await toast(page).count(), 0, 'the reason is shown once');
    await context.close();
  });
});

describe('history', () => {
  it('renames, archives, restores and deletes chats for good', async () => {
    const { page, context } = await openAi();
    ai().script({ json: { message: 'Jawaban satu' } });
    await send(page, 'Pertanyaan satu');
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban satu'), 'answer');
    const id = new URL(page.url()).searchParams.get('chat');
    const row = page.locator(`[data-testid="ai-history-row"][data-id="${id}"]`);
    await eventually(async () => (await row.innerText()).startsWith('Topik: Pertanyaan satu'), 'generated title');
    assert.equal(ai().state.titles.length, 1);

    await row.hover();
    await row.getByRole('button', { name: 'Menu chat' }).click();
    await row.getByRole('menuitem', { name: 'Edit nama' }).click();
    await row.getByRole('textbox', { name: 'Nama chat' }).fill('  Rapat anggaran  ');
    await row.getByRole('textbox', { name: 'Nama chat' }).press('Enter');
    await eventually(async () => (await row.locator('.row').innerText()) === 'Rapat anggaran', 'renamed');
    ai().script({ json: { message: 'Jawaban dua' } });
    await send(page, 'Pertanyaan dua');
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban dua'), 'second answer');
    assert.equal(await row.locator('.row').innerText(), 'Rapat anggaran');
    assert.equal(ai().state.titles.length, 1, 'a title is asked once per chat');

    await row.hover();
    await row.getByRole('button', { name: 'Menu chat' }).click();
    await row.getByRole('menuitem', { name: 'Arsip' }).click();
    await page.getByText('Ada yang bisa dibantu?').waitFor();
    assert.equal(await row.count(), 0);
    assert.equal(await page.getByTestId('ai-open-archive').innerText(), 'Arsip (1)');
    await page.getByTestId('ai-open-archive').click();
    const archive = page.getByTestId('ai-archive');
    await archive.getByText('Rapat anggaran').waitFor();
    await shot(page, 'ai-archive-dialog.png');
    await archive.getByRole('button', { name: 'Kembalikan' }).click();
    await archive.getByText('Belum ada arsip').waitFor();
    await archive.getByRole('button', { name: 'Tutup' }).click();
    await row.waitFor();
    assert.equal(await page.getByText('Ada yang bisa dibantu?').count(), 1, 'restoring does not open the chat');

    await row.hover();
    await row.getByRole('button', { name: 'Menu chat' }).click();
    await row.getByRole('menuitem', { name: 'Arsip' }).click();
    await page.getByTestId('ai-open-archive').click();
    await archive.getByRole('button', { name: 'Hapus permanen' }).click();
    await archive.getByText('Belum ada arsip').waitFor();
    assert.equal((await stored(page)).some((r) => r.id === id), false);
    await context.close();
  });

  it('opens the related folder of an answer in the drive', async () => {
    const { page, context } = await openAi();
    ai().script({ json: { message: 'Berkasnya ada di folder Dinas Tevalo.', navigate: { kind: 'folder', id: 'root-tevalo' } } });
    await send(page, 'Di mana laporan keuangan?');
    await page.getByRole('button', { name: '📁 Buka folder terkait' }).click();
    await eventually(() => new URL(page.url()).pathname === '/grid', 'the drive');
    await eventually(() => new URL(page.url()).searchParams.get('folder') === 'root-tevalo', 'the folder in the address');
    await context.close();
  });
});

describe('kept-alive page and its address', () => {
  it('keeps the chat and its scroll position across a visit of "mail", and leaves the address of "mail" alone', async () => {
    const { page, context } = await openAi();
    const long = Array.from({ length: 40 }, (_, i) => [
      { role: 'user', content: `Pertanyaan ${i + 1}` },
      { role: 'assistant', content: `Jawaban ke-${i + 1} tentang realisasi anggaran daerah tahun 2026.` }
    ]).flat();
    await page.evaluate((messages) => {
      localStorage.setItem('ld_ai_sessions_v1', JSON.stringify([{ id: 'chat-panjang', title: 'Chat panjang', updated: 1, created: 1, messages }]));
    }, long);
    await page.goto('/ai?chat=chat-panjang');
    await page.getByText('Jawaban ke-40', { exact: false }).waitFor();
    const log = page.getByTestId('ai-log');
    await log.evaluate((el) => (el.scrollTop = 600));
    const before = await log.evaluate((el) => el.scrollTop);
    assert.ok(before > 0);

    ai().script({ json: { message: 'Jawaban saat di Kotak Surat' }, headerDelay: 800 });
    await send(page, 'Pertanyaan terakhir');
    await log.evaluate((el) => (el.scrollTop = 600));
    await page.getByTestId('view-mail').click();
    await eventually(() => new URL(page.url()).pathname === '/mail', 'mail view');
    await eventually(async () => (await stored(page))[0]?.messages.some((m) => m.content === 'Jawaban saat di Kotak Surat'), 'answer saved while away');
    assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/mail');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('ld_ai_last_chat')), 'chat-panjang');

    await page.getByTestId('view-ai').click();
    await eventually(() => new URL(page.url()).search === '?chat=chat-panjang', 'address of the chat');
    await page.getByText('Jawaban saat di Kotak Surat').waitFor();
    assert.equal(await page.getByTestId('ai-user-message').count(), 41);
    await context.close();
  });

  it('keeps the scroll position of a chat across a view switch', async () => {
    const { page, context } = await openAi();
    const long = Array.from({ length: 30 }, (_, i) => [
      { role: 'user', content: `Soal ${i + 1}` },
      { role: 'assistant', content: `Balasan ${i + 1}` }
    ]).flat();
    await page.evaluate((messages) => {
      localStorage.setItem('ld_ai_sessions_v1', JSON.stringify([{ id: 'c-scroll', title: 'Gulir', updated: 1, created: 1, messages }]));
    }, long);
    await page.goto('/ai?chat=c-scroll');
    await page.getByText('Balasan 30').waitFor();
    const log = page.getByTestId('ai-log');
    await log.evaluate((el) => (el.scrollTop = 400));
    await page.getByTestId('view-mail').click();
    await eventually(() => new URL(page.url()).pathname === '/mail', 'mail view');
    await page.getByTestId('view-ai').click();
    await page.getByTestId('ai-chat-page').waitFor();
    await eventually(async () => Math.abs((await log.evaluate((el) => el.scrollTop)) - 400) < 2, 'scroll position kept');
    await context.close();
  });
});

const HOSTILE_HTML = `<!DOCTYPE html><html><head><title>x</title></head><body>
<h1 id="t">Undangan Rapat</h1><p id="out">belum</p>
<form id="f" method="post" action="/api/v1/leak-form"><input name="a" value="1"></form>
<script>
  var out = [];
  out.push('skrip jalan');
  try { localStorage.getItem('ld_access'); out.push('storage terbaca'); } catch (e) { out.push('storage tertutup'); }
  fetch('/api/v1/leak-fetch').catch(function () {});
  fetch(location.origin + '/api/v1/leak-fetch-abs').catch(function () {});
  try { var x = new XMLHttpRequest(); x.open('GET', '/api/v1/leak-xhr'); x.send(); } catch (e) {}
  try { navigator.sendBeacon('/api/v1/leak-beacon', 'x'); } catch (e) {}
  new Image().src = 'http://127.0.0.1:1/api/v1/leak-img';
  try { document.getElementById('f').submit(); } catch (e) {}
  document.getElementById('out').textContent = out.join(', ');
</script></body></html>`;

describe('canvas', () => {
  it('runs a generated page sandboxed, with no way to call out, and keeps its edits', async () => {
    const { page, context } = await openAi();
    ai().script({ json: { type: 'final', message: 'Desain siap.', canvas: { kind: 'html', title: 'Undangan Rapat', content: HOSTILE_HTML } } });
    await send(page, 'Buat desain html undangan');
    const frameEl = page.getByTestId('ai-canvas-frame');
    await frameEl.waitFor();
    assert.equal(await frameEl.getAttribute('sandbox'), 'allow-scripts');
    const frame = await (await frameEl.elementHandle()).contentFrame();
    await eventually(async () => (await frame.locator('#out').innerText()).includes('skrip jalan'), 'the frame script ran');
    assert.equal(await frame.locator('#out').innerText(), 'skrip jalan, storage tertutup');
    await page.waitForTimeout(600);
    assert.deepEqual(rig.portal.log.filter((r) => r.path.includes('leak')).map((r) => r.path), []);

    // An edit of the source is saved with the chat without any other action.
    await page.getByTestId('ai-canvas-source').click();
    const editor = page.getByTestId('ai-canvas-editor');
    await editor.fill('<p>Versi yang diedit</p>');
    await eventually(async () => (await stored(page))[0]?.canvasProjects?.[0]?.versions?.[0]?.content === '<p>Versi yang diedit</p>', 'edit saved');
    await context.close();
  });

  it('opens an unknown fenced block as a code canvas', async () => {
    const { page, context } = await openAi();
    ai().script({ json: { message: 'Diagram alurnya:\n```mermaid\ngraph TD; Surat-->Disposisi\n```' } });
    await send(page, 'Buat diagram alur surat');
    await page.getByTestId('ai-canvas-code').waitFor();
    assert.equal(await page.getByTestId('ai-canvas-code').innerText(), 'graph TD; Surat-->Disposisi');
    await context.close();
  });

  it('keeps versions, saves to a Drive folder and downloads DOCX, PDF and PPTX', async () => {
    const { page, context } = await openAi();
    await send(page, 'Tolong buat surat undangan rapat koordinasi');
    await page.getByTestId('ai-canvas-frame').waitFor({ timeout: 10000 });
    assert.equal(await page.getByTestId('ai-canvas-title').innerText(), 'Undangan Rapat Koordinasi Anggaran');
    await shot(page, 'ai-chat-canvas.png');

    // Drive: Word into the chosen folder.
    await page.getByTestId('ai-canvas-save-open').click();
    const dialog = page.getByTestId('ai-canvas-save');
    await dialog.getByRole('radio', { name: 'Word' }).waitFor();
    assert.equal(await dialog.getByRole('radio', { name: 'Word' }).getAttribute('aria-checked'), 'true');
    await dialog.getByRole('radio', { name: 'Drive' }).click();
    scriptDrive();
    scriptListing();
    await dialog.getByTestId('ai-canvas-folder').click();
    await page.getByTestId('ai-drive-picker').getByRole('button', { name: '📁 Dinas Tevalo' }).click();
    await page.getByTestId('ai-picker-use').click();
    await dialog.getByTestId('ai-canvas-folder').getByText('Dinas Tevalo').waitFor();
    await dialog.getByTestId('ai-canvas-save-go').click();
    await toast(page).getByText('Canvas disimpan ke Drive').waitFor({ timeout: 15000 });
    const saved = [...rig.portal.files.values()].find((f) => f.logical_name === 'Undangan-Rapat-Koordinasi-Anggaran.docx');
    assert.equal(saved?.folder_id, ROOT.id);
    assert.equal(saved.content.subarray(0, 2).toString(), 'PK');

    // Downloads.
    for (const [label, ext, magic] of [['PDF', '.pdf', '%PDF'], ['Word', '.docx', 'PK']]) {
      await page.getByTestId('ai-canvas-save-open').click();
      await dialog.getByRole('radio', { name: label }).click();
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 20000 }), dialog.getByTestId('ai-canvas-save-go').click()]);
      assert.ok(download.suggestedFilename().endsWith(ext), download.suggestedFilename());
      assert.equal(readFileSync(await download.path()).subarray(0, magic.length).toString(), magic);
      await dialog.waitFor({ state: 'detached' });
    }

    // A deck of the same chat is a second project; its revision by the page adds a version.
    await send(page, 'Sekarang buat presentasi realisasi anggaran');
    await page.getByTestId('ai-canvas-title').getByText('Realisasi Anggaran 2026').waitFor({ timeout: 10000 });
    ai().script({ json: { message: 'Baik, layout sudah saya ganti.' } });
    await send(page, 'ganti layout presentasinya');
    await page.getByTestId('ai-canvas-versions').getByText('Versi v2').waitFor();
    await page.getByTestId('ai-canvas-save-open').click();
    await dialog.getByRole('radio', { name: 'PPTX' }).waitFor();
    const [deck] = await Promise.all([page.waitForEvent('download', { timeout: 20000 }), dialog.getByTestId('ai-canvas-save-go').click()]);
    assert.ok(deck.suggestedFilename().endsWith('.pptx'));
    assert.equal(readFileSync(await deck.path()).subarray(0, 2).toString(), 'PK');
    await page.getByTestId('ai-canvas-versions').click();
    await page.getByRole('menuitem', { name: /^v1/ }).click();
    await page.getByTestId('ai-canvas-versions').getByText('Versi v1').waitFor();
    await eventually(async () => (await stored(page))[0]?.canvasProjects?.some((p) => p.kind === 'pptx' && p.versionIndex === 0), 'version choice saved');
    await shot(page, 'ai-chat-deck.png');
    await context.close();
  });
});

describe('attachments', () => {
  it('uploads a local file into the OPD user\'s own root and attaches a Drive file once', async () => {
    const { page, context } = await openAi();
    scriptDrive();
    await page.locator('.composer input[type=file]').setInputFiles({ name: 'rekap.csv', mimeType: 'text/csv', buffer: Buffer.from('OPD,Pagu\nDinas Pendidikan,412500\n') });
    await page.locator('[data-testid="ai-chip"]:not(.pending)').getByText('rekap.csv').waitFor();
    const uploaded = [...rig.portal.files.entries()].find(([, f]) => f.logical_name === 'rekap.csv');
    assert.equal(uploaded?.[1].folder_id, ROOT.id);

    for (let i = 0; i < 2; i += 1) {
      scriptDrive();
      scriptListing([{ file_id: '3f2a1c4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b', logical_name: 'laporan.pdf' }]);
      await page.getByRole('button', { name: 'Lampirkan file' }).click();
      await page.getByRole('menuitem', { name: 'Dari drive' }).click();
      await page.getByTestId('ai-drive-picker').getByRole('button', { name: '📁 Dinas Tevalo' }).click();
      await page.getByTestId('ai-drive-picker').getByRole('button', { name: '📄 laporan.pdf' }).click();
    }
    assert.equal(await page.getByTestId('ai-chip').count(), 2);
    ai().script({ json: { message: 'Sudah saya baca.' } });
    await send(page, 'Tolong ringkas');
    await eventually(() => ai().state.chats.length === 1, 'request');
    assert.equal(
      ai().state.chats[0].messages[0].content,
      `Tolong ringkas [file:rekap.csv](${uploaded[0]}) [file:laporan.pdf](3f2a1c4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b)`
    );
    await page.getByTestId('ai-user-message').getByRole('button', { name: /rekap\.csv/ }).waitFor();
    await context.close();
  });

  it('keeps the Drive picker home when a slow folder answer arrives after "Beranda"', async () => {
    const { page, context, errors } = await openAi();
    scriptDrive(2);
    rig.portal.script({
      method: 'GET',
      path: `/api/v1/folders/${ROOT.id}`,
      status: 200,
      delay: 1200,
      body: { folder: ROOT, folders: [], files: [{ file_id: '3f2a1c4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b', logical_name: 'laporan.pdf' }], path: [ROOT] }
    });
    await page.getByRole('button', { name: 'Lampirkan file' }).click();
    await page.getByRole('menuitem', { name: 'Dari drive' }).click();
    const picker = page.getByTestId('ai-drive-picker');
    const late = page.waitForResponse((r) => r.url().endsWith(`/api/v1/folders/${ROOT.id}`));
    await picker.getByRole('button', { name: '📁 Dinas Tevalo' }).click();
    await picker.locator('.crumbs').getByRole('button', { name: 'Beranda' }).click();
    await late;
    await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
    await picker.getByRole('button', { name: '📁 Dinas Tevalo' }).waitFor({ timeout: 2000 });
    assert.equal(await picker.getByText('Memuat…').count(), 0);
    assert.equal(await picker.getByRole('button', { name: '📄 laporan.pdf' }).count(), 0, 'the late folder is not shown');
    assert.equal(await picker.locator('.crumbs button').count(), 1, 'the path is home');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('makes an administrator choose the folder instead of using another OPD\'s root', async () => {
    const { page, context } = await openAi('admin', 'admin123');
    scriptDrive();
    scriptListing();
    await page.locator('.composer input[type=file]').setInputFiles({ name: 'memo.txt', mimeType: 'text/plain', buffer: Buffer.from('Memo') });
    await toast(page).getByText('Pilih folder Drive tujuan lampiran terlebih dahulu').waitFor();
    const picker = page.getByTestId('ai-drive-picker');
    await picker.getByText('Pilih folder lampiran').waitFor();
    assert.equal([...rig.portal.files.values()].filter((f) => f.logical_name === 'memo.txt').length, 0, 'nothing uploaded before a folder is chosen');
    await picker.getByRole('button', { name: '📁 Dinas Tevalo' }).click();
    await page.getByTestId('ai-picker-use').click();
    await page.locator('[data-testid="ai-chip"]:not(.pending)').getByText('memo.txt').waitFor();
    assert.equal([...rig.portal.files.values()].find((f) => f.logical_name === 'memo.txt')?.folder_id, ROOT.id);
    await context.close();
  });

  it('takes files dropped on the composer, with the drag-over state while they are over it, and no catching input', async () => {
    const { page, context } = await openAi();
    scriptDrive();
    const box = page.getByTestId('ai-composer-box');
    await box.evaluate((node) => {
      const data = new DataTransfer();
      data.items.add(new File(['kegiatan,pagu\nPelatihan guru,125000000\n'], 'Anggaran 2025.csv', { type: 'text/csv' }));
      window.__drop = data;
      node.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
    });
    await page.locator('.composer.drag').waitFor();
    assert.equal(await page.getByTestId('ai-drop-catcher').count(), 0, 'the browser hands the files to the drop itself');
    // A drag of text alone is no drop of files: the text area keeps its own handling.
    const textDrop = await box.evaluate((node) => {
      const data = new DataTransfer();
      data.setData('text/plain', 'sekadar teks');
      return node.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    });
    assert.equal(textDrop, true, 'a drop of text is not taken');
    await box.evaluate((node) => node.dispatchEvent(new DragEvent('drop', { dataTransfer: window.__drop, bubbles: true, cancelable: true })));
    await page.locator('[data-testid="ai-chip"]:not(.pending)').getByText('Anggaran 2025.csv').waitFor();
    assert.equal(await page.locator('.composer.drag').count(), 0);
    const uploaded = [...rig.portal.files.values()].find((f) => f.logical_name === 'Anggaran 2025.csv');
    assert.equal(String(uploaded?.content), 'kegiatan,pagu\nPelatihan guru,125000000\n');
    assert.equal(uploaded?.folder_id, ROOT.id);
    await context.close();
  });

  it('names a pasted screenshot, and after a reload shows its thumbnail again from the Drive', async () => {
    const { page, context } = await openAi();
    scriptDrive();
    await page.getByTestId('ai-composer').click();
    await page.evaluate(async () => {
      // A 1×1 PNG, as a screenshot tool puts it on the clipboard.
      const bytes = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'image.png', { type: 'image/png' }));
      document.querySelector('[data-testid="ai-composer"]').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    const chip = page.locator('[data-testid="ai-chip"]:not(.pending)');
    await chip.waitFor();
    const name = await chip.locator('.chip-main span').innerText();
    assert.match(name, /^tempel-\d+\.png$/);
    assert.equal(await chip.locator('img').count(), 1);
    ai().script({ json: { message: 'Gambar diterima.' } });
    await send(page, 'Lihat tangkapan layar ini');
    await eventually(async () => (await assistantTexts(page)).includes('Gambar diterima.'), 'answer');
    const stored0 = (await stored(page))[0];
    const attachment = stored0.messages[0].attachments[0];
    assert.equal(attachment.kind, 'drive');
    assert.equal(attachment.preview, undefined, 'no object URL is stored');

    await page.reload();
    const thumb = page.getByTestId('ai-user-message').locator('img');
    await thumb.waitFor();
    assert.match(await thumb.getAttribute('src'), /^blob:/);
    assert.ok(rig.portal.requests('GET', `/api/v1/sync/files/${attachment.id}/content`).length >= 1);
    await context.close();
  });

  it('previews an HTML attachment in a frame without scripts or forms', async () => {
    const { page, context } = await openAi();
    scriptDrive();
    await page.locator('.composer input[type=file]').setInputFiles({ name: 'edaran.html', mimeType: 'text/html', buffer: Buffer.from('<h1>Edaran</h1><script>document.title="jalan"</script>') });
    await page.locator('[data-testid="ai-chip"]:not(.pending)').getByText('edaran.html').waitFor();
    await page.getByTestId('ai-chip').getByText('edaran.html').click();
    const frame = page.getByTestId('ai-attachment-frame');
    await frame.waitFor();
    assert.equal(await frame.getAttribute('sandbox'), 'allow-same-origin allow-popups');
    assert.match(await frame.getAttribute('srcdoc'), /Content-Security-Policy/);
    await context.close();
  });

  it('lists two attachments whose upload answers carry no file id', async () => {
    const { page, context, errors } = await openAi();
    scriptDrive();
    for (let i = 0; i < 2; i += 1) {
      rig.portal.script({ method: 'POST', path: '/api/v1/sync/files', status: 200, body: { file_id: 'tanpa-id' } });
      rig.portal.script({ method: 'PUT', path: '/api/v1/sync/files/tanpa-id/content', status: 200, body: {} });
    }
    await page.locator('.composer input[type=file]').setInputFiles([
      { name: 'satu.txt', mimeType: 'text/plain', buffer: Buffer.from('Satu') },
      { name: 'dua.txt', mimeType: 'text/plain', buffer: Buffer.from('Dua') }
    ]);
    await eventually(async () => rig.portal.requests('PUT', '/api/v1/sync/files/tanpa-id/content').length === 2, 'both uploads');
    await eventually(async () => (await page.getByTestId('ai-chip').count()) === 2, 'both chips');
    assert.deepEqual((await page.getByTestId('ai-chip').allInnerTexts()).map((t) => t.split('\n')[0].trim()), ['satu.txt', 'dua.txt']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('automations', () => {
  it('switches, runs and deletes automations, with ids encoded in the paths', async () => {
    ai().state.automations.push({ id: 'rule/7 x', name: 'Aturan khusus', enabled: true, trigger_kind: 'file_change', process_kind: 'append_note', last_status: '' });
    const { page, context } = await openAi();
    assert.equal(await page.getByTestId('ai-open-automations').innerText(), 'Otomatisasi');
    await page.getByTestId('ai-open-automations').click();
    const rows = page.getByTestId('ai-automation');
    await eventually(async () => (await rows.count()) === 4, 'four automations');
    const off = rows.filter({ hasText: 'Pindahkan surat masuk' });
    assert.match(await off.innerText(), /File baru di folder → Pindah file · idle/);
    await off.getByRole('button', { name: 'Aktifkan' }).click();
    await toast(page).getByText('Otomatisasi aktif').waitFor();
    await off.getByRole('button', { name: 'Nonaktif' }).waitFor();
    await rows.filter({ hasText: 'Catatan rapat' }).getByRole('button', { name: 'Jalankan' }).click();
    await toast(page).getByText('Catatan rapat koordinasi selesai dijalankan').waitFor();
    ai().state.runAnswer = { status: 'error' };
    await rows.filter({ hasText: 'Catatan rapat' }).getByRole('button', { name: 'Jalankan' }).click();
    await toast(page).getByText('Gagal dijalankan').waitFor();
    const special = rows.filter({ hasText: 'Aturan khusus' });
    await special.locator('.main').click();
    await page.getByTestId('ai-automation-details').waitFor();
    await special.getByRole('button', { name: 'Hapus' }).click();
    await toast(page).getByText('Otomatisasi dihapus').waitFor();
    assert.equal(rig.portal.requests('DELETE').at(-1).path, '/api/v1/ai/automations/rule%2F7%20x');
    assert.equal(await rows.count(), 3);
    assert.equal(await page.getByTestId('ai-automation-details').count(), 0);
    await page.getByTestId('ai-automations').getByRole('button', { name: 'Tutup' }).click();
    assert.equal(await page.getByTestId('ai-open-automations').innerText(), 'Otomatisasi (3)');
    await context.close();
  });
});

describe('a chat left while its question is under way', () => {
  it('sends the question of chat A from A and leaves chat B alone when B is opened during the upload', async () => {
    const { page, context, errors } = await openAi();
    const chatB = [
      { role: 'user', content: 'Pertanyaan di chat B' },
      { role: 'assistant', content: 'Jawaban di chat B' }
    ];
    await page.evaluate((messages) => {
      localStorage.setItem('ld_ai_sessions_v1', JSON.stringify([{ id: 'chat-b', title: 'Chat B', updated: 1, created: 1, messages }]));
    }, chatB);
    await page.goto('/ai');
    const rowB = page.locator('[data-testid="ai-history-row"][data-id="chat-b"]');
    await rowB.waitFor();
    // The first upload of the attachment fails (an empty 500), the next one is slow.
    scriptDrive(2);
    rig.portal.script({ method: 'POST', path: '/api/v1/sync/files', status: 500, body: '' });
    await page.locator('.composer input[type=file]').setInputFiles({ name: 'rekap.csv', mimeType: 'text/csv', buffer: Buffer.from('OPD,Pagu\nDinas Tevalo,1200\n') });
    await toast(page).getByText('[E-SYS-001]', { exact: false }).waitFor();
    await page.locator('[data-testid="ai-chip"].pending').waitFor();
    rig.portal.script({ method: 'POST', path: '/api/v1/sync/files', delay: 2500 });
    ai().script({ json: { message: 'Jawaban untuk chat A' } });
    await page.getByTestId('ai-composer').fill('Pertanyaan di chat A');
    // Enter sends, as "Kirim" does (the notice of the failed upload still lies over "Kirim").
    await page.getByTestId('ai-composer').press('Enter');
    await rowB.locator('.row').click();
    assert.equal(ai().state.chats.length, 0, 'B opened while the upload still runs');
    const idA = await eventually(() => (ai().state.chats.length === 1 ? true : false), 'the request of chat A', 8000).then(async () =>
      (await stored(page)).find((r) => r.id !== 'chat-b')?.id
    );
    const [request] = ai().state.chats;
    const file = [...rig.portal.files.entries()].find(([, f]) => f.logical_name === 'rekap.csv');
    assert.deepEqual(request.messages, [{ role: 'user', content: `Pertanyaan di chat A [file:rekap.csv](${file[0]})` }]);
    await eventually(async () => (await stored(page)).find((r) => r.id === idA)?.messages.length === 2, 'the answer stored in chat A');
    const records = await stored(page);
    assert.deepEqual(records.find((r) => r.id === 'chat-b').messages, chatB);
    const a = records.find((r) => r.id === idA);
    assert.deepEqual(a.messages.map((m) => m.content), ['Pertanyaan di chat A', 'Jawaban untuk chat A']);
    assert.equal(a.draftInput, '');
    // Chat B on screen is as it was.
    assert.equal(new URL(page.url()).searchParams.get('chat'), 'chat-b');
    assert.deepEqual(await page.getByTestId('ai-user-message').allInnerTexts(), ['Pertanyaan di chat B']);
    assert.deepEqual(await assistantTexts(page), ['Jawaban di chat B']);
    // Chat A shows its own question and answer.
    await page.locator(`[data-testid="ai-history-row"][data-id="${idA}"] .row`).click();
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban untuk chat A'), 'chat A shows its answer');
    assert.deepEqual(await page.getByTestId('ai-user-message').allInnerTexts(), ['Pertanyaan di chat A\n📄\nrekap.csv']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('chats of several users on one browser', () => {
  it('lists and opens only the signed-in user\'s chats; an older unnamed chat goes to the first user who loads it', async () => {
    const { page, context } = await openAi();
    await page.evaluate(() => {
      localStorage.setItem('ld_ai_sessions_v1', JSON.stringify([{ id: 'chat-lama', title: 'Chat lama', updated: 1, created: 1, messages: [{ role: 'user', content: 'Pertanyaan lama' }, { role: 'assistant', content: 'Jawaban lama' }] }]));
    });
    await page.goto('/ai');
    await page.locator('[data-testid="ai-history-row"][data-id="chat-lama"]').waitFor();
    ai().script({ json: { message: 'Jawaban untuk operator' } });
    await send(page, 'Pertanyaan operator Tevalo');
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban untuk operator'), 'answer');
    const opdChat = new URL(page.url()).searchParams.get('chat');
    await eventually(async () => (await stored(page)).length === 2, 'two stored chats');
    assert.deepEqual((await stored(page)).map((r) => [r.id, r.userId]).sort(), [[opdChat, 'u-opd'], ['chat-lama', 'u-opd']].sort());

    // The administrator signs in on the same browser.
    await signIn(page, 'admin', 'admin123');
    await page.getByTestId('app-frame').waitFor();
    await page.getByTestId('view-ai').click();
    await page.getByTestId('ai-chat-page').waitFor();
    await page.getByTestId('ai-history').getByText('Belum ada riwayat').waitFor();
    assert.equal(await page.getByText('Ada yang bisa dibantu?').count(), 1, 'the last chat of the operator is not opened');
    // Nor by its address.
    await page.goto(`/ai?chat=${opdChat}`);
    await page.getByTestId('ai-chat-page').waitFor();
    assert.equal(await page.getByText('Pertanyaan operator Tevalo').count(), 0);
    ai().script({ json: { message: 'Jawaban untuk admin' } });
    await send(page, 'Pertanyaan administrator');
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban untuk admin'), 'admin answer');
    const adminChat = new URL(page.url()).searchParams.get('chat');
    assert.notEqual(adminChat, opdChat, 'another user\'s chat id is not taken');
    await eventually(async () => (await stored(page)).length === 3, 'three stored chats');
    assert.deepEqual(await page.getByTestId('ai-history-row').evaluateAll((rows) => rows.map((r) => r.dataset.id)), [adminChat]);
    const records = await stored(page);
    assert.equal(records.find((r) => r.id === adminChat).userId, 'u-admin');
    assert.deepEqual(records.find((r) => r.id === opdChat).messages.map((m) => m.content), ['Pertanyaan operator Tevalo', 'Jawaban untuk operator']);

    // Back to the operator: their two chats, not the administrator's.
    await signIn(page, 'opd.tevalo', 'opd123');
    await page.getByTestId('app-frame').waitFor();
    await page.goto('/ai');
    await page.getByTestId('ai-chat-page').waitFor();
    await eventually(async () => (await page.getByTestId('ai-history-row').count()) === 2, 'the operator\'s chats');
    assert.deepEqual((await page.getByTestId('ai-history-row').evaluateAll((rows) => rows.map((r) => r.dataset.id))).sort(), [opdChat, 'chat-lama'].sort());
    await context.close();
  });
});

describe('a sign-out while an answer is on the way', () => {
  it('keeps the next user\'s chats when the earlier user\'s answer arrives', async () => {
    const { page, context } = await openAi();
    ai().script({ json: { message: 'Jawaban yang terlambat' }, headerDelay: 2500 });
    const late = page.waitForEvent('requestfinished', { predicate: (r) => r.url().endsWith('/api/v1/ai/chat') && String(r.postData()).includes('sebelum keluar'), timeout: 8000 });
    await send(page, 'Pertanyaan sebelum keluar');
    await eventually(() => ai().state.chats.length === 1, 'request sent');
    // The operator signs out (the profile panel's button leads to the sign-in page within the page).
    await page.getByTestId('view-profile').click();
    await page.getByTestId('profile-logout').click();
    await page.getByTestId('login-page').waitFor();
    await page.getByTestId('login-username').fill('admin');
    await page.getByTestId('login-password').fill('admin123');
    await page.getByTestId('login-submit').click();
    await page.getByTestId('app-frame').waitFor();
    await page.getByTestId('view-ai').click();
    await page.getByTestId('ai-chat-page').waitFor();
    ai().script({ json: { message: 'Jawaban untuk admin' } });
    await send(page, 'Pertanyaan administrator');
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban untuk admin'), 'admin answer');
    const adminChat = new URL(page.url()).searchParams.get('chat');
    // The operator's answer arrives in the page of the signed-out operator.
    await late;
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    assert.equal(ai().state.titles.some((t) => JSON.stringify(t).includes('sebelum keluar')), false, 'the operator\'s chat is not sent for a title under the next user');
    const records = await stored(page);
    assert.ok(records.some((r) => r.id === adminChat && r.userId === 'u-admin'), 'the administrator\'s chat is still stored');
    assert.deepEqual(await page.getByTestId('ai-history-row').evaluateAll((rows) => rows.map((r) => r.dataset.id)), [adminChat]);
    await context.close();
  });
});

describe('a profile that fails to load again', () => {
  it('still sends and stores the chat: the user is signed in all the same', async () => {
    const { page, context } = await openAi();
    // The profile panel asks for the profile again; this once the portal fails.
    rig.portal.script({ method: 'GET', path: '/api/v1/me', status: 500, body: {} });
    await page.getByTestId('view-profile').click();
    await eventually(async () => (await toast(page).count()) === 1 && (await toast(page).innerText()).includes('E-ADM-001'), 'the profile notice');
    await page.getByTestId('view-ai').click();
    ai().script({ json: { message: 'Jawaban setelah profil gagal' } });
    await send(page, 'Pertanyaan setelah profil gagal');
    await eventually(async () => (await assistantTexts(page)).includes('Jawaban setelah profil gagal'), 'the answer', 8000);
    assert.equal(await page.getByTestId('ai-send').isDisabled(), true, 'empty composer');
    assert.equal(await page.locator('[aria-label="Mengetik"]').count(), 0, 'no typing dots left');
    const records = await stored(page);
    assert.equal(records.length, 1);
    assert.equal(records[0].userId, 'u-opd');
    assert.deepEqual(records[0].messages.map((m) => m.content), ['Pertanyaan setelah profil gagal', 'Jawaban setelah profil gagal']);
    await context.close();
  });
});

describe('automations: refusals and one request per row', () => {
  it('keeps the other rows usable while one row runs, and shows the page\'s text for a refusal without a message', async () => {
    const { page, context } = await openAi();
    await page.getByTestId('ai-open-automations').click();
    const rows = page.getByTestId('ai-automation');
    await eventually(async () => (await rows.count()) === 3, 'three automations');
    const slow = rows.filter({ hasText: 'Catatan rapat' });
    const other = rows.filter({ hasText: 'Pindahkan surat masuk' });
    rig.portal.script({ method: 'POST', path: '/api/v1/ai/automations/auto-catatan-rapat/run', delay: 1500 });
    await slow.getByRole('button', { name: 'Jalankan' }).click();
    for (const name of ['Nonaktif', 'Jalankan', 'Hapus']) assert.equal(await slow.getByRole('button', { name }).isDisabled(), true, name);
    for (const name of ['Aktifkan', 'Jalankan', 'Hapus']) assert.equal(await other.getByRole('button', { name }).isDisabled(), false, name);
    await other.getByRole('button', { name: 'Aktifkan' }).click();
    await other.getByRole('button', { name: 'Nonaktif' }).waitFor({ timeout: 1000 });
    assert.equal(await slow.getByRole('button', { name: 'Jalankan' }).isDisabled(), true, 'the slow row still runs');
    await toast(page).getByText('Catatan rapat koordinasi selesai dijalankan').waitFor();
    assert.equal(await slow.getByRole('button', { name: 'Jalankan' }).isDisabled(), false);

    ai().state.refuse.delete = { status: 500, body: '' };
    await other.getByRole('button', { name: 'Hapus' }).click();
    await toast(page).getByText('[E-ADM-003] Gagal hapus').waitFor();
    ai().state.refuse.toggle = { status: 500, body: '' };
    await other.getByRole('button', { name: 'Nonaktif' }).click();
    await toast(page).getByText('[E-ADM-002] Gagal ubah status').waitFor();
    ai().state.refuse.delete = { status: 500, body: { error: 'otomatisasi sedang dipakai' } };
    await other.getByRole('button', { name: 'Hapus' }).click();
    await toast(page).getByText('[E-ADM-003] otomatisasi sedang dipakai').waitFor();
    assert.equal(await rows.count(), 3);
    await context.close();
  });
});

describe('refusals without a message', () => {
  it('show the pages\' own texts for a draft attachment and for the WhatsApp desk', async () => {
    const { page, context } = await openAi();
    scriptDrive();
    rig.portal.script({ method: 'POST', path: '/api/v1/sync/files', status: 500, body: '' });
    await page.locator('.composer input[type=file]').setInputFiles({ name: 'memo.txt', mimeType: 'text/plain', buffer: Buffer.from('Memo') });
    await toast(page).getByText('[E-SYS-001] Gagal simpan lampiran draf').waitFor();
    rig.portal.areas.wa.state.refuse.send = { status: 500, body: '' };
    await page.getByTestId('ai-open-wa').click();
    await eventually(async () => (await page.getByTestId('wa-message').count()) > 0, 'a thread');
    await page.getByTestId('wa-draft').fill('Baik, kami cek.');
    await page.getByTestId('wa-draft').press('Enter');
    await toast(page).getByText('[E-ADM-001] Gagal muat').waitFor();
    assert.equal(await page.getByTestId('wa-draft').inputValue(), 'Baik, kami cek.');
    await context.close();
  });
});

describe('narrow windows with the canvas open', () => {
  for (const width of [360, 720, 960]) {
    it(`keeps the chat beside the canvas and its composer usable at ${width} px`, async () => {
      const { page, context } = await openAi('opd.tevalo', 'opd123', { width, height: 720 });
      // Before the canvas: the chat has room for its composer (a narrow window starts with the history folded).
      const before = await page.locator('[data-testid="ai-composer"]').boundingBox();
      assert.ok(before.width >= 0.4 * width, `text area ${before.width} px wide before the canvas`);
      await send(page, 'Tolong buat surat undangan rapat koordinasi');
      await page.getByTestId('ai-canvas').waitFor({ timeout: 10000 });
      await eventually(async () => (await assistantTexts(page)).some((t) => t.includes('Draf surat undangan')), 'the answer');
      await page.waitForTimeout(300);
      const box = async (selector) => page.locator(selector).first().boundingBox();
      const chat = await box('.ai-page .chat');
      const canvas = await box('[data-testid="ai-canvas"]');
      const pageBox = await box('[data-testid="ai-chat-page"]');
      assert.ok(chat.width > 0.3 * pageBox.width, `chat ${chat.width} px of ${pageBox.width}`);
      assert.ok(canvas.x >= chat.x + chat.width - 1, 'the canvas is right of the chat');
      assert.ok(canvas.x + canvas.width <= pageBox.x + pageBox.width + 1, 'the canvas inside the page');
      if (width <= 720) assert.ok(Math.abs(canvas.width - pageBox.width / 2) <= 2, `canvas half the width: ${canvas.width}`);
      // The composer lies inside the chat column and inside the window; its send button takes the click.
      const composer = await box('[data-testid="ai-composer-box"]');
      assert.ok(composer.x >= chat.x - 1 && composer.x + composer.width <= chat.x + chat.width + 1, 'composer inside the chat');
      assert.ok(composer.y + composer.height <= 720, 'composer inside the window');
      // Every control of the canvas head lies inside the pane (none cut off).
      for (const control of await page.locator('[data-testid="ai-canvas"] header button').all()) {
        const b = await control.boundingBox();
        assert.ok(b.x >= canvas.x - 1 && b.x + b.width <= canvas.x + canvas.width + 1, `${await control.innerText()} inside the pane`);
      }
      // The letter in the pane is whole: nothing of the sheet runs out of its frame.
      const sheet = await page.frameLocator('[data-testid="ai-canvas-frame"]').locator('body').evaluate((body) => {
        const article = body.querySelector('article') ?? body;
        return { overflow: body.ownerDocument.documentElement.scrollWidth - body.ownerDocument.documentElement.clientWidth, sheet: article.scrollWidth - article.clientWidth };
      });
      assert.ok(sheet.overflow <= 1 && sheet.sheet <= 1, `the letter runs out of the pane: ${JSON.stringify(sheet)}`);
      const area = await box('[data-testid="ai-composer"]');
      assert.ok(area.width >= 40, `text area ${area.width} px wide`);
      assert.ok(area.height <= 48, `text area ${area.height} px high: one line when empty`);
      await shot(page, `ai-canvas-${width}.png`);
      ai().script({ json: { message: 'Siap, sudah saya catat.' } });
      await page.getByTestId('ai-composer').click();
      await page.getByTestId('ai-composer').fill('Tambahkan tembusan');
      await page.getByTestId('ai-send').click({ trial: false });
      await eventually(async () => (await assistantTexts(page)).includes('Siap, sudah saya catat.'), 'a second answer sent from the narrow composer');
      await context.close();
    });
  }

  for (const width of [360, 720]) {
    it(`lays the opened history over the chat at ${width} px, its composer still whole and usable`, async () => {
      const { page, context } = await openAi('opd.tevalo', 'opd123', { width, height: 720 });
      await page.getByRole('button', { name: 'Tampilkan riwayat' }).click();
      await page.getByRole('button', { name: 'Sembunyikan riwayat' }).waitFor();
      await page.waitForTimeout(300);
      const box = async (selector) => page.locator(selector).first().boundingBox();
      const chat = await box('.ai-page .chat');
      assert.ok(chat.width >= width - 60, `chat ${chat.width} px of ${width}`);
      const sendBox = await box('[data-testid="ai-send"]');
      assert.ok(sendBox.x >= 0 && sendBox.x + sendBox.width <= width, `send button inside the window (${sendBox.x}–${sendBox.x + sendBox.width})`);
      const side = await box('.ai-page .sidebar');
      assert.ok(side.width >= 200 && side.x + side.width < width, `history ${side.width} px over the chat`);
      await shot(page, `ai-history-${width}.png`);
      // Folding it gives the chat back its view; the composer sends.
      await page.getByRole('button', { name: 'Sembunyikan riwayat' }).click();
      ai().script({ json: { message: 'Baik.' } });
      await send(page, 'Halo');
      await eventually(async () => (await assistantTexts(page)).includes('Baik.'), 'the answer');
      await context.close();
    });

    it(`folds the overlaid history once a chat is chosen from it at ${width} px`, async () => {
      const { page, context } = await openAi('opd.tevalo', 'opd123', { width, height: 720 });
      ai().script({ json: { message: 'Jawaban chat pertama' } });
      await send(page, 'Pertanyaan chat pertama');
      await eventually(async () => (await assistantTexts(page)).includes('Jawaban chat pertama'), 'the first answer');
      const history = page.getByRole('button', { name: 'Tampilkan riwayat' });
      const row = page.getByTestId('ai-history-row').locator('button.row');
      // "Chat baru" from the opened history: the new, empty chat is what the user sees.
      await history.click();
      await page.getByRole('button', { name: 'Chat baru', exact: true }).click();
      await history.waitFor({ timeout: 2000 });
      await page.getByText('Ada yang bisa dibantu?').waitFor();
      // A chat from the opened history: its conversation is not left under the history.
      await history.click();
      await row.first().click();
      await history.waitFor({ timeout: 2000 });
      const bubble = await page.getByTestId('ai-assistant-message').first().boundingBox();
      const side = await page.locator('.ai-page .sidebar').boundingBox();
      assert.ok(bubble.x >= side.x + side.width - 1, `the answer (x ${bubble.x}) beside the folded history (right edge ${side.x + side.width})`);
      await context.close();
    });
  }
});
