// The document engine in Chromium: the rendered PDF and its page cuts, chart pictures in Word
// letters, the deck player opened from disk, and how a letter and a slide look.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import JSZip from 'jszip';
import { PDFDocument } from 'pdf-lib';
import { chromium } from 'playwright-core';
import { createFakePortal } from '../fake-portal.mjs';
import { startHarness } from './harness.mjs';
import { chromiumPath } from './support.mjs';

const ARTIFACTS = resolve(import.meta.dirname, '..', '..', '..', 'build', 'test-artifacts');
const STATIC = resolve(import.meta.dirname, '..', '..', 'static');
const tmp = mkdtempSync(join(tmpdir(), 'ld-docs-'));
let harness;
let browser;
let context;
let page;
const errors = [];

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  harness = await startHarness();
  browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox', '--no-proxy-server', '--disable-gpu', '--disable-dev-shm-usage'] });
  context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(`${harness.url}/e2e/harness/documents.html`);
  await page.waitForFunction(() => 'documentsHarness' in window, null, { timeout: 60000 });
});
after(async () => {
  await browser?.close();
  await harness?.stop();
  rmSync(tmp, { recursive: true, force: true });
});

const bytesOf = async (base64) => Buffer.from(base64, 'base64');

describe('rendered PDF', () => {
  it('starts a table that would straddle a page on the next page, and runs nothing of the page', async () => {
    const result = await page.evaluate(async () => {
      const h = window.documentsHarness;
      window.ran = [];
      const rows = Array.from({ length: 8 }, (_, i) => `| Kecamatan ${i + 1} | ${100 + i} |`).join('\n');
      const html = h.renderA4Document(
        'Laporan',
        [
          '<div style="height:820px">Pembuka</div>',
          `<div class="md-table-wrap" id="t"><table><thead><tr><th>Wilayah</th><th>Nilai</th></tr></thead><tbody>${rows
            .split('\n')
            .map((r) => `<tr><td>${r.split('|')[1]}</td><td>${r.split('|')[2]}</td></tr>`)
            .join('')}</tbody></table></div>`,
          '<script>parent.ran.push("script")</script>',
          '<img src="/nope.png" onerror="parent.ran.push(\'onerror\')">',
          '<a href="javascript:parent.ran.push(\'link\')">x</a>'
        ].join('\n')
      );
      let layout;
      const sandboxes = [];
      const watch = new MutationObserver((records) =>
        records.forEach((r) => r.addedNodes.forEach((n) => n instanceof HTMLIFrameElement && sandboxes.push(n.getAttribute('sandbox'))))
      );
      watch.observe(document.body, { childList: true });
      const blob = await h.htmlToPdf(html, { onLayout: (l) => (layout = l) });
      watch.disconnect();
      return { layout, sandboxes, pdf: await h.toBase64(blob), frames: document.querySelectorAll('iframe').length, ran: window.ran };
    });
    const { layout } = result;
    const table = layout.blocks.find((b) => b.bottom - b.top > 200 && b.top > 1500);
    assert.ok(table, `table block among ${JSON.stringify(layout.blocks)}`);
    assert.ok(table.top < layout.pageHeight && table.bottom > layout.pageHeight, `the table straddles the first page boundary: ${JSON.stringify(layout)}`);
    assert.equal(layout.cuts[1], table.top, 'the first page ends where the table starts');
    const pdf = await PDFDocument.load(await bytesOf(result.pdf));
    assert.equal(pdf.getPageCount(), layout.cuts.length - 1);
    assert.equal(pdf.getPageCount(), 2);
    assert.deepEqual(result.ran, []);
    assert.deepEqual(result.sandboxes, ['allow-same-origin']);
    assert.equal(result.frames, 0, 'the off-screen frame is removed');
  });

  it('writes into its frame no event handler and no runnable address, however the markup hides them', async () => {
    const seen = await page.evaluate(async () => {
      const h = window.documentsHarness;
      window.ran = [];
      const hostile = [
        '<p>Isi laporan</p>',
        '<img src="x"/onerror=parent.ran.push(1)>',
        '<svg/onload=parent.ran.push(2)><circle r="4"/></svg>',
        '<img src="x"onerror="parent.ran.push(3)">',
        '<a href="&#106;avascript:parent.ran.push(4)">a</a>',
        '<a href="jav&#x09;ascript:parent.ran.push(5)">b</a>',
        '<iframe src="javascript&colon;parent.ran.push(6)"></iframe>',
        '<math><mi xlink:href="javascript:parent.ran.push(7)">m</mi></math>',
        '<form action="javascript:parent.ran.push(8)"><button formaction="javascript:parent.ran.push(9)">f</button></form>',
        '<base href="javascript:/">'
      ].join('\n');
      let found = null;
      await h.htmlToPdf(h.renderA4Document('Laporan', hostile), {
        onLayout: () => {
          const doc = document.querySelector('iframe').contentDocument;
          const decode = (value) => value.replace(/[\u0000-\u0020]+/g, '');
          found = {
            text: doc.body.innerText.includes('Isi laporan'),
            handlers: [...doc.querySelectorAll('*')].flatMap((el) => el.getAttributeNames().filter((n) => /^on/i.test(n)).map((n) => `${el.localName}[${n}]`)),
            addresses: [...doc.querySelectorAll('*')].flatMap((el) =>
              el.getAttributeNames().filter((n) => /^(javascript|vbscript)/i.test(decode(el.getAttribute(n)))).map((n) => `${el.localName}[${n}]`)
            ),
            tags: [...doc.querySelectorAll('iframe, form, base, script')].map((el) => el.localName)
          };
        }
      });
      return { found, ran: window.ran };
    });
    assert.deepEqual(seen, { found: { text: true, handlers: [], addresses: [], tags: [] }, ran: [] });
  });

  it('makes the PDF export from the rendered page in a page', async () => {
    const out = await page.evaluate(async () => {
      const r = await window.documentsHarness.exportCanvas('pdf', 'Surat', '# Surat\nIsi surat.');
      return { name: r.filename, pdf: await window.documentsHarness.toBase64(r.blob) };
    });
    assert.equal(out.name, 'Surat.pdf');
    const pdf = await PDFDocument.load(await bytesOf(out.pdf));
    // a rendered page is an image: its one page has an image and no text font
    const pageDict = pdf.getPage(0).node;
    assert.match(pageDict.Resources().toString(), /\/XObject <<\s*\/I\d/);
    assert.notDeepEqual(pdf.getPage(0).getSize(), { width: 595, height: 842 });
  });

  it('gives up on a renderer that takes too long, leaving no frame behind', async () => {
    const out = await page.evaluate(async () => {
      const h = window.documentsHarness;
      const error = await h.htmlToPdf(h.renderA4Document('x', 'Isi'), { limitMs: 1 }).then(() => null, (e) => e.message);
      return { error, frames: document.querySelectorAll('iframe').length };
    });
    assert.deepEqual(out, { error: 'html2canvas timeout', frames: 0 });
  });

  it('falls back to the text PDF when the page cannot be rendered', async () => {
    const out = await page.evaluate(async () => {
      const r = await window.documentsHarness.exportCanvas('pdf', 'Tersembunyi', '<!DOCTYPE html><html><head></head><body style="display:none"><p>Isi tetap ada</p></body></html>');
      return window.documentsHarness.toBase64(r.blob);
    });
    const pdf = await PDFDocument.load(await bytesOf(out));
    // the text PDF's pages are 595 × 842 points; the rendered one's are jsPDF's A4 (595.28 × 841.89)
    assert.deepEqual(pdf.getPage(0).getSize(), { width: 595, height: 842 });
    assert.match(pdf.getPage(0).node.Resources().toString(), /Helvetica-Bold/);
  });
});

