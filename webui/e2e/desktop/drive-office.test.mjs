// Word, Excel and PowerPoint files previewed in the real desktop program (WebKitGTK under Xvfb): each
// opened from the drive listing the way a user does, and each drawn by its own viewer rather than
// a fallback or the "not available" message.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { makeDocx, makePptx, makeWorkbook } from '../fixtures/demoFiles.mjs';
import { LIBREOFFICE_TEXT, libreOfficeFiles } from '../fixtures/libreOffice.mjs';
import { program, skip, startSignedIn } from './rig.mjs';
import { eventually } from './webdriver.mjs';

const ARTIFACTS = resolve(fileURLToPath(new URL('../../../build/test-artifacts', import.meta.url)));

let rig;
let session;
let signedIn;
const files = {};

async function shot(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), await session.screenshot());
}

/**
 * Opens the file from its folder's listing by a double click. The page stays the same document,
 * so what the canvas viewer draws as text can be recorded from before it starts.
 */
async function openFromListing(record) {
  await session.go(`lantara://localhost/grid?folder=${record.folder_id}`);
  const item = `[data-drive-item][data-drive-id="${record.file_id}"]`;
  // The listing may be drawn again right after the sign-in's own load: find and open it in one go.
  await eventually(
    () =>
      session.run(
        `const tile = document.querySelector(arguments[0]);
    if (!tile) return false;
    window.__drawnText = [];
    window.__pageErrors = [];
    if (!window.__errorsHooked) {
      window.__errorsHooked = true;
      window.addEventListener('error', (event) => window.__pageErrors.push(String(event.message)));
    }
    if (!window.__fillTextHooked) {
      window.__fillTextHooked = true;
      const fill = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
        window.__drawnText.push(String(text));
        return fill.call(this, text, ...rest);
      };
    }
    tile.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    return true;`,
        [item]
      ),
    'the file in the listing',
    15000
  );
  await eventually(() => session.find('[data-testid="office-preview"] .office-stage'), 'the office preview', 15000);
  await eventually(() => session.run('return !document.querySelector(".office-loading");'), 'the viewer to finish', 20000);
}

// What the preview shows once settled: its text, whether a fallback or the message took over.
const state = () =>
  session.run(`
    const host = document.querySelector('.office-host');
    return {
      text: host.innerText,
      note: host.querySelector('.office-note')?.innerText ?? null,
      fallback: !!host.querySelector('.docx-fallback, #xls-fallback-table'),
      drawn: window.__drawnText ?? [],
      errors: window.__pageErrors ?? []
    };`);

describe('office previews in the desktop program', { skip }, () => {
  before(async () => {
    signedIn = await startSignedIn('lantara-desktop-office-', {
      prepare: async ({ portal }) => {
        const drive = portal.areas.drive;
        const folder_id = drive.rootOf('opd-tevalo').id;
        files.docx = drive.addFile({ folder_id, name: 'Laporan Kinerja Uji.docx', content: await makeDocx() });
        files.xlsx = drive.addFile({ folder_id, name: 'Anggaran Uji.xlsx', content: makeWorkbook('xlsx') });
        files.pptx = drive.addFile({ folder_id, name: 'Paparan Uji.pptx', content: await makePptx() });
        const written = await libreOfficeFiles();
        for (const format of ['pptx', 'docx', 'xlsx', 'ods']) {
          files[`lo-${format}`] = drive.addFile({ folder_id, name: `LibreOffice Uji.${format}`, content: written[format] });
        }
      }
    });
    ({ rig, session } = signedIn);
  });

  after(() => signedIn?.stop());

  it('shows a Word document through the Word viewer', async () => {
    await openFromListing(files.docx);
    await eventually(() => session.find('.office-host section.docx'), 'the Word pages', 10000);
    const seen = await state();
    assert.equal(seen.note, null);
    assert.equal(seen.fallback, false);
    assert.match(seen.text, /Laporan Kinerja Dinas Pendidikan/);
    assert.match(seen.text, /Realisasi anggaran 94,2 %/);
    // The cleaning holds here too: the web link stays, opened apart from the app.
    const link = await session.run(`
      const a = [...document.querySelectorAll('.office-host a')].find((a) => a.innerText.includes('Tautan portal'));
      return a ? [a.getAttribute('href'), a.getAttribute('rel')] : null;`);
    assert.deepEqual(link, ['https://wirosa.go.id/', 'noopener noreferrer']);
    await shot('desktop-preview-docx.png');
  });

  it('shows a workbook through the Excel viewer, its cells drawn', async () => {
    await openFromListing(files.xlsx);
    await eventually(() => session.find('.office-host canvas'), 'the sheet canvas', 10000);
    const seen = await eventually(async () => {
      const now = await state();
      return now.drawn.includes('Pendidikan Dasar') && now;
    }, 'the cell text drawn', 10000);
    assert.equal(seen.note, null);
    assert.equal(seen.fallback, false);
    assert.ok(seen.drawn.includes('Realisasi (Rp)'), JSON.stringify(seen.drawn.slice(0, 40)));
    await shot('desktop-preview-xlsx.png');
  });

  it('shows a slide deck through the slide viewer', async () => {
    await openFromListing(files.pptx);
    const seen = await eventually(async () => {
      const now = await state();
      return /Paparan Rencana Kerja 2025/.test(now.text) && now;
    }, 'the slide text', 10000);
    assert.equal(seen.note, null);
    assert.match(seen.text, /Badan Keuangan Daerah Kabupaten Wirosa/);
    assert.match(seen.text, /Prioritas/);
    await shot('desktop-preview-pptx.png');
  });

  it('shows what LibreOffice wrote: Impress slides, a Writer document and Calc sheets as .xlsx and .ods', async () => {
    await openFromListing(files['lo-pptx']);
    const deck = await eventually(async () => {
      const now = await state();
      return LIBREOFFICE_TEXT.slides.every((line) => now.text.includes(line)) && now;
    }, 'the Impress slides', 10000);
    assert.equal(deck.note, null);
    await shot('desktop-preview-libreoffice-pptx.png');

    await openFromListing(files['lo-docx']);
    await eventually(() => session.find('.office-host section.docx'), 'the Writer pages', 10000);
    const document = await state();
    assert.equal(document.note, null);
    assert.equal(document.fallback, false);
    for (const line of LIBREOFFICE_TEXT.document) assert.ok(document.text.includes(line), document.text);

    await openFromListing(files['lo-xlsx']);
    const cells = LIBREOFFICE_TEXT.cells.flat().map(String);
    const sheet = await eventually(async () => {
      const now = await state();
      return cells.every((cell) => now.drawn.includes(cell)) && now;
    }, 'the Calc cells drawn', 10000);
    assert.equal(sheet.note, null);
    assert.ok(sheet.text.includes(LIBREOFFICE_TEXT.sheet), sheet.text);

    await openFromListing(files['lo-ods']);
    await eventually(() => session.find('.office-host #xls-fallback-table'), 'the .ods table', 10000);
    const ods = await state();
    assert.equal(ods.note, null);
    assert.ok(ods.text.includes(`Sheet: ${LIBREOFFICE_TEXT.sheet}`), ods.text);
    for (const cell of cells) assert.ok(ods.text.includes(cell), ods.text);
    // The failed Excel viewer's own timers have run by the time the table shows.
    assert.deepEqual(ods.errors, []);
    await shot('desktop-preview-libreoffice-ods.png');
  });
});
