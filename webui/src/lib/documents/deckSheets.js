// A deck on paper: one A4 sheet per slide, holding the slide's content without the deck's
// directives (theme, layout, entrance), for the PDF export.
import { A4_DOCUMENT_CSS } from './a4.js';
import { isPlayerPage } from './deck.js';
import { deckSlides } from './deckPlayer.js';
import { escapeHtml, htmlPage } from './html.js';

// A finished player page (as the player writes it): each slide's body sits before its section's end.
const PLAYER_BODY = /<div class="slide-body">([\s\S]*?)<\/div>\s*<\/section>/g;

/** The slides' body HTML of deck text, or of a finished player page. */
function slideBodies(text) {
  const source = String(text ?? '');
  if (isPlayerPage(source)) {
    const bodies = [...source.matchAll(PLAYER_BODY)].map((m) => m[1]);
    if (bodies.length) return bodies;
  }
  return deckSlides(source).slides.map((slide) => slide.body);
}

/** (title, deck text) → a complete page of A4 sheets, one per slide. */
export function renderDeckSheets(title, text) {
  const bodies = slideBodies(text);
  return htmlPage(
    escapeHtml(title || 'Presentasi'),
    A4_DOCUMENT_CSS,
    bodies.map((body, i) => `<article class="doc-a4" data-a4-sheet="1" data-deck-slide="${i + 1}">\n${body}\n</article>`)
  );
}