/** Pages of a PDF file as poppler counts them, and the darkest grey of each page at 12 dpi. */
function popplerPages(file) {
  const pages = Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
  const images = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').slice(2).map((line) => line.trim().split(/\s+/));
  const prefix = `${file}-page`;
  execFileSync('pdftoppm', ['-r', '12', '-gray', file, prefix]);
  const darkest = readdirSync(tmp)
    .filter((name) => `${tmp}/${name}`.startsWith(prefix) && name.endsWith('.pgm'))
    .sort()
    .map((name) => {
      // Binary PGM: "P5", width, height, maximum, one byte per pixel.
      const bytes = readFileSync(join(tmp, name));
      const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(bytes.subarray(0, 40).toString('latin1'));
      return Math.min(...bytes.subarray(header[0].length));
    });
  return { pages, images: images.map((cols) => ({ page: Number(cols[0]), width: Number(cols[3]), height: Number(cols[4]) })), darkest };
}

const REPORT_LINE = 'Realisasi belanja daerah pada triwulan ini dipengaruhi oleh percepatan pengadaan barang dan jasa, penyaluran dana desa, serta pembayaran belanja pegawai yang berjalan sesuai jadwal.';
const STRADDLING_TABLE = [
  '<div style="height:820px">Pembuka</div>',
  '<div class="md-table-wrap"><table><thead><tr><th>Wilayah</th><th>Nilai</th></tr></thead><tbody>',
  ...Array.from({ length: 10 }, (_, i) => `<tr><td>Kecamatan ${i + 1}</td><td>${100 + i}</td></tr>`),
  '</tbody></table></div>'
].join('\n');

