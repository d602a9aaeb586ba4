import { describe, expect, it } from 'vitest';
import {
  escapeHtml,
  looksLikeHtml,
  renderInlineMarkdown,
  markdownToHtml,
  isTableSeparator,
  splitTableRow,
  parseMarkdownTable,
  renderChartSvg,
  renderChartFences,
  stripAiChrome,
  wrapHtmlCanvas,
  renderA4Document,
  applyA4Styles,
  LETTERHEAD,
  CHART_PALETTE
} from '../src/lib/documents/index.js';

const parse = (html) => new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html').body;

describe('escaping and the HTML test', () => {
  it.each([
    ['a & b', 'a &amp; b'],
    ['<b>"x"</b>', '&lt;b&gt;&quot;x&quot;&lt;/b&gt;'],
    ["it's", "it's"],
    ['&lt;', '&amp;lt;']
  ])('escapeHtml(%j) = %j', (input, output) => expect(escapeHtml(input)).toBe(output));

  it.each([
    ['', false],
    ['   ', false],
    ['<!doctype html><p>x</p>', true],
    ['<html lang="id">', true],
    ['<htmlx>', false],
    ['Teks <div class="a">x</div>', true],
    ['<H2>Judul</H2>', true],
    ['<br/>', true],
    ['<pre>kode</pre>', false],
    ['<tablex>', false],
    ['a < b and c > d', false],
    [`${'x'.repeat(1200)}<p>late</p>`, false]
  ])('looksLikeHtml(%j) is %s', (input, output) => expect(looksLikeHtml(input)).toBe(output));
});

describe('inline Markdown', () => {
  it.each([
    ['**tebal** dan `kode`', '<strong>tebal</strong> dan <code>kode</code>'],
    ['__tebal__', '<strong>tebal</strong>'],
    ['x*y*', 'x*y*'],
    ['*miring* awal', '<em>miring</em> awal'],
    ['2 * 3 * 4', '2 <em> 3 </em> 4'],
    ['a **b** c **d**', 'a <strong>b</strong> c <strong>d</strong>'],
    ['[klik](javascript:alert(1))', '[klik](javascript:alert(1))'],
    ['[x](javascript:"a")', '[x](javascript:&quot;a&quot;)'],
    ['[atas](#top)', '<a href="#top" target="_blank" rel="noopener">atas</a>'],
    ['[surel](MAILTO:a@b.id)', '<a href="MAILTO:a@b.id" target="_blank" rel="noopener">surel</a>'],
    ['[situs](https://a.id/?a=1&b=2)', '<a href="https://a.id/?a=1&amp;b=2" target="_blank" rel="noopener">situs</a>'],
    ['![logo](/logo-pemda.png "Lambang")', '<img src="/logo-pemda.png" alt="logo" loading="lazy"/>'],
    ['![x](data:image/png;base64,AA)', '<img src="data:image/png;base64,AA" alt="x" loading="lazy"/>'],
    ['![x](gambar.png)', '![x](gambar.png)'],
    ['<script>', '&lt;script&gt;'],
    ['`**a**`', '<code><strong>a</strong></code>']
  ])('renderInlineMarkdown(%j)', (input, output) => expect(renderInlineMarkdown(input)).toBe(output));
});

