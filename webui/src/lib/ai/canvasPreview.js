// The document a canvas shows in its preview frame, made by the document engine and carrying
// the frame policy.
import { ensureDeckTheme, renderA4Document, renderDeckPlayer, stripAiChrome, wrapHtmlCanvas } from '../documents/index.js';
import { withPreviewPolicy } from './previewPolicy.js';

const FULL_DOCUMENT = /<html[\s>]|<!doctype/i;

function minimalPage(body) {
  return `<!DOCTYPE html>\n<html><head><meta charset="utf-8"><style>body{margin:0;font-family:system-ui,sans-serif;padding:28px 24px;background:#fff}</style></head><body>\n${body}\n</body></html>`;
}

/** @param {{kind: string, title: string, content: string}} canvas  @param {string} chatId */
export function canvasPreviewHtml(canvas, chatId = '', origin = undefined) {
  const content = stripAiChrome(String(canvas?.content ?? ''));
  const title = String(canvas?.title ?? '');
  let html;
  if (canvas.kind === 'html') {
    html = FULL_DOCUMENT.test(content) ? content : wrapHtmlCanvas(minimalPage(content));
  } else if (canvas.kind === 'pptx') {
    html = renderDeckPlayer(title || 'Presentasi', ensureDeckTheme(content, `${chatId}:${title}`));
  } else if (['pdf', 'docx', 'markdown', 'text'].includes(canvas.kind)) {
    html = renderA4Document(title || 'Dokumen', content);
  } else {
    html = renderA4Document(title || 'Canvas', content);
  }
  return withPreviewPolicy(html, origin);
}