describe('rendered PDF pages', () => {
  for (const [name, title, text, kind, pages] of [
    ['a short letter', 'Surat Undangan', '# Surat Undangan\nDengan hormat, kami mengundang Bapak/Ibu hadir pada rapat koordinasi anggaran.', '', 1],
    ['a letter that fills its sheet exactly', 'Penuh', `<div style="height:${1123 - 96 - 140}px">Isi setinggi lembar</div>`, '', 1],
    ['a table straddling a page', 'Tabel', STRADDLING_TABLE, '', 2],
    ['a long report', 'Laporan Panjang', Array.from({ length: 44 }, (_, i) => `## Bagian ${i + 1}\n${REPORT_LINE}`).join('\n\n'), '', 5],
    ['a deck of three slides', 'Rapat Kerja', null, 'pptx', 3]
  ]) {
    it(`${name} gives ${pages} page(s), none of them white only`, async () => {
      const out = await page.evaluate(
        async ([t, x, k]) => {
          const h = window.documentsHarness;
          const r = await h.exportCanvas('pdf', t, x, { kind: k });
          return { pdf: await h.toBase64(r.blob) };
        },
        [title, text ?? DECK, kind]
      );
      const file = join(tmp, `${name.replace(/\W+/g, '-')}.pdf`);
      writeFileSync(file, await bytesOf(out.pdf));
      const found = popplerPages(file);
      assert.equal(found.pages, pages, `${name}: ${JSON.stringify(found)}`);
      assert.deepEqual(found.images.map((image) => image.page), Array.from({ length: pages }, (_, i) => i + 1), 'one picture per page');
      // A4 at the sheet's own width: every picture is the full sheet wide, no page taller than A4.
      for (const image of found.images) {
        assert.equal(image.width, 794 * 2);
        assert.ok(image.height <= Math.floor((1123 / 794) * 794 * 2), JSON.stringify(image));
      }
      assert.equal(found.darkest.length, pages);
      for (const [i, grey] of found.darkest.entries()) assert.ok(grey < 140, `page ${i + 1} holds something other than white (darkest ${grey})`);
    });
  }
});

describe('Word letter in a page', () => {
  it('embeds the chart as a PNG picture, the logo and the desktop signature', async () => {
    const out = await page.evaluate(async () => {
      const h = window.documentsHarness;
      const png = await h.renderChartPng(h.renderChartSvg('{"type":"pie","title":"Sebaran","labels":["a","b"],"datasets":[{"data":[1,2]}]}'));
      const docx = await h.exportCanvas('docx', 'Surat', 'Isi\n```chart\n{"labels":["Jan","Feb"],"datasets":[{"label":"x","data":[3,4]}]}\n```');
      return { png: png && { width: png.width, height: png.height }, docx: await h.toBase64(docx.blob), frames: document.body.children.length };
    });
    assert.equal(out.png.width, (640 + 24) * 2);
    assert.ok(out.png.height > 300);
    const zip = await JSZip.loadAsync(await bytesOf(out.docx));
    const xml = await zip.file('word/document.xml').async('string');
    assert.match(xml, /descr="Grafik data"/);
    assert.ok(!xml.includes('[Grafik]'));
    const media = Object.keys(zip.files).filter((name) => name.startsWith('word/media/') && !name.endsWith('/'));
    assert.equal(media.length, 3);
    const sizes = await Promise.all(media.map((name) => zip.file(name).async('nodebuffer').then((b) => b.length)));
    assert.ok(sizes.includes(readFileSync(join(STATIC, 'ttd-elektronik.png')).length));
    assert.ok(sizes.includes(readFileSync(join(STATIC, 'logo-pemda.png')).length));
  });

  it('draws a signature when the desktop has none', async () => {
    const out = await page.evaluate(async () => {
      const h = window.documentsHarness;
      h.withoutSignature();
      try {
        const signature = await h.signatureImage();
        return Array.from(signature.subarray(16, 24));
      } finally {
        h.configureDocuments();
      }
    });
    const view = Buffer.from(out);
    assert.deepEqual([view.readUInt32BE(0), view.readUInt32BE(4)], [320, 120]);
  });
});

