// Every document the AI page shows in a frame carries this policy: generated pages may run
// their own inline script (the deck player needs it) but may neither call out nor post forms.

/** @param {string} origin  the page's own origin, for the letterhead and other local images */
export function previewPolicy(origin = '') {
  const self = origin ? ` ${origin}` : '';
  return [
    "default-src 'none'",
    "script-src 'unsafe-inline'",
    "style-src 'unsafe-inline'",
    `img-src data: blob:${self}`,
    `font-src data:${self}`,
    'media-src data: blob:',
    "connect-src 'none'",
    "form-action 'none'",
    "frame-src 'none'",
    "base-uri 'none'"
  ].join('; ');
}

const attr = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;');

/**
 * The document with the policy as its very first element (after a leading doctype), so that no
 * script of the content runs before it.
 */
export function withPreviewPolicy(html, origin = typeof location === 'undefined' ? '' : location.origin) {
  const meta = `<meta http-equiv="Content-Security-Policy" content="${attr(previewPolicy(origin))}">`;
  const text = String(html ?? '');
  const doctype = /^\s*<!doctype[^>]*>/i.exec(text);
  if (doctype) return `${doctype[0]}\n${meta}${text.slice(doctype[0].length)}`;
  return `${meta}\n${text}`;
}