describe('inline marks never rewrite markup another mark made', () => {
  // Attributes on any element of the rendered HTML that a browser would run.
  const handlers = (html) => [...parse(html).querySelectorAll('*')].flatMap((el) => el.getAttributeNames().filter((name) => /^on/i.test(name)).map((name) => `${el.localName}[${name}]`));

  it.each([
    ['![[x](/nope.png)](#/onerror=document.body.dataset.pwned=1//)', '<img src="/nope.png" alt="[x" loading="lazy"/>](#/onerror=document.body.dataset.pwned=1//)'],
    ['[![x](/nope.png)](#/onerror=alert(1)//)', '<a href="#/onerror=alert(1" target="_blank" rel="noopener"><img src="/nope.png" alt="x" loading="lazy"/></a>//)'],
    ['[![logo](/logo-pemda.png)](https://a.id)', '<a href="https://a.id" target="_blank" rel="noopener"><img src="/logo-pemda.png" alt="logo" loading="lazy"/></a>'],
    ['[unduh](https://a.id/__init__/x_y_)', '<a href="https://a.id/__init__/x_y_" target="_blank" rel="noopener">unduh</a>'],
    ['![a*b](/x*y*.png) *m*', '<img src="/x*y*.png" alt="a*b" loading="lazy"/> <em>m</em>'],
    ['![`a`](/`onerror=alert(1)//`.png)', '<img src="/`onerror=alert(1" alt="`a`" loading="lazy"/>//`.png)'],
    ['**[tebal](#a)** dan [`kode`](/k)', '<strong><a href="#a" target="_blank" rel="noopener">tebal</a></strong> dan <a href="/k" target="_blank" rel="noopener"><code>kode</code></a>']
  ])('renderInlineMarkdown(%j)', (input, output) => {
    expect(renderInlineMarkdown(input)).toBe(output);
    expect(handlers(renderInlineMarkdown(input))).toEqual([]);
  });

  it.each([
    '![[x](/nope.png)](#/onerror=document.body.dataset.pwned=1//)',
    '![[x](/a.png)](/" onload="x)',
    '[[a](/b)](#/onmouseover=alert(1)//)',
    '![x](/a.png)[y](#/onfocus=1//) ![z](/b.png)',
    '| ![[x](/n.png)](#/onerror=1//) | b |\n|---|---|\n| [![y](/m.png)](#/onload=1//) | c |',
    '- ![[x](/n.png)](#/onerror=1//)\n> [**a**](#/onclick=1//)'
  ])('no element of markdownToHtml(%j) carries an event handler', (input) => {
    expect(handlers(markdownToHtml(input))).toEqual([]);
  });
});

describe('tables', () => {
  it.each([
    ['|---|---|', true],
    ['---|---', true],
    [' | :--- | ---: | ', true],
    ['|---|', false],
    ['| a | b |', false],
    ['|:|:|', false],
    ['-----', false]
  ])('isTableSeparator(%j) is %s', (line, output) => expect(isTableSeparator(line)).toBe(output));

  it.each([
    ['| a | b |', ['a', 'b']],
    ['a|b', ['a', 'b']],
    ['||', ['']],
    ['', ['']],
    ['| a || c |', ['a', '', 'c']]
  ])('splitTableRow(%j)', (line, cells) => expect(splitTableRow(line)).toEqual(cells));

  it('pads short rows, cuts long ones and stops at the first line without a pipe', () => {
    const lines = ['| A | B |', '|---|---|', '| 1 |', '| 1 | 2 | 3 |', 'teks', '| x | y |'];
    const table = parseMarkdownTable(lines, 0);
    expect(table.next).toBe(4);
    expect(table.rows).toEqual([['1', ''], ['1', '2']]);
    const cells = [...parse(table.html).querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((td) => td.textContent));
    expect(cells).toEqual([['1', ''], ['1', '2']]);
    expect(parseMarkdownTable(lines, 5)).toBeNull();
    expect(parseMarkdownTable(['a', '|---|---|'], 0)).toBeNull();
    expect(parseMarkdownTable(['| a | b |', 'x'], 0)).toBeNull();
  });
});

describe('block Markdown', () => {
  it.each([
    ['', ''],
    ['# Judul\r\nbaris satu\r\nbaris dua', '<h1>Judul</h1>\n<p>baris satu<br/>baris dua</p>'],
    ['1. satu\n- dua', '<ol><li>satu</li></ol>\n<ul><li>dua</li></ul>'],
    ['- a\n  - b\nteks', '<ul><li>a</li><li>b</li></ul>\n<p>teks</p>'],
    ['> satu\n> dua', '<blockquote>satu</blockquote>\n<blockquote>dua</blockquote>'],
    ['a\n***\nb', '<p>a</p>\n<hr/>\n<p>b</p>'],
    ['```js\nlet a = "<b>";\n```', '<pre><code>let a = &quot;&lt;b&gt;&quot;;</code></pre>'],
    ['```\nterbuka', '<pre><code>terbuka</code></pre>'],
    ['<div><p>HTML</p></div>', '<div><p>HTML</p></div>'],
    ['####### tujuh', '<p>####### tujuh</p>'],
    ['2) dua', '<ol><li>dua</li></ol>']
  ])('markdownToHtml(%j)', (input, output) => expect(markdownToHtml(input)).toBe(output));

  it('converts an HTML fragment line by line when it also holds a Markdown heading', () => {
    expect(markdownToHtml('<div>x</div>\n# Judul')).toBe('<p><div>x</div></p>\n<h1>Judul</h1>'.replace('<div>x</div>', '&lt;div&gt;x&lt;/div&gt;'));
  });

  it('renders a table wrapped for scrolling and a chart fence as SVG', () => {
    const html = markdownToHtml('| Bulan | Nilai |\n|---|---|\n| **Juni** | 5 |\n\n```chart\n{"labels":["a"],"datasets":[{"data":[1]}]}\n```');
    const body = parse(html);
    expect(body.querySelector('.md-table-wrap > table > thead th').textContent).toBe('Bulan');
    expect(body.querySelector('tbody td strong').textContent).toBe('Juni');
    expect(body.querySelector('.pptx-chart svg')).not.toBeNull();
  });
});

