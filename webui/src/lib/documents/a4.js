// Official A4 sheets: any document the assistant writes is shown and exported as a white page of
// 794 × 1123 CSS pixels on a grey desk, under the regency letterhead.
import { escapeHtml, htmlPage, isFullHtmlDocument, looksLikeHtml, placeStyleBlock } from './html.js';
import { markdownToHtml } from './markdown.js';
import { renderChartFences } from './chartSvg.js';
import { stripAiChrome } from './aiChrome.js';

export const A4_WIDTH_PX = 794;
export const A4_HEIGHT_PX = 1123;
export const A4_PADDING_PX = 48;
export const LOGO_PATH = '/logo-pemda.png';
export const SIGNATURE_PATH = '/ttd-elektronik.png';

// The letterhead carries its own layout, so that it looks the same in any document it goes
// into (a full page brings its own style sheet, not ours) and the document's rules for header,
// img or strong do not reshape it. The space between its two lines keeps them apart as text
// (copied text, programs that ignore the layout).
export const LETTERHEAD =
  '<header class="kop-surat" data-pemda-kop="1" style="display:grid;grid-template-columns:72px 1fr;gap:12px;align-items:center;' +
  'border:0;border-bottom:3px solid #0b3d6e;border-radius:0;padding:0 0 12px;margin:0 0 18px;background:none;color:#1a1a1a;' +
  "font-family:Calibri,'Segoe UI',Candara,system-ui,sans-serif;line-height:1.35;text-align:left;position:static\">" +
  '<img src="/logo-pemda.png" alt="Logo Pemda Kabupaten Wirosa" width="72" height="72" style="display:block;width:72px;height:72px;max-width:none;margin:0;padding:0;border:0;border-radius:0;object-fit:contain"/>' +
  '<div class="kop-meta" style="text-align:center;margin:0;padding:0">' +
  '<strong style="display:block;font-size:1.05rem;font-weight:700;letter-spacing:.02em;color:#1a1a1a">PEMERINTAH KABUPATEN WIROSA</strong> ' +
  '<span style="display:block;font-size:.82rem;color:#445566">Sistem Lantara Data</span></div>' +
  '</header>';

const SHEETS = '.doc-a4,.doc-shell,.page,.paper,.sheet,.surat,.dokumen,article,main';
// Defaults inside a sheet weigh nothing (:where), so a document's own rules (a white heading on
// its dark banner) always win over them.
const inSheet = (selector) =>
  `:where(${SHEETS.split(',')
    .map((sheet) => selector.split(',').map((part) => `${sheet} ${part}`).join(','))
    .join(',')})`;

export const A4_SHEET_CSS = [
  'html,body{margin:0!important;padding:18px 12px 28px!important;box-sizing:border-box;background:#b8b8b8!important;color:#1a1a1a;' +
    "font-family:Calibri,'Segoe UI',Candara,system-ui,sans-serif;line-height:1.55;font-size:11pt;text-shadow:none!important;overflow-x:hidden;width:100%}",
  `${SHEETS}{width:100%!important;max-width:794px!important;min-height:1123px!important;margin:0 auto 18px!important;padding:48px!important;` +
    'box-sizing:border-box!important;background:#fff!important;color:#1a1a1a!important;border:0!important;border-radius:0!important;' +
    'box-shadow:0 0 0 1px #8a8a8a,0 4px 18px rgba(0,0,0,.28)!important;filter:none!important;outline:none!important}',
  `${inSheet('h1')}{font-family:Calibri,'Segoe UI',sans-serif;font-size:16pt;color:#1a1a1a;margin:0 0 12pt}`,
  `${inSheet('h2')}{font-size:13pt;margin:16pt 0 8pt;color:#1a1a1a;border:0;padding:0}`,
  `${inSheet('p')}{margin:0 0 8pt}`,
  `${inSheet('table')}{border-collapse:collapse;width:100%;margin:10pt 0}`,
  `${inSheet('th,td')}{border:1px solid #bfbfbf;padding:4pt 6pt;vertical-align:top}`,
  ':where(img,table,pre,svg,video){max-width:100%;height:auto}',
  ".doc-kicker,.doc-badge,.ai-badge,.eyebrow,.kicker,.meta-pill,[data-ai-chrome],span[class*='kicker'],span[class*='badge'],div[class*='kicker'],div[class*='eyebrow']{display:none!important}",
  '.pptx-chart,.band,.kpi,.hero-band,.md-table-wrap,table,figure,img,[data-keep-together]{break-inside:avoid;page-break-inside:avoid}',
  'h1,h2,h3{break-after:avoid;page-break-after:avoid}',
  '@media print{html,body{background:#fff!important;padding:0!important;box-shadow:none!important}' +
    '.doc-a4,.doc-shell,.page,.paper,.sheet,article,main{width:auto!important;max-width:none!important;min-height:0!important;margin:0!important;box-shadow:none!important;padding:14mm 12mm!important}}',
  '@page{size:A4;margin:14mm 12mm}',
  // A sheet shown in a narrow column (the canvas beside a phone-wide chat) gives its margins to
  // the text, and long words wrap instead of running out of the sheet; the PDF renders wider.
  `@media screen and (max-width:520px){html,body{padding:8px 6px 12px!important}` +
    `${SHEETS}{padding:18px 14px!important;min-height:0!important;overflow-wrap:break-word}` +
    `.kop-surat{grid-template-columns:1fr!important;justify-items:center}${inSheet('h1')}{font-size:12.5pt}}`
].join('\n');

