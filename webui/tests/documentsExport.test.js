// @vitest-environment node
// Exports read back with independent readers: JSZip for the Office XML, SheetJS for sheets,
// pdf-lib and Debian's pdftotext for PDFs.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import JSZip from 'jszip';
import * as XLSX from '@e965/xlsx';
import { PDFDocument } from 'pdf-lib';
import { configureDocuments, exportCanvas, exportFileName, DECK_THEMES } from '../src/lib/documents/index.js';
import { parseSheetRows, sheetCell, sheetName, buildXlsx } from '../src/lib/documents/xlsx.js';
import { computePageBreaks } from '../src/lib/documents/pageBreaks.js';
import { pdfPlainText, buildTextPdf } from '../src/lib/documents/pdf.js';

const STATIC = new URL('../static/', import.meta.url);
const LOGO = readFileSync(new URL('logo-pemda.png', STATIC));
const SIGNATURE = readFileSync(new URL('ttd-elektronik.png', STATIC));
const tmp = mkdtempSync(join(tmpdir(), 'ld-export-'));

/** A stand-in for the desktop's local paths: only the files listed answer. */
function serving(files) {
  const requested = [];
  const fetch = async (path) => {
    requested.push(path);
    const body = files[path];
    return body ? new Response(body, { status: 200, headers: { 'content-type': 'image/png' } }) : new Response('nope', { status: 404 });
  };
  return { fetch, requested };
}
const DESKTOP = { '/logo-pemda.png': LOGO, '/ttd-elektronik.png': SIGNATURE };
const fixedDay = () => new Date(2026, 11, 19, 9, 30);

afterEach(() => configureDocuments());

async function unzip(blob) {
  return JSZip.loadAsync(await blob.arrayBuffer());
}

const REPORT = [
  '# Laporan Realisasi Anggaran',
  '',
  'Ringkasan **triwulan** kedua.',
  '',
  '## Tabel Realisasi',
  '',
  '| OPD | Pagu | Realisasi |',
  '|---|---|---|',
  '| Dinas Pendidikan | 1200 | 950 |',
  '| Badan Keuangan Daerah | 800 |',
  '',
  '```chart',
  '{"type":"bar","title":"Realisasi","labels":["Pendidikan","Keuangan"],"datasets":[{"label":"Realisasi","data":[950,640]}]}',
  '```',
  '',
  '---',
  '',
  '### Catatan',
  'Selesai.'
].join('\n');

describe('file names and the two text formats', () => {
  it.each([
    ['Laporan Bulanan: Juni/Juli 2024', 'pdf', 'Laporan-Bulanan-JuniJuli-2024.pdf'],
    ['', 'pdf', 'canvas.pdf'],
    ['?!.,', 'pdf', 'canvas.pdf'],
    ['  Surat\tEdaran  Ñandú ', 'docx', 'SuratEdaran-Ñandú.docx'],
    ['a_b-c', 'md', 'a_b-c.md'],
    ['x'.repeat(100), 'xlsx', `${'x'.repeat(80)}.xlsx`],
    ['Rapat 😀 Kerja', 'html', 'Rapat-Kerja.html']
  ])('exportFileName(%j, %j) = %j', (title, ext, name) => expect(exportFileName(title, ext)).toBe(name));

  it('writes Markdown as a heading, an empty line, the text and a line feed', async () => {
    const out = await exportCanvas('md', 'A', 'x');
    expect(await out.blob.text()).toBe('# A\n\nx\n');
    expect(out).toMatchObject({ filename: 'A.md', mime: 'text/markdown' });
    expect(out.blob.type).toBe('text/markdown;charset=utf-8');
  });

  it('exports a deck as the player page and anything else as the A4 page', async () => {
    configureDocuments({ fetch: serving({}).fetch });
    const deck = await exportCanvas('html', 'Rapat', '# A\n---\n# B', { kind: 'PPTX' });
    expect(await deck.blob.text()).toContain('data-remotion-pptx="1"');
    const ppt = await exportCanvas('html', 'Rapat', '# A', { kind: 'ppt' });
    expect(await ppt.blob.text()).toContain('data-testid="pptx-remotion-deck"');
    const page = await exportCanvas('html', 'Surat', 'Isi');
    expect(await page.blob.text()).toContain('data-testid="doc-a4-sheet"');
    expect(page).toMatchObject({ filename: 'Surat.html', mime: 'text/html' });
    expect(page.blob.type).toBe('text/html;charset=utf-8');
  });

  it('inlines the logo as a data URL so the saved page shows it anywhere', async () => {
    const desktop = serving(DESKTOP);
    configureDocuments({ fetch: desktop.fetch });
    const html = await (await exportCanvas('html', 'Surat', 'Isi <img src="/ttd-elektronik.png" alt="ttd">')).blob.text();
    expect(html).not.toMatch(/src="\/(logo-pemda|ttd-elektronik)\.png"/);
    expect(html).toContain(`src="data:image/png;base64,${LOGO.toString('base64')}"`);
    expect(html).toContain(`src="data:image/png;base64,${SIGNATURE.toString('base64')}"`);
    // where the logo cannot be fetched the image is left out instead of pointing nowhere
    configureDocuments({ fetch: serving({}).fetch });
    const bare = await (await exportCanvas('html', 'Surat', 'Isi')).blob.text();
    expect(bare).not.toContain('logo-pemda.png');
    expect(bare).toContain('PEMERINTAH KABUPATEN WIROSA');
  });
});

