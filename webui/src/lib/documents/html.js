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