const chart = (spec) => renderChartSvg(JSON.stringify(spec));
const svgOf = (html) => parse(html).querySelector('svg');

describe('chart SVG', () => {
  it('shows invalid JSON as escaped text and a chart without data as a notice', () => {
    expect(renderChartSvg('  {<b> ')).toBe('<pre class="chart-fallback" data-testid="pptx-chart-fallback">{&lt;b&gt;</pre>');
    expect(chart({ labels: ['a'] })).toBe('<p class="muted">Grafik tanpa data</p>');
    expect(renderChartSvg('null')).toBe('<p class="muted">Grafik tanpa data</p>');
    expect(chart({ labels: [], datasets: [{ data: [1] }] })).toBe('<p class="muted">Grafik tanpa data</p>');
  });

  it('draws a bar per dataset and label, with the geometry of the 560 × 280 box', () => {
    const html = chart({ title: 'Anggaran', labels: ['A', 'B', 'C', 'D'], datasets: [{ label: 'x', data: [1, 2, 3, 4] }, { data: [4, 3, 2, '?'] }] });
    const svg = svgOf(html);
    expect(svg.getAttribute('viewBox')).toBe('0 0 560 280');
    expect(svg.getAttribute('aria-label')).toBe('Anggaran');
    const rects = [...svg.querySelectorAll('rect')];
    expect(rects).toHaveLength(8);
    // top 36 (title), plot height 196, range 0..4: value 4 sits at the top, the first bar at x 48 + 0.15 × 124.
    expect(rects[3].getAttribute('y')).toBe('36');
    expect(rects[0].getAttribute('x')).toBe('66.6');
    expect(rects[0].getAttribute('width')).toBe('43.4');
    expect(rects[4].getAttribute('x')).toBe('110');
    expect(rects[7].getAttribute('height')).toBe('1');
    expect(rects[4].getAttribute('fill')).toBe(CHART_PALETTE[1]);
    const labels = [...svg.querySelectorAll('text')].map((t) => [t.textContent, t.getAttribute('x'), t.getAttribute('y')]);
    expect(labels).toEqual([['Anggaran', '280', '22'], ['A', '110', '266'], ['B', '234', '266'], ['C', '358', '266'], ['D', '482', '266']]);
    expect([...parse(html).querySelectorAll('.chart-leg')].map((s) => s.textContent)).toEqual(['x', 'Data']);
    const years = chart({ type: 'line', labels: ['a'], datasets: [{ label: 2025, data: [1] }, { label: '', data: [2] }, null] });
    expect([...parse(years).querySelectorAll('.chart-leg')].map((s) => s.textContent)).toEqual(['2025', 'Data', 'Data']);
    expect(svg.querySelectorAll('line')).toHaveLength(2);
  });

  it('runs the range from the lowest value up to 1 when every value is negative', () => {
    const svg = svgOf(chart({ labels: ['a', 'b'], datasets: [{ data: [-3, -1] }] }));
    // top 16, plot height 216, range -3..1 = 4: -3 at the bottom (232), -1 at 232 - 2/4 × 216.
    expect([...svg.querySelectorAll('rect')].map((r) => r.getAttribute('y'))).toEqual(['232', '124']);
    expect(svg.getAttribute('aria-label')).toBe('bar');
  });

  it('draws lines through evenly spaced points, a single point in the middle, areas first', () => {
    const svg = svgOf(chart({ type: 'LINE', labels: ['a', 'b', 'c'], datasets: [{ data: [0, 1, 0.5] }] }));
    expect(svg.querySelector('polyline').getAttribute('points')).toBe('48,232 296,16 544,124');
    expect(svg.getAttribute('aria-label')).toBe('line');
    const one = svgOf(chart({ type: 'line', labels: ['a'], datasets: [{ data: [1] }] }));
    expect(one.querySelector('polyline').getAttribute('points')).toBe('296,16');
    const area = svgOf(chart({ type: 'gunung', labels: ['a', 'b'], datasets: [{ data: [1, 1] }, { data: [0, 1] }] }));
    expect(area.querySelectorAll('polygon')).toHaveLength(2);
    expect(area.querySelector('polygon').getAttribute('points')).toBe('48,232 48,16 544,16 544,232');
    expect(area.querySelector('polygon').getAttribute('opacity')).toBe('.28');
    const order = [...area.children].map((el) => el.tagName.toLowerCase()).filter((tag) => tag === 'polygon' || tag === 'polyline');
    expect(order).toEqual(['polygon', 'polyline', 'polygon', 'polyline']);
  });

  it('draws only the first dataset of a pie, one colour and one legend entry per label', () => {
    const html = chart({ type: 'pie', labels: ['a', 'b', 'c'], datasets: [{ data: [1, 1, 2] }, { data: [9, 9, 9] }] });
    const paths = [...svgOf(html).querySelectorAll('path')];
    expect(paths).toHaveLength(3);
    expect(paths.map((p) => p.getAttribute('fill'))).toEqual(CHART_PALETTE.slice(0, 3));
    // centre (280, 124), radius 100, from twelve o'clock clockwise: a quarter, a quarter, a half.
    expect(paths[0].getAttribute('d')).toBe('M 280 124 L 280 24 A 100 100 0 0 1 380 124 Z');
    expect(paths[2].getAttribute('d')).toBe('M 280 124 L 280 224 A 100 100 0 0 1 280 24 Z');
    expect([...parse(html).querySelectorAll('.chart-leg')].map((s) => s.textContent)).toEqual(['a', 'b', 'c']);
    expect([...parse(html).querySelectorAll('.chart-leg i')].map((i) => i.getAttribute('style'))).toEqual(CHART_PALETTE.slice(0, 3).map((c) => `background:${c}`));
    expect(svgOf(html).getAttribute('aria-label')).toBe('pie');
  });

  it('draws doughnut slices as annular sectors with the large-arc flag past half', () => {
    const paths = [...svgOf(chart({ type: 'doughnut', labels: ['a', 'b'], datasets: [{ data: [3, 1] }] })).querySelectorAll('path')];
    expect(paths[0].getAttribute('d')).toBe('M 280 69 L 280 24 A 100 100 0 1 1 180 124 L 225 124 A 55 55 0 1 0 280 69 Z');
  });

  it.each([
    ['pie', 'circle'],
    ['doughnut', 'path']
  ])('draws a %s with one non-zero slice as a full disc', (type, element) => {
    const svg = svgOf(chart({ type, labels: ['a', 'b', 'c'], datasets: [{ data: [0, 7, -2] }] }));
    const shapes = svg.querySelectorAll('circle, path');
    expect(shapes).toHaveLength(1);
    expect(shapes[0].tagName.toLowerCase()).toBe(element);
    expect(shapes[0].getAttribute('fill')).toBe(CHART_PALETTE[1]);
    if (element === 'path') {
      expect(shapes[0].getAttribute('fill-rule')).toBe('evenodd');
      expect(shapes[0].getAttribute('d')).toBe('M 180 124 A 100 100 0 1 1 380 124 A 100 100 0 1 1 180 124 Z M 225 124 A 55 55 0 1 0 335 124 A 55 55 0 1 0 225 124 Z');
    } else expect(shapes[0].getAttribute('r')).toBe('100');
  });

  it('marks the wrapper with the type and the animation, and escapes labels cut to 12 characters', () => {
    const html = chart({ type: 'Bar', animation: 'GROW', labels: ['<Kecamatan Selatan>'], datasets: [{ label: '<i>', data: [1] }] });
    const wrap = parse(html).firstElementChild;
    expect(wrap.className).toBe('pptx-chart chart-anim-grow');
    expect(wrap.dataset.chartType).toBe('Bar');
    expect(wrap.dataset.testid).toBe('pptx-chart');
    expect(html).toContain('&lt;Kecamatan ');
    expect(html).not.toContain('Selatan');
    expect(wrap.querySelector('.chart-leg').textContent).toBe('<i>');
  });

  it('replaces chart fences only', () => {
    expect(renderChartFences(null)).toBe('');
    expect(renderChartFences('tanpa grafik')).toBe('tanpa grafik');
    const out = renderChartFences('<p>a</p>\n```js\nx\n```\n```Chart bar\n{"labels":["a"],"datasets":[{"data":[1]}]}\n```\nakhir');
    expect(out.startsWith('<p>a</p>\n```js\nx\n```\n<div class="pptx-chart"')).toBe(true);
    expect(out.endsWith('</div>\nakhir')).toBe(true);
  });
});