describe('spreadsheet rows and cells', () => {
  it.each([
    ['', [['']]],
    ['a,b\r\n\r\n1, 2\n=A2+B2', [['a', 'b'], ['1', '2'], ['=A2+B2']]],
    ['| A | B |\n|---|---|\n| 1 | 2 |\n| 3 |\nsisa', [['A', 'B'], ['1', '2'], ['3'], ['sisa']]],
    ['x\ty\t z', [['x', 'y', ' z']]],
    ['  satu kata  ', [['satu kata']]]
  ])('parseSheetRows(%j)', (text, rows) => expect(parseSheetRows(text)).toEqual(rows));

  it.each([
    ['42', { t: 'n', v: 42 }],
    ['-3.5', { t: 'n', v: -3.5 }],
    ['0', { t: 'n', v: 0 }],
    ['0.25', { t: 'n', v: 0.25 }],
    [' 7 ', { t: 'n', v: 7 }],
    ['999999999999999', { t: 'n', v: 999999999999999 }],
    ['0.00000000000001', { t: 'n', v: 1e-14 }],
    ['3201234567890001', { t: 's', v: '3201234567890001' }],
    ['198503102010011002', { t: 's', v: '198503102010011002' }],
    ['081234567890', { t: 's', v: '081234567890' }],
    ['007', { t: 's', v: '007' }],
    ['1e5', { t: 's', v: '1e5' }],
    ['1.000.000', { t: 's', v: '1.000.000' }],
    ['0x1F', { t: 's', v: '0x1F' }],
    ['Infinity', { t: 's', v: 'Infinity' }],
    ['', { t: 's', v: '' }],
    ['  =SUM(A1:A2) ', { t: 'n', v: 0, f: 'SUM(A1:A2)' }]
  ])('sheetCell(%j)', (text, cell) => expect(sheetCell(text)).toEqual(cell));

  it.each([
    ['Laporan: Juni/Juli [2024]?', 'Laporan  Juni Juli  2024'],
    ['*\\/', 'Sheet1'],
    ['', 'Sheet1'],
    ["'Kutip'", 'Kutip'],
    ["' ' a '", 'a'],
    ['History', 'Sheet1'],
    ['Riwayat: History', 'Riwayat  History'],
    ['Rekapitulasi Anggaran Pendapatan Daerah 2026', 'Rekapitulasi Anggaran Pendapata']
  ])('sheetName(%j) = %j', (title, name) => expect(sheetName(title)).toBe(name));

  it.each(['History', "'Kutip'", 'a/b:c*d?e[f]g\\h', ' '.repeat(40), 'x'.repeat(40)])('the writer accepts the sheet named from %j', async (title) => {
    const book = XLSX.read(new Uint8Array(await (await buildXlsx(title, 'a')).arrayBuffer()), { type: 'array' });
    expect(book.SheetNames).toHaveLength(1);
  });

  it('reads back text, number and formula cells, the NIK as text and a sheet named from an awkward title', async () => {
    const blob = await buildXlsx('Data: NIK/NIP *2026*', 'Nama,NIK,Nilai\nSiti,3201234567890001,10\nBudi,081234567890,20\nTotal,,=SUM(C2:C3)');
    const book = XLSX.read(new Uint8Array(await blob.arrayBuffer()), { type: 'array', cellFormula: true });
    expect(book.SheetNames).toEqual(['Data  NIK NIP  2026']);
    const sheet = book.Sheets[book.SheetNames[0]];
    expect(sheet['!ref']).toBe('A1:C4');
    expect(sheet.A1).toMatchObject({ t: 's', v: 'Nama' });
    expect(sheet.B2).toMatchObject({ t: 's', v: '3201234567890001' });
    expect(sheet.B3).toMatchObject({ t: 's', v: '081234567890' });
    expect(sheet.C2).toMatchObject({ t: 'n', v: 10 });
    expect(sheet.C4).toMatchObject({ f: 'SUM(C2:C3)' });
    const out = await exportCanvas('xlsx', 'a', 'a,b\n1,2\n=A2+B2');
    const small = XLSX.read(new Uint8Array(await out.blob.arrayBuffer()), { type: 'array', cellFormula: true }).Sheets.a;
    expect([small.A1.v, small.B1.v, small.A2.t, small.B2.v, small.A3.f]).toEqual(['a', 'b', 'n', 2, 'A2+B2']);
    expect(out.mime).toBe('application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
  });
});

describe('page cuts', () => {
  it.each([
    ['fits on one page', 900.2, 1000, [], [0, 901]],
    ['no blocks', 2500, 1000, [], [0, 1000, 2000, 2500]],
    ['a straddling table moves to the next page', 2500, 1000, [{ top: 900, bottom: 1200 }], [0, 900, 1900, 2500]],
    ['a block taller than a page is cut', 2500, 1000, [{ top: 500, bottom: 1600 }], [0, 1000, 2000, 2500]],
    ['a block starting at the page top is cut', 2500, 1000, [{ top: 1000, bottom: 2100 }], [0, 1000, 2000, 2500]],
    ['blocks are clipped and sorted', 2500, 1000, [{ top: 2400, bottom: 9000 }, { top: 950, bottom: 1050 }, { top: 5, bottom: 5 }], [0, 950, 1950, 2500]],
    ['zero page height counts as 1', 3, 0, [], [0, 1, 2, 3]],
    ['negative height', -5, 100, [], [0, 0]]
  ])('%s', (_, height, page, extents, cuts) => expect(computePageBreaks(height, page, extents)).toEqual(cuts));

  it('stops after 200 cuts and leaves the rest for the last page', () => {
    const cuts = computePageBreaks(1_000_000, 100, []);
    expect(cuts).toHaveLength(202);
    expect(cuts[200]).toBe(20000);
    expect(cuts[201]).toBe(1_000_000);
  });
});

describe('text PDF', () => {
  it.each([
    ['# Judul\n\n**tebal** _x_ `y` > z - w', 'Judul tebal x y z w'],
    ['<style>p{color:red}</style><p onclick="x">Isi</p><script>alert(1)</script>', 'Isi'],
    ['a\n```chart\n{"labels":["Rahasia"]}\n```\nb', 'a b'],
    ['@page { size: A4 } .kop{display:grid} :root{--x:1} Isi', 'Isi'],
    ['| A | B |\n|---|---|\n| 1 | 2 |', 'A B 1 2'],
    ['box-sizing: border-box; font-family: Calibri\nIsi', 'Isi'],
    ['a &amp; b &lt;c&gt;', 'a & b <c>'],
    ['Juni-Juli', 'Juni Juli']
  ])('pdfPlainText(%j) = %j', (text, plain) => expect(pdfPlainText(text)).toBe(plain));

  it('always yields a PDF, with characters the standard fonts lack as "?"', async () => {
    const words = Array.from({ length: 900 }, (_, i) => `kata${i}`).join(' ');
    const blob = await buildTextPdf('Judul → Laporan ✓', `Naik → 5 % 😀 «baik» é ${words}`);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const doc = await PDFDocument.load(bytes);
    expect(doc.getPageCount()).toBe(2);
    expect(doc.getPage(0).getSize()).toEqual({ width: 595, height: 842 });
    const file = join(tmp, 'text.pdf');
    writeFileSync(file, bytes);
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    expect(text).toContain('Judul ? Laporan ?');
    expect(text).toContain('Naik ? 5 % ? «baik» é kata0');
    expect(text).toContain('kata899');
  });

  it('is what the PDF export gives outside a page', async () => {
    const out = await exportCanvas('pdf', 'Laporan Bulanan: Juni/Juli 2024', REPORT);
    expect(out).toMatchObject({ filename: 'Laporan-Bulanan-JuniJuli-2024.pdf', mime: 'application/pdf' });
    const doc = await PDFDocument.load(new Uint8Array(await out.blob.arrayBuffer()));
    expect(doc.getPageCount()).toBe(1);
    expect(await exportCanvas('anything', 'x', 'y').then((r) => r.filename)).toBe('x.pdf');
  });
});

describe('Word letter', () => {
  it('has letterhead, title, table, page break, headings and the signature block on A4', async () => {
    const desktop = serving(DESKTOP);
    configureDocuments({ fetch: desktop.fetch, now: fixedDay });
    const out = await exportCanvas('docx', 'Laporan Realisasi', REPORT);
    expect(out.mime).toBe('application/vnd.openxmlformats-officedocument.wordprocessingml.document');
    expect(desktop.requested.sort()).toEqual(['/logo-pemda.png', '/ttd-elektronik.png']);
    const zip = await unzip(out.blob);
    const xml = await zip.file('word/document.xml').async('string');
    const paragraphs = [...xml.matchAll(/<w:p[ >][\s\S]*?<\/w:p>/g)].map((m) => [...m[0].matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((t) => t[1]).join(''));
    expect(paragraphs.slice(1, 3)).toEqual(['PEMERINTAH KABUPATEN WIROSA', 'Sistem Lantara Data']);
    expect(xml).toMatch(/<w:pStyle w:val="Title"\/>[\s\S]*?<w:t[^>]*>Laporan Realisasi<\/w:t>/);
    expect(xml).toMatch(/<w:pStyle w:val="Heading1"\/>[\s\S]*?Laporan Realisasi Anggaran/);
    expect(xml).toMatch(/<w:pStyle w:val="Heading3"\/>[\s\S]*?Catatan/);
    expect(xml).toContain('<w:tblW w:type="dxa" w:w="9000"/>');
    expect(xml.match(/<w:gridCol w:w="3000"\/>/g)).toHaveLength(3);
    expect(xml).toMatch(/<w:tblHeader\/>/);
    expect(xml).toMatch(/<w:top w:val="single" w:color="C9D4E2" w:sz="8"\/>/);
    // the short row gets an empty third cell
    expect((xml.match(/<w:tc>/g) ?? []).length).toBe(9);
    expect(xml).toContain('<w:br w:type="page"/>');
    expect(paragraphs).toContain('[Grafik]');
    expect(paragraphs).toContain('Ringkasan triwulan kedua.');
    expect(paragraphs.slice(-5)).toEqual(['Karendo, 19 Desember 2026', 'Pejabat Berwenang', '', '(Tanda tangan digital)', 'Pejabat Berwenang']);
    expect(xml).toMatch(/<w:pgSz w:w="11906" w:h="16838"/);
    expect(xml).toMatch(/<w:pgMar w:top="1020" w:right="1020" w:bottom="1020" w:left="1020"/);
    expect(xml).toMatch(/descr="Logo Pemda Kabupaten Wirosa"[^>]*title="Logo Pemda"|title="Logo Pemda"[^>]*descr="Logo Pemda Kabupaten Wirosa"/);
    expect(xml).toContain('descr="Tanda tangan digital"');
    const media = Object.keys(zip.files).filter((name) => name.startsWith('word/media/'));
    expect(media).toHaveLength(2);
    const images = await Promise.all(media.map((name) => zip.file(name).async('nodebuffer')));
    expect(images.map((b) => b.length).sort()).toEqual([LOGO.length, SIGNATURE.length].sort());
  });

  it('has no letterhead lines without the logo, but the title and the signature block', async () => {
    configureDocuments({ fetch: serving({}).fetch, now: fixedDay });
    const xml = await (await unzip(await (await exportCanvas('docx', 'Surat', 'Isi')).blob)).file('word/document.xml').async('string');
    expect(xml).not.toContain('PEMERINTAH KABUPATEN WIROSA');
    expect(xml).toContain('>Surat<');
    expect(xml).toContain('Karendo, 19 Desember 2026');
  });

  it('reduces a full HTML document to lines and breaks a deck into pages', async () => {
    configureDocuments({ fetch: serving({}).fetch });
    const html = await (await exportCanvas('docx', 'x', '<!DOCTYPE html><html><style>p{}</style><body><p>Satu</p><div>Dua <b>tebal</b></div></body></html>')).blob;
    const xml = await (await unzip(html)).file('word/document.xml').async('string');
    expect(xml).toMatch(/>\s*Satu<\/w:t>/);
    expect(xml).toMatch(/Dua\s+tebal/);
    expect(xml).not.toContain('p{}');
    const fragment = await (await unzip((await exportCanvas('docx', 'x', '<div class="isi"><p>Yth. <b>Bupati</b></p></div>')).blob)).file('word/document.xml').async('string');
    expect(fragment).toMatch(/<w:t[^>]*>Yth.\s+Bupati<\/w:t>/);
    expect(fragment).not.toContain('&lt;');
    // Markdown that carries a tag keeps its structure
    const mixed = await (await unzip((await exportCanvas('docx', 'x', '# Judul <span>x</span>\n| a | b |\n|---|---|\n| 1 | 2 |')).blob)).file('word/document.xml').async('string');
    expect(mixed).toContain('<w:tbl>');
    const code = await (await unzip((await exportCanvas('docx', 'x', '```js\nlet a;\nlet b;\n```')).blob)).file('word/document.xml').async('string');
    expect(code).toMatch(/<w:rFonts w:ascii="Consolas"[^>]*\/><\/w:rPr><w:t xml:space="preserve">let a;<\/w:t><\/w:r><w:r><w:rPr><w:rFonts w:ascii="Consolas"[^>]*\/><\/w:rPr><w:br\/><w:t xml:space="preserve">let b;/);
    const deck = await (await unzip((await exportCanvas('docx', 'x', '# A\n-\n# B\n---\n# C')).blob)).file('word/document.xml').async('string');
    expect(deck.match(/<w:br w:type="page"\/>/g)).toHaveLength(2);
  });
});

describe('Word letter of an HTML canvas', () => {
  const DESIGN = [
    '<!DOCTYPE html><html lang="id"><head><meta charset="utf-8"><title>Judul Tab Peramban</title>',
    '<style>h1{color:#fff}</style><script>var x = 1;</script></head><body>',
    '<h1>Anggaran Pendidikan &amp; Kebudayaan</h1>',
    '<p>Pagu Rp 5.000&nbsp;juta &mdash; naik 12&#37; dari tahun lalu &lt;sementara&gt;</p>',
    '<!-- catatan perancang -->',
    '</body></html>'
  ].join('\n');
  const letterText = async (text) => {
    configureDocuments({ fetch: serving({}).fetch, now: fixedDay });
    const xml = await (await unzip((await exportCanvas('docx', 'Anggaran', text)).blob)).file('word/document.xml').async('string');
    return [...xml.matchAll(/<w:p[ >][\s\S]*?<\/w:p>/g)]
      .map((m) => [...m[0].matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((t) => t[1]).join(''))
      .map((line) => line.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"'))
      .filter((line) => line.trim() !== '');
  };

  it('prints the characters the references stand for and nothing of the head', async () => {
    const lines = await letterText(DESIGN);
    expect(lines.slice(0, 3)).toEqual(['Anggaran', 'Anggaran Pendidikan & Kebudayaan', 'Pagu Rp 5.000\u00a0juta \u2014 naik 12% dari tahun lalu <sementara>']);
    const all = lines.join('\n');
    for (const leak of ['Judul Tab Peramban', 'color:#fff', 'var x', 'catatan perancang', '&nbsp;', '&amp;', '&mdash;']) expect(all).not.toContain(leak);
  });

  it('leaves the directives of a deck out of its pages', async () => {
    const lines = await letterText('<!-- theme:stone -->\n<!-- layout:classic -->\n<!-- anim:morph -->\n# Satu\n-\n<!-- anim:fade -->\n# Dua');
    expect(lines.slice(0, 3)).toEqual(['Anggaran', 'Satu', 'Dua']);
  });
});

// WCAG 2 contrast, written out here apart from the code under test.
const luminance = (hex) =>
  [0, 2, 4]
    .map((at) => parseInt(hex.slice(at, at + 2), 16) / 255)
    .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
    .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

describe('table headers of the slide file', () => {
  it.each([...Object.keys(DECK_THEMES), 'tanpa-tema'])('read at 4.5:1 or better on both accents of theme %s', async (theme) => {
    const table = '## Capaian\n| OPD | Nilai |\n|---|---|\n| Dinas Pendidikan | 96 |';
    const zip = await unzip((await exportCanvas('pptx', 'x', `<!-- theme:${theme} -->\n${table}\n---\n${table}`)).blob);
    for (const n of [1, 2]) {
      const xml = await zip.file(`ppt/slides/slide${n}.xml`).async('string');
      const cell = /<a:tc>[\s\S]*?<\/a:tc>/.exec(xml)[0];
      const text = /<a:rPr[^>]*>[\s\S]*?<a:srgbClr val="([0-9A-F]{6})"/.exec(cell)[1];
      const fill = /<a:tcPr[^>]*>[\s\S]*?<a:srgbClr val="([0-9A-F]{6})"/.exec(cell)[1];
      expect(contrast(text, fill), `slide ${n}: ${text} on ${fill}`).toBeGreaterThanOrEqual(4.5);
    }
  });
});

describe('PowerPoint deck', () => {
  let zip;
  let slides;
  beforeAll(async () => {
    configureDocuments({
      fetch: async (src) =>
        src === 'https://gambar.example/peta.png' ? new Response(LOGO, { status: 200, headers: { 'content-type': 'image/png; x=1' } }) : new Response('', { status: 500 })
    });
    const deck = [
      '<!-- theme:sawah -->',
      '<!-- layout:bold -->',
      '# Rapat Kerja',
      'Agenda **utama**',
      '- satu',
      '- dua',
      '---',
      '## Anggaran',
      '| OPD | Pagu |',
      '|---|---|',
      '| Dinas Pendidikan | 1200 |',
      '```chart',
      '{"type":"pie","labels":["a","b"],"datasets":[{"data":[1,2]}]}',
      '```',
      '---',
      '# Gambar',
      '![peta](https://gambar.example/peta.png)',
      '![lokal](/gambar/lokal.png)',
      '![rusak](https://gambar.example/rusak.png)',
      '```chart',
      '{ bukan json',
      '```'
    ].join('\n');
    const out = await exportCanvas('pptx', 'Rapat Kerja', deck);
    configureDocuments();
    expect(out).toMatchObject({ filename: 'Rapat-Kerja.pptx', mime: 'application/vnd.openxmlformats-officedocument.presentationml.presentation' });
    zip = await unzip(out.blob);
    const names = Object.keys(zip.files).filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name));
    slides = await Promise.all(names.map((_, n) => zip.file(`ppt/slides/slide${n + 1}.xml`).async('string')));
  });

  it('has one slide per normalised slide on a 13.333 × 7.5 inch page, with title and author', async () => {
    // the third slide (heading 3 + three images of 5 + a chart of 7) is cut twice by weight; the
    // chunk opened because an image did not fit repeats the heading, the one after a full chunk not
    expect(slides).toHaveLength(5);
    expect(slides.map((xml) => xml.includes('<a:t>Gambar</a:t>'))).toEqual([false, false, true, true, false]);
    const presentation = await zip.file('ppt/presentation.xml').async('string');
    expect(presentation).toMatch(/<p:sldSz cx="1219169\d" cy="6858000"/);
    const core = await zip.file('docProps/core.xml').async('string');
    expect(core).toContain('<dc:title>Rapat Kerja</dc:title>');
    expect(core).toContain('<dc:creator>AI Tevalo</dc:creator>');
  });

  it('colours slides from the theme palettes and draws the bold bar', () => {
    expect(slides[0]).toContain('<a:srgbClr val="1F4D2E"/>');
    expect(slides[1]).toContain('<a:srgbClr val="F7FBF4"/>');
    expect(slides[0]).toContain('<a:t>Rapat Kerja</a:t>');
    expect(slides[0]).toContain('<a:t>Agenda utama</a:t>');
    expect(slides[0]).toMatch(/<a:off x="0" y="0"\/><a:ext cx="1219\d+" cy="164592"\/>/);
  });

  it('writes a native chart, a table and a fetched image, and skips what cannot be shown', async () => {
    expect(Object.keys(zip.files).filter((name) => /^ppt\/charts\/chart\d+\.xml$/.test(name))).toHaveLength(1);
    const chart = await zip.file(Object.keys(zip.files).find((name) => /^ppt\/charts\/chart\d+\.xml$/.test(name))).async('string');
    expect(chart).toContain('<c:pieChart>');
    expect(chart).toContain('<c:v>Seri 1</c:v>');
    expect(slides[1]).toContain('<a:tbl>');
    expect(slides[1]).toContain('<a:t>Dinas Pendidikan</a:t>');
    expect(slides[4]).toContain('<a:t>Grafik tidak valid</a:t>');
    expect(slides.map((xml) => (xml.match(/<p:pic>/g) ?? []).length)).toEqual([0, 0, 1, 0, 0]);
    const media = Object.keys(zip.files).filter((name) => name.startsWith('ppt/media/') && !name.endsWith('/'));
    expect(media).toHaveLength(1);
  });

  it('gives an empty deck one slide "Presentasi"', async () => {
    const out = await exportCanvas('pptx', '', '');
    const one = await unzip(out.blob);
    expect(Object.keys(one.files).filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name))).toHaveLength(1);
    const xml = await one.file('ppt/slides/slide1.xml').async('string');
    expect(xml).toContain('<a:t>Presentasi</a:t>');
    expect(xml).toContain('<a:t>Konten</a:t>');
  });
});

