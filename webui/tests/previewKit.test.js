// @vitest-environment node
// Node's own Blob reads its bytes back (text(), arrayBuffer()); jsdom's does not.
import { describe, expect, it, vi } from 'vitest';
import * as XLSX from '@e965/xlsx';
import { fileExtension, fileKindOf } from '$lib/drive/fileKind.js';
import { buildPreview } from '$lib/preview/buildPreview.js';
import { csvToXlsx } from '$lib/preview/csv.js';
import { escapeHtml, sanitizePreviewHtml } from '$lib/preview/html.js';
import { renderMiniMarkdown } from '$lib/preview/miniMarkdown.js';
import { rtfToText } from '$lib/preview/rtf.js';
import { strictUtf8Text } from '$lib/preview/textSniff.js';

describe('file kinds', () => {
  it.each([
    ['foto.JPG', 'jpg', 'img'],
    ['logo.SVG', 'svg', 'img'],
    ['rekaman.webm', 'webm', 'vid'],
    ['suara.opus', 'opus', 'audio'],
    ['Surat.pdf', 'pdf', 'pdf'],
    ['halaman.xhtml', 'xhtml', 'html'],
    ['catatan.mdx', 'mdx', 'md'],
    ['Laporan.docx', 'docx', 'doc'],
    ['lama.rtf', 'rtf', 'doc'],
    ['anggaran.ods', 'ods', 'xls'],
    ['data.tsv', 'tsv', 'xls'],
    ['paparan.ppsx', 'ppsx', 'ppt'],
    ['arsip.tar.gz', 'gz', 'zip'],
    ['skrip.PY', 'py', 'code'],
    ['.gitignore', 'gitignore', 'code'],
    ['build.makefile', 'makefile', 'code'],
    ['cadangan.csvbak', 'csvbak', 'text'],
    ['Makefile', '', 'file'],
    ['berkas.xyz', 'xyz', 'file'],
    ['titik.', '', 'file']
  ])('%s has extension "%s" and kind %s', (name, ext, kind) => {
    expect(fileExtension(name)).toBe(ext);
    expect(fileKindOf(name)).toBe(kind);
  });
});

