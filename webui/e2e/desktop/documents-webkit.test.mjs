// The document engine in WebKitGTK, the engine of the desktop's web view (driven through its
// MiniBrowser, since the program shows only its own pages): the rendered PDF with its page cuts,
// chart pictures for Word letters, and the deck player.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PDFDocument } from 'pdf-lib';
import { startHarness } from '../browser/harness.mjs';
import { eventually, openSession, startDriver } from './webdriver.mjs';

const BROWSER = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser'].find((p) => existsSync(p));
const skip = BROWSER ? false : 'WebKitGTK MiniBrowser not installed';

let harness;
let driver;
let session;
let home;

describe('documents in WebKitGTK', { skip }, () => {
  before(async () => {
    harness = await startHarness();
    home = mkdtempSync(join(tmpdir(), 'ld-webkit-docs-'));
    driver = await startDriver({ ...process.env, XDG_CACHE_HOME: join(home, 'cache'), XDG_DATA_HOME: join(home, 'data'), NO_PROXY: '127.0.0.1,localhost', no_proxy: '127.0.0.1,localhost' });
    session = await openSession(driver, BROWSER);
    await session.go(`${harness.url}/e2e/harness/documents.html`);
    await eventually(() => session.run('return "documentsHarness" in window;'), 'the harness page', 60000);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await harness?.stop();
    // The web process may still be writing its shader cache for a moment after the browser quit.
    for (let attempt = 0; home && attempt < 30; attempt += 1) {
      try {
        rmSync(home, { recursive: true, force: true });
        break;
      } catch {
        await new Promise((done) => setTimeout(done, 200));
      }
    }
  });

  it('renders a letter to PDF, cutting before the table that would straddle the page', async () => {
    const result = await session.runAsync(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const h = window.documentsHarness;
        window.ran = [];
        const rows = Array.from({ length: 8 }, (_, i) => '<tr><td>Kecamatan ' + (i + 1) + '</td><td>' + (100 + i) + '</td></tr>').join('');
        const html = h.renderA4Document('Laporan', '<div style="height:820px">Pembuka</div>\\n<div class="md-table-wrap"><table><thead><tr><th>Wilayah</th><th>Nilai</th></tr></thead><tbody>' + rows + '</tbody></table></div>\\n<img src="/nope.png" onerror="parent.ran.push(1)">');
        let layout;
        const blob = await h.htmlToPdf(html, { onLayout: (l) => (layout = l) });
        return { layout, pdf: await h.toBase64(blob), ran: window.ran, frames: document.querySelectorAll('iframe').length };
      })().then(done, (e) => done({ error: String(e && e.stack || e) }));`);
    assert.equal(result.error, undefined, result.error);
    const table = result.layout.blocks.find((b) => b.bottom - b.top > 200 && b.top > 1500);
    assert.ok(table && table.top < result.layout.pageHeight && table.bottom > result.layout.pageHeight, JSON.stringify(result.layout));
    assert.equal(result.layout.cuts[1], table.top);
    const pdf = await PDFDocument.load(Buffer.from(result.pdf, 'base64'));
    assert.equal(pdf.getPageCount(), 2);
    assert.deepEqual(result.ran, []);
    assert.equal(result.frames, 0);
  });

  it('saves a short letter as one rendered page and a deck as one page per slide', async () => {
    const result = await session.runAsync(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const h = window.documentsHarness;
        const out = {};
        for (const [name, text, kind] of [['letter', '# Surat\\nIsi surat satu paragraf.', ''], ['deck', '# A\\n---\\n# B\\n---\\n# C', 'pptx']]) {
          const r = await h.exportCanvas('pdf', name, text, { kind });
          out[name] = await h.toBase64(r.blob);
        }
        return out;
      })().then(done, (e) => done({ error: String(e && e.stack || e) }));`);
    assert.equal(result.error, undefined, result.error);
    for (const [name, pages] of [['letter', 1], ['deck', 3]]) {
      const pdf = await PDFDocument.load(Buffer.from(result[name], 'base64'));
      assert.equal(pdf.getPageCount(), pages, name);
      // a rendered page, not the text fallback (whose pages are 595 × 842 points)
      assert.notDeepEqual(pdf.getPage(0).getSize(), { width: 595, height: 842 }, name);
    }
  });

  it('draws a chart picture for a Word letter', async () => {
    const png = await session.runAsync(`
      const done = arguments[arguments.length - 1];
      const h = window.documentsHarness;
      h.renderChartPng(h.renderChartSvg('{"labels":["a","b"],"datasets":[{"data":[1,2]}]}')).then((p) => done(p && { width: p.width, height: p.height }), (e) => done({ error: String(e) }));`);
    assert.equal(png.width, (640 + 24) * 2);
    assert.ok(png.height > 300);
  });

  it('plays a deck: the next button and wrapping back', async () => {
    const html = await session.run('return window.documentsHarness.renderDeckPlayer("Rapat", "# A\\n---\\n# B");');
    await session.run('document.open(); document.write(arguments[0]); document.close();', [html]);
    const counter = () => session.run('return document.querySelector("[data-testid=pptx-counter]").textContent;');
    await eventually(async () => (await counter()) === '1 / 2', 'the first slide');
    await session.click(await session.find('[data-testid="pptx-next"]'));
    assert.equal(await counter(), '2 / 2');
    await session.click(await session.find('[data-testid="pptx-next"]'));
    assert.equal(await counter(), '1 / 2');
  });
});
