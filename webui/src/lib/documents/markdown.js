// The document engine's Markdown: inline marks, pipe tables and blocks. Its own rules, apart from
// the drive preview's mini renderer, because letters, decks and exports depend on these outputs.
import { escapeHtml, looksLikeHtml } from './html.js';
import { renderChartSvg } from './chartSvg.js';

// Sticky: tried at one position of the escaped line. A link's text may itself be an image mark
// (a linked picture).
const IMAGE = /!\[([^\]]*)\]\(([^\s)]+)(?:\s+&quot;.*?&quot;)?\)/y;
const LINK = /\[(!\[[^\]]*\]\([^\s)]+(?:\s+&quot;.*?&quot;)?\)|[^\]]+)\]\(([^\s)]+)\)/y;
const SAFE_IMAGE = /^(https?:|data:|\/)/i;
const SAFE_LINK = /^(https?:|mailto:|\/|#)/i;
const unquote = (text) => text.replace(/&quot;/g, '').replace(/"/g, '');
// Markup made by the image and link rules is parked behind these marks while the later rules
// run, so that no rule ever rewrites a tag (or an attribute) another rule made.
const MARK = '\u0000';
const PARKED = /\u0000(\d+)\u0000/g;

/** The image mark at `at` as an img element, or null when there is none or its address is refused. */
function imageAt(html, at) {
  IMAGE.lastIndex = at;
  const match = IMAGE.exec(html);
  if (!match) return null;
  const address = unquote(match[2]);
  if (!SAFE_IMAGE.test(address)) return null;
  return { end: IMAGE.lastIndex, tag: `<img src="${address}" alt="${unquote(match[1])}" loading="lazy"/>` };
}

/**
 * Images and links in one pass from left to right over the escaped line; the text of a link
 * stays in the line for the marks that follow, its tags are parked.
 * @param {string} html
 * @param {string[]} parked
 */
function imagesAndLinks(html, parked) {
  const park = (tag) => `${MARK}${parked.push(tag) - 1}${MARK}`;
  let out = '';
  let at = 0;
  while (at < html.length) {
    const char = html[at];
    if (char === '!') {
      const image = imageAt(html, at);
      if (image) {
        out += park(image.tag);
        at = image.end;
        continue;
      }
    } else if (char === '[') {
      LINK.lastIndex = at;
      const match = LINK.exec(html);
      const address = match ? unquote(match[2]) : '';
      if (match && SAFE_LINK.test(address)) {
        const end = LINK.lastIndex;
        const image = match[1].startsWith('!') ? imageAt(match[1], 0) : null;
        const text = image && image.end === match[1].length ? park(image.tag) : match[1];
        out += park(`<a href="${address}" target="_blank" rel="noopener">`) + text + park('</a>');
        at = end;
        continue;
      }
    }
    out += char;
    at += 1;
  }
  return out;
}

/** One line of Markdown to HTML. Addresses of other schemes (javascript: ...) stay literal text. */
export function renderInlineMarkdown(line) {
  /** @type {string[]} */
  const parked = [];
  let html = imagesAndLinks(escapeHtml(String(line ?? '').replaceAll(MARK, '')), parked);
  html = html.replace(/`([^`]+)`/g, '<code>$1</code>');
  html = html.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>').replace(/__(.+?)__/g, '<strong>$1</strong>');
  html = html.replace(/(^|[^*\w])\*([^*\n]+)\*(?!\*)/g, '$1<em>$2</em>');
  return html.replace(PARKED, (_, n) => parked[Number(n)]);
}

export function isTableSeparator(line) {
  const text = String(line ?? '');
  return /^\s*\|?[\s:|-]+\|[\s:|-]+\|?\s*$/.test(text) && text.includes('-');
}

export function splitTableRow(line) {
  let text = String(line ?? '').trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|')) text = text.slice(0, -1);
  return text.split('|').map((cell) => cell.trim());
}

/**
 * A pipe table starting at line i: its header cells, body rows cut or padded to the header's
 * width, the table HTML and the index of the first line after it; null when there is none.
 * @param {string[]} lines
 * @param {number} i
 * @returns {{ html: string, next: number, header: string[], rows: string[][] } | null}
 */
export function parseMarkdownTable(lines, i) {
  if (i >= lines.length - 1 || !lines[i].includes('|') || !isTableSeparator(lines[i + 1])) return null;
  const header = splitTableRow(lines[i]);
  const rows = [];
  let next = i + 2;
  while (next < lines.length && lines[next].includes('|') && !isTableSeparator(lines[next])) {
    const cells = splitTableRow(lines[next]);
    rows.push(header.map((_, c) => cells[c] ?? ''));
    next += 1;
  }
  const head = header.map((cell) => `<th>${renderInlineMarkdown(cell)}</th>`).join('');
  const body = rows.map((row) => `<tr>${row.map((cell) => `<td>${renderInlineMarkdown(cell)}</td>`).join('')}</tr>`).join('');
  return { html: `<table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`, next, header, rows };
}

/** HTML without Markdown structure (headings, pipe tables, chart fences): taken as it stands. */
export function isPlainHtml(text) {
  const source = String(text ?? '');
  return looksLikeHtml(source) && !/^#{1,6}\s/m.test(source) && !/^\|.*\|/m.test(source) && !/```chart/i.test(source);
}

/** Markdown (or HTML that also holds Markdown structure) to an HTML fragment. */
export function markdownToHtml(text) {
  const source = String(text ?? '').replace(/\r\n/g, '\n').trim();
  if (source === '') return '';
  if (isPlainHtml(source)) return source;
  const lines = source.split('\n');
  const out = [];
  let paragraph = [];
  /** @type {{kind: string, items: string[]} | null} */
  let list = null;
  const flushParagraph = () => {
    if (paragraph.length) out.push(`<p>${paragraph.map(renderInlineMarkdown).join('<br/>')}</p>`);
    paragraph = [];
  };
  const flushList = () => {
    if (list) out.push(`<${list.kind}>${list.items.map((item) => `<li>${item}</li>`).join('')}</${list.kind}>`);
    list = null;
  };
  const addItem = (kind, text) => {
    flushParagraph();
    if (list && list.kind !== kind) flushList();
    if (!list) list = { kind, items: [] };
    list.items.push(renderInlineMarkdown(text));
  };
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i].trim();
    let match;
    if (line === '') {
      flushParagraph();
      flushList();
    } else if (line.startsWith('```')) {
      flushParagraph();
      flushList();
      const info = line.slice(3).trim().toLowerCase();
      const body = [];
      i += 1;
      while (i < lines.length && !lines[i].trim().startsWith('```')) body.push(lines[i++]);
      out.push(info.startsWith('chart') ? renderChartSvg(body.join('\n')) : `<pre><code>${escapeHtml(body.join('\n'))}</code></pre>`);
    } else if ((match = parseMarkdownTable(lines, i))) {
      flushParagraph();
      flushList();
      out.push(`<div class="md-table-wrap">${match.html}</div>`);
      i = match.next - 1;
    } else if ((match = /^(#{1,6})\s+(.*)$/.exec(line))) {
      flushParagraph();
      flushList();
      out.push(`<h${match[1].length}>${renderInlineMarkdown(match[2])}</h${match[1].length}>`);
    } else if (/^(-{3,}|\*{3,}|_{3,})$/.test(line)) {
      flushParagraph();
      flushList();
      out.push('<hr/>');
    } else if ((match = /^[-*+]\s+(.*)$/.exec(line))) {
      addItem('ul', match[1]);
    } else if ((match = /^\d+[.)]\s+(.*)$/.exec(line))) {
      addItem('ol', match[1]);
    } else if ((match = /^>\s?(.*)$/.exec(line))) {
      flushParagraph();
      flushList();
      out.push(`<blockquote>${renderInlineMarkdown(match[1])}</blockquote>`);
    } else {
      flushList();
      paragraph.push(line);
    }
  }
  flushParagraph();
  flushList();
  return out.join('\n');
}