const DECK = [
  '<!-- theme:ocean -->',
  '<!-- layout:bold -->',
  '# Rencana Kerja Pemerintah Daerah 2027',
  'Prioritas pembangunan Kabupaten Wirosa',
  '- Pendidikan merata sampai desa',
  '- Layanan kesehatan dasar',
  '- Infrastruktur jalan kabupaten',
  '---',
  '<!-- anim:fade -->',
  '## Realisasi Anggaran',
  '```chart',
  '{"type":"bar","animation":"grow","labels":["Pendidikan","Kesehatan","PU","Sosial"],"datasets":[{"label":"Pagu","data":[120,90,150,40]},{"label":"Realisasi","data":[100,70,110,38]}]}',
  '```',
  '---',
  '## Penutup',
  'Terima kasih.'
].join('\n');

describe('deck player', () => {
  it('works opened from disk: buttons, keys, wrapping and playing every 3.2 s', async () => {
    const html = await page.evaluate((deck) => window.documentsHarness.renderDeckPlayer('Rapat Kerja', deck), DECK);
    const file = join(tmp, 'deck.html');
    writeFileSync(file, html);
    const player = await context.newPage();
    const playerErrors = [];
    player.on('pageerror', (error) => playerErrors.push(error));
    await player.clock.install();
    await player.setViewportSize({ width: 1280, height: 720 });
    await player.goto(`file://${file}`);
    const counter = player.getByTestId('pptx-counter');
    const visible = () => player.locator('section.slide:not([hidden])').evaluateAll((s) => s.map((x) => x.dataset.i));
    assert.equal(await counter.textContent(), '1 / 3');
    assert.deepEqual(await visible(), ['0']);
    await player.getByTestId('pptx-next').click();
    assert.equal(await counter.textContent(), '2 / 3');
    await player.getByTestId('pptx-prev').click();
    await player.getByTestId('pptx-prev').click();
    assert.equal(await counter.textContent(), '3 / 3', 'back from the first slide shows the last');
    await player.keyboard.press('ArrowRight');
    assert.equal(await counter.textContent(), '1 / 3');
    await player.keyboard.press('ArrowLeft');
    assert.equal(await counter.textContent(), '3 / 3');
    await player.keyboard.press('Space');
    assert.equal(await counter.textContent(), '1 / 3');
    await player.getByTestId('pptx-play').click();
    assert.equal(await player.getByTestId('pptx-play').textContent(), 'Jeda');
    await player.clock.runFor(3100);
    assert.equal(await counter.textContent(), '1 / 3');
    await player.clock.runFor(200);
    assert.equal(await counter.textContent(), '2 / 3');
    await player.clock.runFor(3200);
    assert.equal(await counter.textContent(), '3 / 3');
    await player.getByTestId('pptx-next').click();
    assert.equal(await player.getByTestId('pptx-play').textContent(), 'Putar');
    await player.clock.runFor(7000);
    assert.equal(await counter.textContent(), '1 / 3', 'a button press stops playing');
    assert.deepEqual(await visible(), ['0']);
    assert.deepEqual(playerErrors, []);
    await player.close();
  });

  it('spreads tables across the slide in every layout', async () => {
    const player = await context.newPage();
    await player.setViewportSize({ width: 1280, height: 720 });
    for (const layout of ['classic', 'bold', 'minimal', 'card', 'split']) {
      const html = await page.evaluate(
        (deck) => window.documentsHarness.renderDeckPlayer('x', deck),
        `<!-- layout:${layout} -->\n## Capaian\n| OPD | Nilai |\n|---|---|\n| Dinas Pendidikan | 96 |`
      );
      await player.setContent(html);
      const [table, body] = await player.evaluate(() => ['.slide.is-active table', '.slide.is-active .slide-body'].map((s) => /** @type {HTMLElement} */ (document.querySelector(s)).offsetWidth));
      assert.ok(table > body * 0.95, `${layout}: table ${table} of ${body}`);
    }
    await player.close();
  });

  it('reads table headers at 4.5:1 or better on every palette of every theme', async () => {
    const themes = await page.evaluate(() => [...Object.keys(window.documentsHarness.DECK_THEMES), 'tanpa-tema']);
    const player = await context.newPage();
    const table = '## Capaian\n| OPD | Nilai |\n|---|---|\n| Dinas Pendidikan | 96 |';
    const rgb = (css) => css.match(/[\d.]+/g).slice(0, 3).map(Number);
    const luminance = (c) => c.map((v) => v / 255).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const contrast = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const weak = [];
    for (const theme of themes) {
      // The default palettes come in fours, the named themes in twos.
      const deck = `<!-- theme:${theme} -->\n${Array.from({ length: 4 }, () => table).join('\n---\n')}`;
      await player.setContent(await page.evaluate((d) => window.documentsHarness.renderDeckPlayer('x', d), deck));
      const headers = await player.evaluate(() =>
        [...document.querySelectorAll('section.slide')].map((slide) => {
          slide.hidden = false;
          const th = getComputedStyle(slide.querySelector('th'));
          return { text: th.color, fill: th.backgroundColor };
        })
      );
      assert.equal(headers.length, 4);
      for (const [i, { text, fill }] of headers.entries()) {
        const ratio = contrast(rgb(text), rgb(fill));
        if (ratio < 4.5) weak.push(`${theme} slide ${i + 1}: ${text} on ${fill} = ${ratio.toFixed(2)}`);
      }
    }
    await player.close();
    assert.deepEqual(weak, []);
  });

  it('looks like a designed slide', async () => {
    const html = await page.evaluate((deck) => window.documentsHarness.renderDeckPlayer('Rapat Kerja', deck), DECK);
    const player = await context.newPage();
    await player.setViewportSize({ width: 1280, height: 720 });
    await player.setContent(html);
    await player.waitForTimeout(1200);
    await player.screenshot({ path: join(ARTIFACTS, 'deck-slide-1.png') });
    await player.getByTestId('pptx-next').click();
    await player.waitForTimeout(1200);
    await player.screenshot({ path: join(ARTIFACTS, 'deck-slide-2.png') });
    await player.close();
  });
});