describe('AI chrome', () => {
  it.each([
    ['<span class="ai-badge">AI</span><p>Isi surat</p>', '<p>Isi surat</p>'],
    ['<div class="x doc-kicker">Dokumen</div>Isi', 'Isi'],
    ['<p> Generated by AI </p>Isi', 'Isi'],
    ['<small>Dokumen  A4</small>Isi', 'Isi'],
    ['<label>AI-generated</label>Isi', 'Isi'],
    ['<b data-ai-chrome="1">x</b>Isi', 'Isi'],
    ['Isi Made with AI', 'Isi '],
    ['Laporan Draft AI ini', 'Laporan  ini'],
    ['AIgenerated', ''],
    ['Pemerintah Kabupaten', 'Pemerintah Kabupaten'],
    ['<div style="box-shadow: 0 1px 2px #000;color:red">x</div>', '<div style="box-shadow:none!important;color:red">x</div>'],
    ["<p style='text-shadow:1px 1px red'>x</p>", "<p style='text-shadow:none!important;'>x</p>"],
    ['<i style="filter: drop-shadow(0 0 2px red)">x</i>', '<i style="filter:none!important;">x</i>'],
    ['<i style="filter: blur(2px)">x</i>', '<i style="filter: blur(2px)">x</i>'],
    ['<style>.a{box-shadow:0 0 4px red}.b{text-shadow:1px 1px red;color:red}</style>', '<style>.a{box-shadow:none!important;}.b{text-shadow:none!important;color:red}</style>']
  ])('stripAiChrome(%j)', (input, output) => expect(stripAiChrome(input)).toBe(output));

  it('puts the chrome-hiding block in once: replaced, before </head>, after <html>, or in front', () => {
    const block = /<style data-ld-html-antislop="1">\nhtml,body\{box-shadow:none!important;text-shadow:none!important;?\}\n\.doc-kicker,.*\{display:none!important\}\n<\/style>/;
    const head = wrapHtmlCanvas('<html><head><title>t</title></head><body><span class="eyebrow">x</span>Isi</body></html>');
    expect(head).toMatch(new RegExp(`<title>t</title>${block.source}</head><body>Isi</body>`));
    expect(wrapHtmlCanvas(head)).toBe(head);
    expect(wrapHtmlCanvas('<html lang="id"><p>x</p></html>')).toMatch(new RegExp(`^<html lang="id">${block.source}<p>x</p>`));
    expect(wrapHtmlCanvas('<p>x</p>')).toMatch(new RegExp(`^${block.source}<p>x</p>$`));
  });
});

