// What a canvas is saved as, opened by another program: every format the save dialog offers for
// a letter written in HTML, a deck and a sheet is made in Chromium (the PDF rendered as users get
// it), LibreOffice opens the office and web files in one run, and the text it finds is compared
// with the document's own; PDFs are also counted by pages.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { startHarness } from './harness.mjs';
import { chromiumPath } from './support.mjs';

const tmp = mkdtempSync(join(tmpdir(), 'ld-exports-office-'));

const LETTER = [
  '<!DOCTYPE html><html lang="id"><head><meta charset="utf-8"><title>Draf Surat Dinas</title>',
  '<style>.ttd{margin-top:24px}</style></head><body>',
  '<h1>Undangan Rapat Koordinasi</h1>',
  '<p>Dinas Pendidikan &amp; Kebudayaan mengundang Bapak/Ibu pada rapat anggaran Rp 5.000&nbsp;juta.</p>',
  '<table><tr><th>Hari</th><th>Tempat</th></tr><tr><td>Senin, 5 Januari 2027</td><td>Aula Kantor Bupati</td></tr></table>',
  '<p class="ttd">Kepala Dinas</p>',
  '</body></html>'
].join('\n');
const DECK = [
  '<!-- theme:stone -->',
  '<!-- layout:classic -->',
  '<!-- anim:morph -->',
  '# Rencana Kerja 2027',
  '- Pendidikan merata',
  '- Layanan kesehatan',
  '-',
  '<!-- anim:fade -->',
  '## Capaian OPD',
  '| OPD | Nilai |',
  '|---|---|',
  '| Dinas Pendidikan | 96 |',
  '-',
  '## Penutup',
  'Terima kasih.'
].join('\n');
const SHEET = ['| Kecamatan | Penduduk |', '|---|---|', '| Karendo Utara | 41250 |', '| Wirosa Barat | 38710 |'].join('\n');

// Per document: its kind, the formats the save dialog offers for it, the texts every opened
// format must show in this order, what none may show, and the pages of its PDF.
const DOCUMENTS = {
  surat: {
    title: 'Undangan Rapat',
    text: LETTER,
    kind: 'docx',
    formats: ['docx', 'md', 'html', 'pdf'],
    shows: ['PEMERINTAH KABUPATEN WIROSA Sistem Lantara Data', 'Undangan Rapat Koordinasi', 'Dinas Pendidikan & Kebudayaan mengundang Bapak/Ibu pada rapat anggaran Rp 5.000 juta.', 'Hari', 'Tempat', 'Senin, 5 Januari 2027', 'Aula Kantor Bupati', 'Kepala Dinas'],
    never: ['&amp;', '&nbsp;', 'Draf Surat Dinas', 'margin-top', '.ttd', 'WIROSASistem'],
    pages: 1
  },
  deck: {
    title: 'Rapat Kerja',
    text: DECK,
    kind: 'pptx',
    formats: ['pptx', 'md', 'html', 'pdf'],
    shows: ['Rencana Kerja 2027', 'Pendidikan merata', 'Layanan kesehatan', 'Capaian OPD', 'OPD', 'Nilai', 'Dinas Pendidikan', '96', 'Penutup', 'Terima kasih.'],
    never: ['<!--', 'theme:', 'layout:', 'anim:'],
    pages: 3
  },
  tabel: {
    title: 'Penduduk',
    text: SHEET,
    kind: 'xlsx',
    formats: ['xlsx', 'md', 'html', 'pdf'],
    shows: ['Kecamatan', 'Penduduk', 'Karendo Utara', '41250', 'Wirosa Barat', '38710'],
    never: ['|---'],
    pages: 1
  }
};

// The Markdown file is the canvas text as written: LibreOffice shows it raw, directives and all.
const RAW = new Set(['md']);

let harness;
let browser;
/** @type {Record<string, {file: string, text: string | null, pages: number | null}>} */
const opened = {};

const pagesOf = (file) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);

before(async () => {
  harness = await startHarness();
  browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox', '--no-proxy-server', '--disable-gpu', '--disable-dev-shm-usage'] });
  const page = await browser.newPage();
  await page.goto(`${harness.url}/e2e/harness/documents.html`);
  await page.waitForFunction(() => 'documentsHarness' in window, null, { timeout: 60000 });
  const inputs = [];
  for (const [name, doc] of Object.entries(DOCUMENTS)) {
    for (const format of doc.formats) {
      const base64 = await page.evaluate(
        async ([f, t, x, k]) => window.documentsHarness.toBase64((await window.documentsHarness.exportCanvas(f, t, x, { kind: k })).blob),
        [format, doc.title, doc.text, doc.kind]
      );
      const file = join(tmp, `${name}-${format}.${format}`);
      writeFileSync(file, Buffer.from(base64, 'base64'));
      opened[`${name}.${format}`] = { file, text: null, pages: null };
      if (format !== 'pdf') inputs.push(file);
    }
  }
  await browser.close();
  browser = null;
  // One LibreOffice run for every file: its start-up is most of the time.
  const outdir = join(tmp, 'office');
  execFileSync('soffice', [`-env:UserInstallation=file://${join(tmp, 'profile')}`, '--headless', '--norestore', '--convert-to', 'pdf', '--outdir', outdir, ...inputs], {
    stdio: 'pipe',
    timeout: 120_000
  });
  for (const [key, entry] of Object.entries(opened)) {
    const pdf = key.endsWith('.pdf') ? entry.file : join(outdir, `${key.replace('.', '-')}.pdf`);
    if (!existsSync(pdf)) continue;
    entry.pages = pagesOf(pdf);
    if (!key.endsWith('.pdf')) entry.text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  }
}, { timeout: 240_000 });

after(async () => {
  await browser?.close();
  await harness?.stop();
  if (!process.env.KEEP_EXPORTS) rmSync(tmp, { recursive: true, force: true });
});

/** Whitespace (line ends, no-break spaces, table layout) counted as one space. */
const words = (text) => text.replace(/[\s\u00a0]+/g, ' ').trim();

describe('exports opened by LibreOffice', () => {
  for (const [name, doc] of Object.entries(DOCUMENTS)) {
    for (const format of doc.formats.filter((f) => f !== 'pdf')) {
      it(`${name} as ${format} shows the document's text in order${RAW.has(format) ? '' : ', none of its markup'}`, () => {
        const { text } = opened[`${name}.${format}`];
        assert.ok(text !== null, `LibreOffice did not open ${name}.${format}`);
        const found = words(text);
        const pieces = RAW.has(format) ? [`# ${doc.title}`, ...doc.text.split('\n').map(words).filter(Boolean)] : doc.shows;
        let at = 0;
        for (const piece of pieces) {
          const next = found.indexOf(piece, at);
          assert.ok(next >= 0, `${name}.${format}: "${piece}" after position ${at} in ${JSON.stringify(found)}`);
          at = next + piece.length;
        }
        if (!RAW.has(format)) for (const leak of doc.never) assert.ok(!found.includes(leak), `${name}.${format} shows "${leak}": ${JSON.stringify(found)}`);
      });
    }
    it(`${name} as pdf has ${doc.pages} page(s)`, () => assert.equal(opened[`${name}.pdf`].pages, doc.pages));
  }
  it('a deck as a slide file opens with one page per slide', () => assert.equal(opened['deck.pptx'].pages, 3));
});