describe('a deck saved as PDF', () => {
  it('gives one page per slide showing its content, never its directives', async () => {
    const out = await page.evaluate(async (deck) => {
      const h = window.documentsHarness;
      const sheets = [];
      const blob = await h.htmlToPdf(h.renderDeckSheets('Rapat Kerja', deck), {
        onLayout: () => {
          const doc = document.querySelector('iframe').contentDocument;
          if (sheets.length === 0) sheets.push(...[...doc.querySelectorAll('[data-a4-sheet]')].map((sheet) => sheet.innerText));
        }
      });
      return { sheets, pdf: await h.toBase64(blob) };
    }, DECK);
    assert.equal(out.sheets.length, 3);
    assert.match(out.sheets[0], /Rencana Kerja Pemerintah Daerah 2027[\s\S]*Pendidikan merata sampai desa/);
    assert.match(out.sheets[1], /Realisasi Anggaran[\s\S]*Realisasi/);
    assert.match(out.sheets[2], /Penutup[\s\S]*Terima kasih\./);
    for (const text of out.sheets) {
      assert.doesNotMatch(text, /<!--|-->|theme:|layout:|anim:/);
      assert.ok(!text.split('\n').some((line) => /^\s*-+\s*$/.test(line)), `no dash line in ${JSON.stringify(text)}`);
    }
    const file = join(tmp, 'deck.pdf');
    writeFileSync(file, await bytesOf(out.pdf));
    assert.equal(popplerPages(file).pages, 3);
    execFileSync('pdftoppm', ['-r', '30', '-png', file, join(ARTIFACTS, 'deck-pdf')]);
  });
});

