// Office files shown in Chromium through the real previewers, their fallbacks and the cleaning.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { craftedDocx, craftedWorkbook, makeDocx, makePptx, makeWorkbook } from '../fixtures/demoFiles.mjs';
import { LIBREOFFICE_TEXT, libreOfficeFiles } from '../fixtures/libreOffice.mjs';
import { startHarness } from './harness.mjs';
import { chromiumPath } from './support.mjs';

const ARTIFACTS = resolve(import.meta.dirname, '..', '..', '..', 'build', 'test-artifacts');
let harness;
let browser;
let page;
const errors = [];
/** @type {Promise<{pptx: Buffer, docx: Buffer, xlsx: Buffer, ods: Buffer}>} */
let written;

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  written = libreOfficeFiles();
  // Attached at once: a failure waits for its test instead of going unhandled.
  written.catch(() => {});
  harness = await startHarness();
  browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox', '--no-proxy-server', '--disable-gpu', '--disable-dev-shm-usage'] });
  page = await (await browser.newContext({ viewport: { width: 1100, height: 800 } })).newPage();
  page.on('pageerror', (error) => errors.push(error));
  page.on('dialog', (dialog) => {
    errors.push(new Error(`dialog: ${dialog.message()}`));
    void dialog.dismiss();
  });
  // The Excel viewer draws its cells on a canvas: what it drew is read from its text calls.
  await page.addInitScript(() => {
    const drawn = (window.__drawnTexts = []);
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
      drawn.push(String(text));
      return fillText.call(this, text, ...rest);
    };
  });
  await page.goto(`${harness.url}/e2e/harness/preview.html`);
  await page.waitForFunction(() => 'previewHarness' in window, null, { timeout: 60000 });
});
after(async () => {
  await browser?.close();
  await harness?.stop();
});

const show = (name, bytes) => page.evaluate(([n, b]) => window.previewHarness.show(n, b), [name, [...bytes]]);
const host = () => page.locator('.office-host');
const settled = () => page.locator('.office-loading').waitFor({ state: 'detached', timeout: 20000 });

