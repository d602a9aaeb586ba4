// A deck on paper: one A4 sheet per slide, holding the slide's content without the deck's
// directives (theme, layout, entrance), for the PDF export.
import { A4_DOCUMENT_CSS } from './a4.js';
import { deckSlides } from './deckPlayer.js';
import { escapeHtml } from './html.js';

/** (title, deck text) → a complete page of A4 sheets, one per slide. */
export function renderDeckSheets(title, text) {
  const { slides } = deckSlides(text);
  return [
    '<!DOCTYPE html>',
    '<html lang="id">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeHtml(title || 'Presentasi')}</title>`,
    `<style>\n${A4_DOCUMENT_CSS}\n</style>`,
    '</head>',
    '<body>',
    ...slides.map(({ body }, i) => `<article class="doc-a4" data-a4-sheet="1" data-deck-slide="${i + 1}">\n${body}\n</article>`),
    '</body>',
    '</html>'
  ].join('\n');
}