const LETTER = [
  '<div style="display:grid;grid-template-columns:1fr auto;gap:24px;margin-bottom:14pt">',
  '<div><table class="surat-meta"><tbody>',
  '<tr><td>Nomor</td><td>:</td><td>900/214/BKD/XII/2026</td></tr>',
  '<tr><td>Sifat</td><td>:</td><td>Penting</td></tr>',
  '<tr><td>Lampiran</td><td>:</td><td>1 (satu) berkas</td></tr>',
  '<tr><td>Perihal</td><td>:</td><td><strong>Laporan Realisasi Anggaran Triwulan IV</strong></td></tr>',
  '</tbody></table></div>',
  '<div>Karendo, 19 Desember 2026</div>',
  '</div>',
  '<p>Yth. Bupati Wirosa<br/>di Karendo</p>',
  '<p>Dengan hormat, bersama ini kami sampaikan laporan realisasi anggaran Triwulan IV Tahun Anggaran 2026 pada perangkat daerah di lingkungan Pemerintah Kabupaten Wirosa sebagai berikut:</p>',
  '<div class="md-table-wrap"><table><thead><tr><th>No</th><th>Perangkat Daerah</th><th>Pagu (Rp juta)</th><th>Realisasi (Rp juta)</th><th>%</th></tr></thead><tbody>',
  '<tr><td>1</td><td>Dinas Pendidikan</td><td>48.250</td><td>45.310</td><td>93,9</td></tr>',
  '<tr><td>2</td><td>Dinas Kesehatan</td><td>31.400</td><td>28.920</td><td>92,1</td></tr>',
  '<tr><td>3</td><td>Dinas Pekerjaan Umum</td><td>52.100</td><td>44.760</td><td>85,9</td></tr>',
  '<tr><td>4</td><td>Badan Keuangan Daerah</td><td>12.800</td><td>12.150</td><td>94,9</td></tr>',
  '</tbody></table></div>',
  '```chart',
  '{"type":"bar","title":"Realisasi per Perangkat Daerah (Rp juta)","labels":["Pendidikan","Kesehatan","PU","Keuangan"],"datasets":[{"label":"Pagu","data":[48250,31400,52100,12800]},{"label":"Realisasi","data":[45310,28920,44760,12150]}]}',
  '```',
  '<p>Demikian laporan ini kami sampaikan. Atas perhatian Bapak, kami ucapkan terima kasih.</p>',
  '<div class="ttd-block"><div></div><div class="kanan">Kepala Badan Keuangan Daerah<br/><img src="/ttd-elektronik.png" alt="Tanda tangan" style="display:block;margin:6px auto;width:160px;height:60px"/><strong><u>Drs. Hendra Wijaya, M.Si.</u></strong><br/>NIP 197204151998031006</div></div>'
].join('\n');

describe('A4 letter', () => {
  it('looks like a finished official letter', async () => {
    const html = await page.evaluate((content) => window.documentsHarness.renderA4Document('Laporan Realisasi Anggaran Triwulan IV', content), LETTER);
    const letter = await context.newPage();
    await letter.setViewportSize({ width: 900, height: 1200 });
    await letter.goto(`${harness.url}/e2e/harness/documents.html`);
    await letter.setContent(html, { waitUntil: 'load' });
    const logo = await letter.locator('.kop-surat img').evaluate((img) => img.complete && img.naturalWidth > 0);
    assert.ok(logo, 'the letterhead logo loads');
    const sheet = await letter.getByTestId('doc-a4-sheet').boundingBox();
    assert.equal(Math.round(sheet.width), 794);
    assert.ok(sheet.height >= 1123);
    await letter.screenshot({ path: join(ARTIFACTS, 'a4-letter.png'), fullPage: true });
    await letter.close();
  });
});

const DESIGN = [
  '<!DOCTYPE html><html lang="id"><head><meta charset="utf-8"><title>Layanan Publik Terpadu</title><style>',
  "body{font-family:Georgia,serif;color:#1f2933}",
  'header{display:flex;justify-content:space-between;padding:32px;background:#7a2a3c;color:#fff;border-radius:14px}',
  'img{width:100%;border-radius:12px}',
  'strong{color:#b42318}',
  '.hero{background:#0b3d6e;padding:28px 32px;border-radius:12px;margin-bottom:18px}',
  '.hero h1{color:#fff;font-size:28px;margin:0 0 6px}',
  '.hero p{color:#dbe7f3;margin:0}',
  '.card h2{color:#1a7a4c}',
  '</style></head><body>',
  '<section class="hero"><h1>Layanan Publik Terpadu</h1><p>Satu pintu untuk perizinan &amp; pengaduan warga.</p></section>',
  '<div class="card"><h2>Jam Layanan</h2><p>Senin&ndash;Jumat, 08.00&ndash;15.00 WIB. <strong>Tanpa biaya</strong>.</p></div>',
  '</body></html>'
].join('\n');