describe('escapeHtml and sanitizePreviewHtml', () => {
  it('escapes the four characters in order and keeps the apostrophe', () => {
    expect(escapeHtml(`<a href="x">&amp;'</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;&amp;amp;\'&lt;/a&gt;');
  });

  it.each([
    ['script with content', '<p>a</p><SCRIPT type="x">alert(1)</script ><p>b</p>', '<p>a</p><p>b</p>'],
    ['two scripts, lazily', '<script>a</script>keep<script src=x></script>', 'keep'],
    ['quoted refresh meta', '<meta http-equiv="Refresh" content="0;url=x">t', 't'],
    ['bare refresh meta', '<meta content=0 http-equiv=refresh>t', 't'],
    ['other meta stays', '<meta charset="utf-8">', '<meta charset="utf-8">'],
    ['handlers of every quoting', `<b onclick="a()" ONMOUSEOVER='b()' onload=c()>x</b>`, '<b>x</b>'],
    ['javascript link', '<a href="javascript:alert(1)">x</a>', '<a href="void:alert(1)">x</a>'],
    ['spaced javascript', '<a href="JavaScript  :alert(1)">x</a>', '<a href="void:alert(1)">x</a>'],
    ['handler removed before the scheme', '<img src=x onerror="javascript:alert(1)">', '<img src=x>']
  ])('%s', (_, input, output) => {
    expect(sanitizePreviewHtml(input)).toBe(output);
  });
});

describe('renderMiniMarkdown', () => {
  const md = (body) => `<div class="md-native">${body}</div>`;
  it.each([
    ['two lines, one paragraph', 'a\nb', md('<p>a<br>b</p>')],
    ['CRLF blocks', 'a\r\n\r\n\r\nb', md('<p>a</p>\n<p>b</p>')],
    ['bulleted list', '- x\n- y', md('<ul><li>x</li><li>y</li></ul>')],
    ['mixed markers', '* x\n+ y', md('<ul><li>x</li><li>y</li></ul>')],
    ['numbered list', '1. x', md('<ol><li>x</li></ol>')],
    ['heading with later lines', '## Judul\nlanjut', md('<h2>Judul\nlanjut</h2>')],
    ['seven hashes are text', '####### x', md('<p>####### x</p>')],
    ['quote', '> a\n>b', md('<blockquote>a<br>b</blockquote>')],
    ['fenced code escaped', '```js\nif (a < b) {}\n```', md('<pre><code>if (a &lt; b) {}</code></pre>')],
    ['inline marks', 'a `c*d*` **b** *i*', md('<p>a <code>c<em>d</em></code> <strong>b</strong> <em>i</em></p>')],
    ['web link', '[situs](https://x.go.id/a?b=1&c=2)', md('<p><a href="https://x.go.id/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer">situs</a></p>')],
    ['javascript link stays text', '[x](javascript:alert(1))', md('<p>[x](javascript:alert(1))</p>')],
    ['markup escaped', '<img src=x onerror=alert(1)>', md('<p>&lt;img src=x onerror=alert(1)&gt;</p>')],
    ['quote cannot leave the attribute', '[x](https://a"onmouseover="b)', md('<p><a href="https://a&quot;onmouseover=&quot;b" target="_blank" rel="noopener noreferrer">x</a></p>')],
    ['empty', ' \n\n \n', md('<p>(kosong)</p>')]
  ])('%s', (_, input, output) => {
    expect(renderMiniMarkdown(input)).toBe(output);
  });
});

describe('rtfToText', () => {
  it.each([
    ['paragraphs and tabs', '{\\rtf1\\ansi Satu\\par Dua\\tab x}', 'Satu\nDua\tx'],
    ['pard too', 'a\\pard b', 'a\nb'],
    ['euro sign', '{\\rtf1 harga \\u8364? 5}', 'harga € 5'],
    ['negative code', '{\\rtf1 \\u-3913?}', String.fromCharCode(65536 - 3913)],
    ['hex escapes dropped', "caf\\'e9", 'caf'],
    ['control words with numbers', '{\\fonttbl\\f0\\fs24 Teks}', 'Teks'],
    ['many breaks collapse', 'a\\par\\par\\par\\par b', 'a\n\nb'],
    ['CRLF', 'a\r\nb', 'a\nb'],
    ['nothing left gives the input', '{\\rtf1}', '{\\rtf1}']
  ])('%s', (_, input, output) => {
    expect(rtfToText(input)).toBe(output);
  });
});

describe('strict UTF-8 text', () => {
  const bytes = (...parts) => new Uint8Array(parts.flat());
  it.each([
    ['plain text', [...new TextEncoder().encode('Halo dunia')], 'Halo dunia'],
    ['multi-byte', [...new TextEncoder().encode('€ ñ')], '€ ñ'],
    ['zero byte at the start', [0, 65, 66], null],
    ['invalid sequence', [0x41, 0xc3, 0x28], null],
    ['zero only after 8000 bytes is text', [...new Array(8000).fill(0x61), 0], 'a'.repeat(8000) + '\0']
  ])('%s', (_, input, expected) => {
    expect(strictUtf8Text(bytes(input))).toBe(expected);
  });
});

describe('csvToXlsx', () => {
  const sheetRows = (buffer) => {
    const book = XLSX.read(new Uint8Array(buffer), { type: 'array' });
    return { names: book.SheetNames, rows: XLSX.utils.sheet_to_json(book.Sheets[book.SheetNames[0]], { header: 1, raw: false }) };
  };
  it('reads commas for csv and tabs for tsv, as UTF-8', async () => {
    expect(sheetRows(await csvToXlsx(new Blob(['nama,nilai\nBudi,90\nÄni,€5']), 'csv')).rows).toEqual([
      ['nama', 'nilai'],
      ['Budi', '90'],
      ['Äni', '€5']
    ]);
    expect(sheetRows(await csvToXlsx(new Blob(['a\tb\n1\t2']), 'tsv')).rows).toEqual([
      ['a', 'b'],
      ['1', '2']
    ]);
  });

  it('keeps semicolon lines in one column', async () => {
    const { rows } = sheetRows(await csvToXlsx(new Blob(['a;b\nc;d']), 'csv'));
    expect(rows).toEqual([['a;b'], ['c;d']]);
  });
});

describe('buildPreview', () => {
  const blob = (text, type = '') => new Blob([text], { type });
  it.each([
    ['logo.SVG', blob('<svg onload="x()"/>'), { kind: 'text', text: '<svg onload="x()"/>' }],
    ['catatan.md', blob('# A'), { kind: 'md', text: '# A', html: '<div class="md-native"><h1>A</h1></div>' }],
    ['kode.json', blob('{}'), { kind: 'code', text: '{}' }],
    ['log.txt', blob('baris'), { kind: 'text', text: 'baris' }],
    ['Makefile', blob('all:\n\tcc x.c'), { kind: 'text', text: 'all:\n\tcc x.c' }],
    ['arsip.zip', new Blob([new Uint8Array([0x50, 0x4b, 0, 0])]), { kind: 'file' }],
    ['surat.rtf', blob('{\\rtf1 A\\par <B>}'), { kind: 'md', text: 'A\n<B>', html: '<div class="md-native word-rtf"><p>A<br>&lt;B&gt;</p></div>' }]
  ])('%s', async (name, input, expected) => {
    expect(await buildPreview(name, input)).toEqual(expected);
  });

  it('makes URLs for media and download-only kinds, re-typing PDFs', async () => {
    const made = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => {
      made.push(b);
      return `blob:test/${made.length}`;
    });
    expect(await buildPreview('a.png', blob('x', 'image/png'))).toEqual({ kind: 'img', url: 'blob:test/1' });
    expect(await buildPreview('a.pdf', blob('%PDF', 'application/octet-stream'))).toEqual({ kind: 'pdf', url: 'blob:test/2' });
    expect(made[1].type).toBe('application/pdf');
    expect(await buildPreview('a.mp3', blob('x'))).toEqual({ kind: 'audio', url: 'blob:test/3' });
    expect(await buildPreview('lama.doc', blob('x'))).toEqual({ kind: 'file', url: 'blob:test/4' });
    expect(await buildPreview('lama.odp', blob('x'))).toEqual({ kind: 'file', url: 'blob:test/5' });
    const page = await buildPreview('h.html', blob('<a onclick="x()" href="javascript:y()">a</a><script>z()</script>'));
    expect(page.kind).toBe('html');
    expect(made[5].type).toBe('text/html;charset=utf-8');
    expect(await made[5].text()).toBe('<a href="void:y()">a</a>');
  });

  it('hands office files over as a copy of their bytes', async () => {
    for (const [name, kind] of [['a.docx', 'doc'], ['a.xlsx', 'xls'], ['a.pptx', 'ppt'], ['a.dotx', 'doc']]) {
      const result = await buildPreview(name, new Blob([new Uint8Array([1, 2, 3])]));
      expect(result.kind).toBe(kind);
      expect([...new Uint8Array(result.buffer)]).toEqual([1, 2, 3]);
    }
    const csv = await buildPreview('a.csv', blob('x,y'));
    expect(csv.kind).toBe('xls');
    expect(XLSX.read(new Uint8Array(csv.buffer), { type: 'array' }).SheetNames).toEqual(['Sheet1']);
  });
});