describe('office previews in Chromium', () => {
  it('renders a Word document with the Word viewer, keeping web links', async () => {
    assert.equal(await show('Laporan.docx', await makeDocx()), 'doc');
    await settled();
    await host().locator('section.docx').first().waitFor();
    assert.match(await host().innerText(), /Laporan Kinerja Dinas Pendidikan/);
    const link = host().locator('a', { hasText: 'Tautan portal' });
    assert.equal(await link.getAttribute('href'), 'https://wirosa.go.id/');
    assert.equal(await link.getAttribute('rel'), 'noopener noreferrer');
    await page.screenshot({ path: resolve(ARTIFACTS, 'office-docx.png') });
  });

  it('leaves no script link in a crafted Word document', async () => {
    await show('Bahaya.docx', await craftedDocx());
    await settled();
    await host().getByText('Dokumen Berbahaya').waitFor();
    const hrefs = await host().locator('a').evaluateAll((links) => links.map((a) => a.getAttribute('href')));
    assert.ok(hrefs.every((href) => href === null), `hrefs ${hrefs}`);
    await host().getByText('Tautan portal').click();
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  it('renders a workbook with the Excel viewer', async () => {
    assert.equal(await show('Anggaran.xlsx', makeWorkbook('xlsx')), 'xls');
    await settled();
    await host().locator('canvas').first().waitFor();
    assert.equal(await host().locator('.office-note').count(), 0);
    await page.screenshot({ path: resolve(ARTIFACTS, 'office-xlsx.png') });
  });

  it('shows an .ods file through the table fallback, with markup as text and no script run', async () => {
    await show('Bahaya.ods', craftedWorkbook('ods'));
    await settled();
    const table = host().locator('#xls-fallback-table');
    await table.waitFor();
    assert.equal(await host().locator('.xls-fallback-bar').innerText(), 'Sheet: Data <img src=x onerror=1>');
    assert.equal(await table.locator('img, b').count(), 0);
    assert.match(await table.innerText(), /<img src=x onerror="window.__pwned=1">/);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.screenshot({ path: resolve(ARTIFACTS, 'office-ods-fallback.png') });
  });

  it('renders a slide deck sized to the host', async () => {
    assert.equal(await show('Paparan.pptx', await makePptx()), 'ppt');
    await settled();
    await page.waitForFunction(() => document.querySelector('.office-host')?.innerText.includes('Paparan Rencana Kerja 2025'), null, { timeout: 20000 });
    const widths = await page.evaluate(() => {
      const box = document.querySelector('.office-host');
      return { host: box.clientWidth, content: box.scrollWidth };
    });
    assert.ok(widths.content <= widths.host + 1, JSON.stringify(widths));
    await page.screenshot({ path: resolve(ARTIFACTS, 'office-pptx.png') });
  });

  describe('files written by LibreOffice', () => {
    it('shows the text of every slide of an Impress deck', async () => {
      const { pptx } = await written;
      await show('Rapat.pptx', pptx);
      await settled();
      await page.waitForFunction((texts) => texts.every((t) => document.querySelector('.office-host')?.innerText.includes(t)), LIBREOFFICE_TEXT.slides, { timeout: 20000 });
      assert.equal(await host().locator('.office-note').count(), 0);
      await page.screenshot({ path: resolve(ARTIFACTS, 'office-libreoffice-pptx.png') });
    });

    it('shows a Writer document through the Word viewer', async () => {
      const { docx } = await written;
      await show('Notulen.docx', docx);
      await settled();
      await host().locator('section.docx').first().waitFor();
      const text = await host().innerText();
      for (const line of LIBREOFFICE_TEXT.document) assert.ok(text.includes(line), text);
      assert.equal(await host().locator('.office-note').count(), 0);
    });

    it('draws the cells and the literal sheet name of a Calc workbook saved as .xlsx', async () => {
      const { xlsx } = await written;
      await page.evaluate(() => (window.__drawnTexts.length = 0));
      await show('Anggaran.xlsx', xlsx);
      await settled();
      await host().locator('canvas').first().waitFor();
      const cells = LIBREOFFICE_TEXT.cells.flat().map(String);
      await page.waitForFunction((wanted) => wanted.every((t) => window.__drawnTexts.includes(t)), cells, { timeout: 10000 });
      assert.equal(await host().locator('.office-note').count(), 0);
      assert.ok((await host().innerText()).includes(LIBREOFFICE_TEXT.sheet));
      await page.screenshot({ path: resolve(ARTIFACTS, 'office-libreoffice-xlsx.png') });
    });

    it('shows a Calc .ods through the table with its literal sheet name and no page error', async () => {
      const { ods } = await written;
      errors.length = 0;
      await show('Anggaran.ods', ods);
      await settled();
      const table = host().locator('#xls-fallback-table');
      await table.waitFor();
      assert.equal(await host().locator('.xls-fallback-bar').innerText(), `Sheet: ${LIBREOFFICE_TEXT.sheet}`);
      assert.equal(await host().locator('img').count(), 0);
      const text = await table.innerText();
      for (const cell of LIBREOFFICE_TEXT.cells.flat()) assert.ok(text.includes(String(cell)), text);
      // The failed Excel viewer's own timers run out before the next file, with nothing thrown.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
      assert.deepEqual(errors.map((e) => e.message), []);
      await page.screenshot({ path: resolve(ARTIFACTS, 'office-libreoffice-ods.png') });
    });
  });

  for (const [name, kind, message] of [
    ['rusak.docx', 'doc', 'Pratinjau Word tidak tersedia untuk berkas ini. Unduh untuk membuka di Microsoft Word.'],
    ['rusak.xlsx', 'xls', 'Pratinjau Excel tidak tersedia untuk berkas ini. Unduh untuk membuka di Microsoft Excel.'],
    ['rusak.pptx', 'ppt', 'Pratinjau PowerPoint tidak tersedia untuk berkas ini. Unduh untuk membuka di Microsoft PowerPoint.']
  ]) {
    it(`falls back and then shows the message for a corrupt ${kind} file`, async () => {
      assert.equal(await show(name, Buffer.concat([Buffer.from([0x50, 0x4b, 3, 4]), Buffer.from('bukan berkas office yang sah'.repeat(20))])), kind);
      await settled();
      assert.equal(await host().locator('.office-note').innerText(), message);
    });
  }

  it('shows only the second file after a quick switch', async () => {
    errors.length = 0;
    const first = [...(await makePptx({ title: 'Berkas Pertama' }))];
    const second = [...(await makeDocx({ title: 'Berkas Kedua' }))];
    await page.evaluate(([a, b]) => {
      window.previewHarness.showRaw('ppt', a);
      window.previewHarness.showRaw('doc', b);
    }, [first, second]);
    await settled();
    await host().getByText('Berkas Kedua').waitFor();
    await page.waitForTimeout(500);
    const text = await host().innerText();
    assert.doesNotMatch(text, /Berkas Pertama/);
    assert.equal(await host().locator('.office-stage').count(), 1);
    assert.deepEqual(errors, []);
  });
});