const page = (html) => new DOMParser().parseFromString(html, 'text/html');

describe('A4 letters', () => {
  it('builds a page with the letterhead, a heading from the title and the Markdown body', () => {
    const html = renderA4Document('Surat Edaran <1>', 'Isi **penting**');
    expect(html.split('\n').slice(0, 6)).toEqual(['<!DOCTYPE html>', '<html lang="id">', '<head>', '<meta charset="utf-8">', '<meta name="viewport" content="width=device-width, initial-scale=1">', '<title>Surat Edaran &lt;1&gt;</title>']);
    const doc = page(html);
    const sheet = doc.querySelector('article.doc-a4[data-a4-sheet="1"][data-testid="doc-a4-sheet"]');
    expect(sheet.firstElementChild.outerHTML).toBe(parse(LETTERHEAD).firstElementChild.outerHTML);
    expect(sheet.querySelector('.kop-surat img').getAttribute('src')).toBe('/logo-pemda.png');
    expect(sheet.querySelector('h1').textContent).toBe('Surat Edaran <1>');
    expect(sheet.querySelector('p strong').textContent).toBe('penting');
    expect(doc.querySelector('style').textContent).toContain('--rail:#0b3d6e');
  });

  it.each([
    ['', 'teks', 'Canvas', ['Dokumen']],
    ['Judul', '# Sudah ada\nteks', 'Judul', ['Sudah ada']],
    ['Judul', '<h1 class="x">HTML</h1>', 'Judul', ['HTML']],
    ['Judul', '<h1x>', 'Judul', ['Judul']]
  ])('title %j, content %j: page title %j, headings %j', (title, content, pageTitle, headings) => {
    const doc = page(renderA4Document(title, content));
    expect(doc.title).toBe(pageTitle);
    expect([...doc.querySelectorAll('h1')].map((h) => h.textContent)).toEqual(headings);
  });

  it('adds no second letterhead to content that shows the logo', () => {
    const doc = page(renderA4Document('x', '<p><img src="/LOGO-PEMDA.png"></p>'));
    expect(doc.querySelector('.kop-surat')).toBeNull();
  });

  it('keeps a full document\'s article as the sheet and puts the letterhead inside it', () => {
    const html = renderA4Document('Judul', '<!DOCTYPE html><html><head><title>Asli</title></head><body><article class="surat"><p>Isi</p></article></body></html>');
    const doc = page(html);
    expect(doc.title).toBe('Asli');
    expect(doc.querySelector('style[data-ld-doc-pad="1"]').textContent).toContain('max-width:794px');
    expect(doc.querySelector('.doc-a4')).toBeNull();
    expect(doc.querySelector('article.surat').firstElementChild.className).toBe('kop-surat');
    expect(doc.querySelectorAll('h1')).toHaveLength(0);
  });

  it('wraps the body of a full document without a sheet and cleans badges and shadows', () => {
    const html = renderA4Document('x', '<html><head></head><body><span class="doc-badge">Generated by AI</span><p style="box-shadow:0 1px red">Isi</p>\n```chart\n{"labels":["a"],"datasets":[{"data":[1]}]}\n```\n</body></html>');
    const doc = page(html);
    const sheet = doc.querySelector('body > div.doc-a4[data-a4-sheet="1"]');
    expect(sheet.firstElementChild.className).toBe('kop-surat');
    expect(sheet.querySelector('.pptx-chart svg')).not.toBeNull();
    expect(html).not.toMatch(/Generated by AI/);
    expect(doc.querySelector('.doc-badge')).toBeNull();
    expect(sheet.querySelector('p').getAttribute('style')).toBe('box-shadow:none!important;');
    // the sheet keeps its own paper shadow
    expect(doc.querySelector('style[data-ld-doc-pad]').textContent).toContain('box-shadow:0 0 0 1px #8a8a8a');
  });

  it('places the sheet style where there is no head and closes the wrapper without </body>', () => {
    expect(applyA4Styles('<html><body><p>x</p>')).toMatch(/^<html><style data-ld-doc-pad="1">[\s\S]*<\/style><body><div class="doc-a4" data-a4-sheet="1"><p>x<\/p><\/div>$/);
    const again = applyA4Styles(applyA4Styles('<html><head></head><body>x</body></html>'));
    expect(again.match(/data-ld-doc-pad/g)).toHaveLength(1);
    expect(again.match(/class="doc-a4"/g)).toHaveLength(1);
  });

  it('shows a chart fence inside HTML content as an inline chart', () => {
    const doc = page(renderA4Document('x', '<p>Data</p>\n```chart\n{"labels":["a"],"datasets":[{"data":[1]}]}\n```'));
    expect(doc.querySelector('.doc-a4 .pptx-chart svg')).not.toBeNull();
  });
});
