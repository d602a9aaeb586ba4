// The document engine: what the AI page (canvas, chat) and the mail page use. Pure renderers
// (text in, text out, no page needed) and the exports, whose heavy libraries load on first use.
//
//   Renderers
//     escapeHtml(text), looksLikeHtml(text)
//     renderInlineMarkdown(line), markdownToHtml(text), parseMarkdownTable(lines, i),
//       isTableSeparator(line), splitTableRow(line)
//     renderChartSvg(json), renderChartFences(text), CHART_PALETTE
//     stripAiChrome(html), wrapHtmlCanvas(html)
//   A4 letters
//     renderA4Document(title, content) → full page; applyA4Styles(html); LETTERHEAD,
//       A4_WIDTH_PX, A4_HEIGHT_PX, A4_SHEET_CSS, A4_DOCUMENT_CSS
//   Decks
//     normalizeDeck(text), ensureDeckTheme(text, seed), pickDeckTheme(seed), parseDeckHeader(text),
//       splitSlides(body), parseSlideAnim(slide), parseDeckBlocks(md), paginateSlide(blocks),
//       blocksToMarkdown(blocks), DECK_THEMES, DECK_AUTO_THEMES
//     renderDeckPlayer(title, text) → self-contained player page; stripDeckChrome(html)
//   Exports (async; import what you need, the libraries come with the first call)
//     exportCanvas(format 'md'|'html'|'docx'|'xlsx'|'pptx'|'pdf', title, text, { kind })
//       → { blob, filename, mime }; downloadBlob(blob, filename); exportFileName(title, ext)
//     buildDocx, buildXlsx, parseSheetRows, buildPptx, buildPdf, htmlToPdf, buildTextPdf,
//       computePageBreaks, pdfPlainText, renderDeckSheets (a deck as one A4 sheet per slide):
//       from './docx.js', './xlsx.js', './pptx.js', './pdf.js', './pageBreaks.js',
//       './deckSheets.js' (kept out of this index so that importing it stays light)
//   Showing the pages: renderA4Document and renderDeckPlayer pass the assistant's HTML through and
//     the player carries its own script, so show them only in a sandboxed frame (srcdoc) without
//     allow-same-origin; htmlToPdf renders its cleaned copy in a frame that allows nothing else.
//   Surroundings
//     configureDocuments({ now, fetch, random }) pins the clock (the "Karendo, <date>" line),
//       the fetch of /logo-pemda.png and /ttd-elektronik.png and the random theme; no argument
//       restores the real ones. indonesianDate(date).
export { escapeHtml, looksLikeHtml } from './html.js';
export { renderInlineMarkdown, markdownToHtml, parseMarkdownTable, isTableSeparator, splitTableRow } from './markdown.js';
export { renderChartSvg, renderChartFences, CHART_PALETTE } from './chartSvg.js';
export { stripAiChrome, wrapHtmlCanvas, AI_CHROME_PHRASES } from './aiChrome.js';
export { renderA4Document, applyA4Styles, LETTERHEAD, A4_WIDTH_PX, A4_HEIGHT_PX, A4_SHEET_CSS, A4_DOCUMENT_CSS } from './a4.js';
export {
  normalizeDeck,
  ensureDeckTheme,
  pickDeckTheme,
  parseDeckHeader,
  splitSlides,
  parseSlideAnim,
  parseDeckBlocks,
  paginateSlide,
  blocksToMarkdown,
  DECK_AUTO_THEMES,
  SLIDE_BUDGET
} from './deck.js';
export { DECK_THEMES } from './deckThemes.js';
export { renderDeckPlayer, stripDeckChrome } from './deckPlayer.js';
export { exportCanvas, downloadBlob, exportFileName } from './exportCanvas.js';
export { configureDocuments, indonesianDate } from './env.js';
