// Saving a canvas (title, text, kind) as a file in one of six formats. Everything runs in the
// page; uploading the result to Drive is the caller's business.
import { renderA4Document, LOGO_PATH, SIGNATURE_PATH } from './a4.js';
import { renderDeckPlayer } from './deckPlayer.js';
import { bytesToBase64, fetchBytes } from './env.js';

export const EXPORT_MIME = Object.freeze({
  md: 'text/markdown',
  html: 'text/html',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  pdf: 'application/pdf'
});

/**
 * @typedef {{ blob: Blob, filename: string, mime: string }} ExportResult
 */

/** A file name from a title: letters (Latin with accents), digits, "_", "-", words joined by "-". */
export function exportFileName(title, extension) {
  const base = String(title || 'canvas')
    .replace(/[^A-Za-z0-9_\u00C0-\u024F\- ]/g, '')
    .trim()
    .replace(/\s+/g, '-')
    .slice(0, 80);
  return `${base || 'canvas'}.${extension}`;
}

/**
 * A saved page must show its images where the desktop's local paths do not exist (a recipient's
 * browser): the logo and the signature go in as data URLs; one that cannot be fetched is left out.
 */
export async function inlineLocalImages(html) {
  let out = html;
  for (const path of [LOGO_PATH, SIGNATURE_PATH]) {
    const escaped = path.replace(/[.]/g, '\\.');
    const src = new RegExp(`(\\bsrc\\s*=\\s*)(["'])${escaped}\\2`, 'gi');
    if (!src.test(out)) continue;
    const bytes = await fetchBytes(path);
    out = bytes
      ? out.replace(src, (_, attr, quote) => `${attr}${quote}data:image/png;base64,${bytesToBase64(bytes)}${quote}`)
      : out.replace(new RegExp(`<img\\b[^>]*\\bsrc\\s*=\\s*(["'])${escaped}\\1[^>]*>`, 'gi'), '');
  }
  return out;
}

/**
 * (format, title, text, { kind }) → the file's contents, name and MIME type. Rejects with the
 * builder's error when a builder fails (a library that cannot load, a refused sheet).
 * @returns {Promise<ExportResult>}
 */
export async function exportCanvas(format, title, text, options = {}) {
  const kind = String(options?.kind ?? '').toLowerCase();
  const name = String(title ?? '');
  const body = String(text ?? '');
  const deck = kind === 'pptx' || kind === 'ppt';
  switch (format) {
    case 'md':
      return result(new Blob([`# ${name}\n\n${body}\n`], { type: 'text/markdown;charset=utf-8' }), name, 'md');
    case 'html': {
      const page = deck ? renderDeckPlayer(name, body) : renderA4Document(name, body);
      return result(new Blob([await inlineLocalImages(page)], { type: 'text/html;charset=utf-8' }), name, 'html');
    }
    case 'docx': {
      const { buildDocx } = await import('./docx.js');
      return result(await buildDocx(name, body), name, 'docx');
    }
    case 'xlsx': {
      const { buildXlsx } = await import('./xlsx.js');
      return result(await buildXlsx(name, body), name, 'xlsx');
    }
    case 'pptx': {
      const { buildPptx } = await import('./pptx.js');
      return result(await buildPptx(name, body), name, 'pptx');
    }
    default: {
      const { buildPdf } = await import('./pdf.js');
      return result(await buildPdf(name, body, { deck }), name, 'pdf');
    }
  }
}

function result(blob, title, extension) {
  return { blob, filename: exportFileName(title, extension), mime: EXPORT_MIME[extension] };
}

/** Hands contents to the browser as a download. */
export function downloadBlob(contents, filename) {
  const url = URL.createObjectURL(contents);
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = filename;
  document.body.appendChild(anchor);
  try {
    anchor.click();
  } finally {
    anchor.remove();
    URL.revokeObjectURL(url);
  }
}