/** Runs in a page holding the A4 rendering of DESIGN: the colours and the letterhead's layout. */
function designLooks(doc) {
  const style = (selector) => getComputedStyle(doc.querySelector(selector));
  const box = (selector) => doc.querySelector(selector).getBoundingClientRect();
  const [strong, span, logo] = [box('.kop-meta strong'), box('.kop-meta span'), box('.kop-surat img')];
  return {
    heroHeading: style('.hero h1').color,
    cardHeading: style('.card h2').color,
    letterhead: { display: style('.kop-surat').display, background: style('.kop-surat').backgroundColor, rule: style('.kop-surat').borderBottomColor },
    linesApart: span.top >= strong.bottom - 1,
    logo: [Math.round(logo.width), Math.round(logo.height)],
    logoBeside: logo.right <= strong.left
  };
}
const DESIGN_LOOKS = {
  heroHeading: 'rgb(255, 255, 255)',
  cardHeading: 'rgb(26, 122, 76)',
  letterhead: { display: 'grid', background: 'rgba(0, 0, 0, 0)', rule: 'rgb(11, 61, 110)' },
  linesApart: true,
  logo: [72, 72],
  logoBeside: true
};

describe('a full HTML design as an A4 sheet', () => {
  it('keeps its own colours and a letterhead laid out alike in the page, the HTML export and the PDF', async () => {
    const viewer = await context.newPage();
    await viewer.setViewportSize({ width: 900, height: 1200 });
    // the page the canvas shows
    const html = await page.evaluate((d) => window.documentsHarness.renderA4Document('Layanan', d), DESIGN);
    await viewer.goto(`${harness.url}/e2e/harness/documents.html`);
    await viewer.setContent(html, { waitUntil: 'load' });
    assert.deepEqual(await viewer.evaluate(`(${designLooks})(document)`), DESIGN_LOOKS, 'A4 page');
    await viewer.screenshot({ path: join(ARTIFACTS, 'a4-design.png'), fullPage: true });
    // the HTML export, opened from disk
    const saved = await page.evaluate(async (d) => window.documentsHarness.toBase64((await window.documentsHarness.exportCanvas('html', 'Layanan', d, { kind: 'html' })).blob), DESIGN);
    const file = join(tmp, 'Layanan.html');
    writeFileSync(file, await bytesOf(saved));
    await viewer.goto(`file://${file}`);
    assert.deepEqual(await viewer.evaluate(`(${designLooks})(document)`), DESIGN_LOOKS, 'HTML export');
    await viewer.screenshot({ path: join(ARTIFACTS, 'a4-design-export.png'), fullPage: true });
    await viewer.close();
    // the PDF: what its frame lays out, and the page it gives
    const out = await page.evaluate(async ([d, looks]) => {
      const h = window.documentsHarness;
      let seen = null;
      const inspect = new Function(`return (${looks})`)();
      const blob = await h.htmlToPdf(h.renderA4Document('Layanan', d), { onLayout: () => (seen = inspect(document.querySelector('iframe').contentDocument)) });
      return { seen, pdf: await h.toBase64(blob) };
    }, [DESIGN, designLooks.toString()]);
    assert.deepEqual(out.seen, DESIGN_LOOKS, 'PDF frame');
    const pdfFile = join(tmp, 'Layanan.pdf');
    writeFileSync(pdfFile, await bytesOf(out.pdf));
    assert.equal(popplerPages(pdfFile).pages, 1);
    execFileSync('pdftoppm', ['-r', '60', '-png', '-singlefile', pdfFile, join(ARTIFACTS, 'a4-design-pdf')]);
  });
});

describe('fake portal in browser mode', () => {
  it('serves the logo and the signature image the letters use', async () => {
    const portal = createFakePortal({});
    await portal.start(0);
    try {
      for (const name of ['logo-pemda.png', 'ttd-elektronik.png']) {
        const answer = await fetch(`${portal.url}/${name}`);
        assert.equal(answer.status, 200);
        assert.equal(answer.headers.get('content-type'), 'image/png');
        assert.deepEqual(Buffer.from(await answer.arrayBuffer()), readFileSync(join(STATIC, name)));
      }
    } finally {
      await portal.stop();
    }
  });
});

describe('page errors', () => {
  it('none on the harness page', () => assert.deepEqual(errors, []));
});