export const A4_DOCUMENT_CSS = [
  ':root{--ink:#12263a;--muted:#5a6b7d;--rail:#0b3d6e;--gold:#c9a227;--card:#fff}',
  '*,*::before,*::after{box-sizing:border-box}',
  A4_SHEET_CSS,
  `${inSheet('h3')}{font-size:1.02rem;margin:18px 0 8px;color:#1a4a75}`,
  `${inSheet('ul,ol')}{margin:0 0 14px;padding-left:1.25rem}`,
  `${inSheet('li')}{margin:4px 0}`,
  `${inSheet('blockquote')}{margin:12px 0;padding:10px 14px;border-left:3px solid var(--rail);background:#f4f7fb;color:#243447}`,
  `${inSheet('code')}{font-family:'Noto Sans Mono',ui-monospace,monospace;background:#f1f5f9;padding:.1em .35em;border-radius:4px;font-size:.92em}`,
  `${inSheet('img')}{display:block;margin:12px 0}`,
  `${inSheet('figure')}{margin:16px 0}`,
  `${inSheet('figcaption')}{font-size:.85rem;color:var(--muted);margin-top:6px}`,
  `${inSheet('.md-table-wrap')}{overflow-x:auto}`,
  `${inSheet('table')}{overflow-x:auto;font-size:.92rem}`,
  `${inSheet('th,td')}{text-align:left}`,
  `${inSheet('th')}{background:var(--rail);color:#fff;font-weight:600}`,
  `${inSheet('tbody tr:nth-child(even) td')}{background:#f7fafc}`,
  // The number, nature and subject lines above a letter's address: no grid, no zebra.
  'table.surat-meta{width:auto;margin:0 0 12pt;font-size:inherit}',
  'table.surat-meta td{border:0;padding:1pt 10pt 1pt 0;background:none!important}',
  '.ttd-block{margin-top:36px;display:grid;grid-template-columns:1fr 220px;gap:24px}',
  '.ttd-block .kanan{text-align:center}',
  '.pptx-chart{margin:16px 0 20px;padding:12px 14px;border:1px solid #c9d4e2;border-radius:8px;background:#fff}',
  '.chart-legend{display:flex;flex-wrap:wrap;gap:10px 14px;margin-top:8px;font-size:.85rem;color:var(--muted)}',
  '.chart-leg{display:inline-flex;align-items:center;gap:6px}',
  '.chart-leg i{width:10px;height:10px;border-radius:2px;display:inline-block}'
].join('\n');

/** A full HTML document laid out as A4 sheets. */
export function applyA4Styles(html) {
  let out = placeStyleBlock(stripAiChrome(html), 'data-ld-doc-pad', SHEET_MARK);
  const body = /<body\b[^>]*>/i.exec(out);
  // An article is a sheet of its own: wrapping it would put a page inside a page.
  if (!/doc-a4|doc-shell|data-a4-sheet|<article\b/i.test(out) && body) {
    const open = body.index + body[0].length;
    const close = out.search(/<\/body>/i);
    const end = close >= open ? close : out.length;
    out = `${out.slice(0, open)}<div class="doc-a4" data-a4-sheet="1">${out.slice(open, end)}</div>${out.slice(end)}`;
  }
  // The second cleaning must not take the sheet's own shadow away: the block goes in afterwards.
  return stripAiChrome(out).replace(SHEET_MARK, () => A4_SHEET_CSS);
}

const SHEET_MARK = '/*ld-a4-sheet-css*/';

function insertLetterhead(html) {
  const article = /<article\b[^>]*>/i.exec(html);
  const sheet = /<div\b[^>]*\bclass="doc-a4"[^>]*>/i.exec(html);
  const first = [article, sheet].filter(Boolean).sort((a, b) => a.index - b.index)[0];
  if (!first) return html;
  const at = first.index + first[0].length;
  return html.slice(0, at) + LETTERHEAD + html.slice(at);
}

/** (title, content) → a complete page; content may be Markdown, an HTML fragment or a full document. */
export function renderA4Document(title, content) {
  const text = String(content ?? '');
  if (isFullHtmlDocument(text)) {
    const styled = applyA4Styles(renderChartFences(text));
    return /logo-pemda\.png/i.test(styled) ? styled : insertLetterhead(styled);
  }
  const body = looksLikeHtml(text) ? renderChartFences(text) : markdownToHtml(text);
  const heading = /<h1[\s>]/i.test(body) ? '' : `<h1>${escapeHtml(title || 'Dokumen')}</h1>`;
  const letterhead = /logo-pemda\.png/i.test(body) ? '' : LETTERHEAD;
  return htmlPage(escapeHtml(title || 'Canvas'), A4_DOCUMENT_CSS, [
    '<article class="doc-a4" data-a4-sheet="1" data-testid="doc-a4-sheet">',
    letterhead,
    heading,
    body,
    '</article>'
  ]);
}
