// Turns a file's name and bytes into what the preview area shows. Pure of any page state, so the
// drive and the assistant's attachments share it.
import { fileExtension, fileKindOf } from '../drive/fileKind.js';
import { csvToXlsx } from './csv.js';
import { escapeHtml, sanitizePreviewHtml } from './html.js';
import { renderMiniMarkdown } from './miniMarkdown.js';
import { rtfToText } from './rtf.js';
import { strictUtf8Text } from './textSniff.js';

/**
 * @typedef {'img'|'pdf'|'vid'|'audio'|'html'|'md'|'text'|'code'|'xls'|'doc'|'ppt'|'file'} PreviewKind
 * @typedef {{kind: PreviewKind, url?: string, text?: string, html?: string, buffer?: ArrayBuffer}} PreviewResult
 */

/** @param {Blob} blob */
async function bufferOf(blob) {
  return (await blob.arrayBuffer()).slice(0);
}

/** The web view's PDF viewer shows nothing for bytes typed as anything else. */
function asPdf(blob) {
  return blob.type === 'application/pdf' ? blob : new Blob([blob], { type: 'application/pdf' });
}

/** @param {string} fileName @param {Blob} blob @returns {Promise<PreviewResult>} */
export async function buildPreview(fileName, blob) {
  const kind = fileKindOf(fileName);
  const ext = fileExtension(fileName);
  switch (kind) {
    case 'img':
      // An SVG can carry script; as text it shows what it is without running anything.
      if (ext === 'svg') return { kind: 'text', text: await blob.text() };
      return { kind: 'img', url: URL.createObjectURL(blob) };
    case 'pdf':
      return { kind: 'pdf', url: URL.createObjectURL(asPdf(blob)) };
    case 'vid':
    case 'audio':
      return { kind, url: URL.createObjectURL(blob) };
    case 'html': {
      const clean = sanitizePreviewHtml(await blob.text());
      return { kind: 'html', url: URL.createObjectURL(new Blob([clean], { type: 'text/html;charset=utf-8' })) };
    }
    case 'md': {
      const text = await blob.text();
      return { kind: 'md', html: renderMiniMarkdown(text), text };
    }
    case 'text':
    case 'code':
      return { kind, text: await blob.text() };
    case 'xls':
      if (ext === 'csv' || ext === 'tsv') {
        try {
          return { kind: 'xls', buffer: await csvToXlsx(blob, ext) };
        } catch {
          return { kind: 'text', text: await blob.text() };
        }
      }
      return { kind: 'xls', buffer: await bufferOf(blob) };
    case 'doc':
      if (ext === 'rtf') {
        const text = rtfToText(await blob.text());
        const paragraph = escapeHtml(text).replace(/\n/g, '<br>');
        return { kind: 'md', text, html: `<div class="md-native word-rtf"><p>${paragraph}</p></div>` };
      }
      if (ext === 'docx' || ext === 'dotx') return { kind: 'doc', buffer: await bufferOf(blob) };
      return { kind: 'file', url: URL.createObjectURL(blob) };
    case 'ppt':
      if (ext === 'pptx' || ext === 'ppsx') return { kind: 'ppt', buffer: await bufferOf(blob) };
      return { kind: 'file', url: URL.createObjectURL(blob) };
    default: {
      const text = strictUtf8Text(new Uint8Array(await blob.arrayBuffer()));
      return text === null ? { kind: 'file' } : { kind: 'text', text };
    }
  }
}

/** Releases the object URL a preview made, if any. */
export function releasePreview(result) {
  if (result?.url) URL.revokeObjectURL(result.url);
}
