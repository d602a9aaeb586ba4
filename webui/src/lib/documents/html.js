// Escaping and the "is this already HTML?" test shared by every document renderer.

/** Ampersand first, so the other replacements are not escaped twice. The single quote stays. */
export function escapeHtml(text) {
  return String(text ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

const HTML_TAG = /<(table|thead|tbody|tr|td|th|div|section|article|header|footer|h[1-6]|p|ul|ol|li|img|figure|style|span|strong|em|br)\b/i;

/** True for a full page, or for text whose start holds one of the block or inline tags the assistant writes. */
export function looksLikeHtml(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return false;
  if (/<!DOCTYPE/i.test(trimmed) || /<html[\s>]/i.test(trimmed)) return true;
  return HTML_TAG.test(trimmed.slice(0, 1200));
}

/** A complete document rather than a fragment: a doctype or an html tag anywhere. */
export function isFullHtmlDocument(text) {
  return /<!DOCTYPE/i.test(String(text ?? '')) || /<html\b/i.test(String(text ?? ''));
}

/**
 * Puts a style element marked with `attr="1"` into a document: replaces an earlier one with that
 * mark, else goes before </head>, else after the opening html tag, else in front of the text.
 */
export function placeStyleBlock(html, attr, css) {
  const block = `<style ${attr}="1">\n${css}\n</style>`;
  const existing = new RegExp(`<style\\b[^>]*\\b${attr}="1"[^>]*>[\\s\\S]*?</style>`, 'i');
  if (existing.test(html)) return html.replace(existing, () => block);
  const head = html.search(/<\/head>/i);
  if (head >= 0) return html.slice(0, head) + block + html.slice(head);
  const open = /<html\b[^>]*>/i.exec(html);
  if (open) return html.slice(0, open.index + open[0].length) + block + html.slice(open.index + open[0].length);
  return block + html;
}

// The named references generated documents use; anything else is left as written.
const NAMED = {
  amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', ensp: '\u2002', emsp: '\u2003', thinsp: '\u2009',
  ndash: '\u2013', mdash: '\u2014', hellip: '\u2026', lsquo: '\u2018', rsquo: '\u2019', sbquo: '\u201a', ldquo: '\u201c',
  rdquo: '\u201d', bdquo: '\u201e', laquo: '\u00ab', raquo: '\u00bb', bull: '\u2022', middot: '\u00b7', copy: '\u00a9',
  reg: '\u00ae', trade: '\u2122', deg: '\u00b0', plusmn: '\u00b1', times: '\u00d7', divide: '\u00f7', frac12: '\u00bd',
  frac14: '\u00bc', frac34: '\u00be', sup2: '\u00b2', sup3: '\u00b3', euro: '\u20ac', pound: '\u00a3', yen: '\u00a5',
  cent: '\u00a2', sect: '\u00a7', para: '\u00b6', shy: '\u00ad', larr: '\u2190', rarr: '\u2192', uarr: '\u2191',
  darr: '\u2193', le: '\u2264', ge: '\u2265', ne: '\u2260', check: '\u2713', colon: ':', tab: '\t', newline: '\n',
  lpar: '(', rpar: ')', sol: '/', num: '#', excl: '!', period: '.', comma: ','
};

/** Character references (named ones of the table above, decimal and hex) to their characters. */
export function decodeEntities(text) {
  return String(text ?? '').replace(/&(?:#(\d{1,7})|#[xX]([0-9a-fA-F]{1,6})|([A-Za-z][A-Za-z0-9]{1,31}));?/g, (whole, dec, hex, name) => {
    if (name !== undefined) return Object.hasOwn(NAMED, name) && (whole.endsWith(';') || /^(amp|lt|gt|quot|nbsp)$/.test(name)) ? NAMED[name] : whole;
    const code = dec !== undefined ? Number(dec) : parseInt(hex, 16);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : '\ufffd';
  });
}

/** A complete Indonesian page: (title already escaped, style sheet, body lines) → HTML text. */
export function htmlPage(escapedTitle, css, bodyLines) {
  return [
    '<!DOCTYPE html>',
    '<html lang="id">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapedTitle}</title>`,
    `<style>\n${css}\n</style>`,
    '</head>',
    '<body>',
    ...bodyLines,
    '</body>',
    '</html>'
  ].join('\n');
}