describe('text reductions', async () => {
  const { inertHtml } = await import('../src/lib/documents/pdf.js');
  const { htmlToLetterText } = await import('../src/lib/documents/docx.js');
  const { plainInline } = await import('../src/lib/documents/pptx.js');

  it.each([
    ['<p>a</p><script>alert(1)</script><SCRIPT src="x">', '<p>a</p>'],
    ['<img src="x" onerror="a()" ONLOAD=b() alt="ok">', '<img src="x"   alt="ok">'],
    ['<a href="JavaScript :alert(1)">x</a>', '<a href="alert(1)">x</a>'],
    ['<p data-on="1">online</p>', '<p data-on="1">online</p>'],
    // handlers that browsers read after a slash or straight after a quote
    ['<img src="x"/onerror=alert(1)>', '<img src="x"/>'],
    ['<svg/onload=alert(1)>', '<svg/>'],
    ['<img src="x"onerror="a()">', '<img src="x">'],
    // addresses spelt with character references, tabs or no quotes
    ['<a href="&#106;avascript:alert(1)">x</a>', '<a href="">x</a>'],
    ['<a href="jav&#x09;ascript:alert(1)">x</a>', '<a href="">x</a>'],
    ['<a href=&#x6A;avascript:1>y</a>', '<a href="">y</a>'],
    ['<iframe src="javascript&colon;alert(1)"></iframe>', '<iframe src=""></iframe>'],
    ['<a href="https://a.id/?javascript=1">ok</a>', '<a href="https://a.id/?javascript=1">ok</a>']
  ])('inertHtml(%j) = %j', (html, out) => expect(inertHtml(html)).toBe(out));

  it.each([
    // opening tags become spaces, closing block tags line feeds; the letter trims each line
    ['<style>p{}</style><p>Satu</p><div>Dua <b>tebal</b></div>', '\n Satu\n Dua  tebal\n'],
    ['<tr><td>a</td><td>b</td></tr><br/>x', '  a  b\n\nx'],
    ['<p>a</p>\n\n\n\n<p>b</p>', ' a\n\n b\n']
  ])('htmlToLetterText(%j)', (html, text) => expect(htmlToLetterText(html)).toBe(text));

  it.each([
    ['**Tebal** dan `kode`', 'Tebal dan kode'],
    ['![peta](x.png) [situs](https://a.id)', 'peta situs']
  ])('plainInline(%j) = %j', (md, text) => expect(plainInline(md)).toBe(text));
});
