// Deck text: Markdown slides between dash lines, with comments for the theme, the layout and each
// slide's entrance. Normalising re-cuts overfull slides by weight so nothing spills off a slide.
import { parseMarkdownTable } from './markdown.js';
import { random as envRandom } from './env.js';

export const SLIDE_BUDGET = 12;
export const DECK_LAYOUTS = Object.freeze(['classic', 'bold', 'minimal', 'card', 'split']);
export const DECK_ANIMATIONS = Object.freeze(['morph', 'fade', 'slide', 'zoom']);
export const DECK_AUTO_THEMES = Object.freeze(['ocean', 'navy', 'garuda', 'sawah', 'batik', 'stone', 'ivory', 'maroon', 'teal', 'paper', 'mint', 'mono']);

const THEME_COMMENT = /<!--\s*(?:theme|color)\s*:\s*([A-Za-z0-9_-]+)\s*-->/i;
const LAYOUT_COMMENT = /<!--\s*layout\s*:\s*(classic|bold|minimal|card|split)\s*-->/i;
const ANIM_COMMENT = /^<!--\s*anim:(morph|fade|slide|zoom)\s*-->\s*/i;

/**
 * @typedef {{ kind: 'chart', json: string, weight: number }
 *   | { kind: 'para', text: string, weight: number }
 *   | { kind: 'table', lines: string[], weight: number }
 *   | { kind: 'heading', level: number, text: string, weight: number }
 *   | { kind: 'hr', weight: number }
 *   | { kind: 'image', alt: string, src: string, weight: number }
 *   | { kind: 'list', ordered: boolean, items: string[], weight: number }} DeckBlock
 * @typedef {{ theme: string | null, layout: string, body: string }} DeckHeader
 */

/** @returns {DeckHeader} */
export function parseDeckHeader(text) {
  let body = String(text ?? '').replace(/\r\n/g, '\n');
  let theme = null;
  let layout = 'classic';
  const themeMatch = THEME_COMMENT.exec(body);
  if (themeMatch) {
    theme = themeMatch[1].toLowerCase();
    body = body.slice(0, themeMatch.index) + body.slice(themeMatch.index + themeMatch[0].length);
  }
  const layoutMatch = LAYOUT_COMMENT.exec(body);
  if (layoutMatch) {
    layout = layoutMatch[1].toLowerCase();
    body = body.slice(0, layoutMatch.index) + body.slice(layoutMatch.index + layoutMatch[0].length);
  }
  return { theme, layout, body: body.trim() };
}

/** The body cut at every line of dashes only; empty pieces dropped. */
export function splitSlides(body) {
  return String(body ?? '')
    .replace(/\r\n/g, '\n')
    .split(/\n-+(?=\n)/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/** @returns {{ anim: string, rest: string }} */
export function parseSlideAnim(slide) {
  const text = String(slide ?? '');
  const match = ANIM_COMMENT.exec(text);
  return match ? { anim: match[1].toLowerCase(), rest: text.slice(match[0].length) } : { anim: 'morph', rest: text };
}

const BULLET = /^[-*+]\s+(.*)$/;
const NUMBERED = /^\d+[.)]\s+(.*)$/;

/** @returns {DeckBlock[]} */
export function parseDeckBlocks(markdown) {
  const lines = String(markdown ?? '').replace(/\r\n/g, '\n').split('\n');
  /** @type {DeckBlock[]} */
  const blocks = [];
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i].trim();
    if (line === '') continue;
    let match;
    if (line.startsWith('```')) {
      const info = line.slice(3).trim().toLowerCase();
      const body = [];
      i += 1;
      while (i < lines.length && !lines[i].trim().startsWith('```')) body.push(lines[i++]);
      blocks.push(info.startsWith('chart') ? { kind: 'chart', json: body.join('\n'), weight: 7 } : { kind: 'para', text: body.join(' '), weight: 2 });
    } else if ((match = parseMarkdownTable(lines, i))) {
      const tableLines = lines.slice(i, match.next);
      blocks.push({ kind: 'table', lines: tableLines, weight: Math.min(8, 2 + Math.max(1, tableLines.length - 2)) });
      i = match.next - 1;
    } else if ((match = /^(#{1,6})\s+(.*)$/.exec(line))) {
      const level = match[1].length;
      blocks.push({ kind: 'heading', level, text: match[2], weight: level === 1 ? 3 : 2 });
    } else if (/^(-{3,}|\*{3,}|_{3,})$/.test(line)) {
      blocks.push({ kind: 'hr', weight: 0 });
    } else if ((match = /^!\[([^\]]*)\]\(([^\s)]+)\)/.exec(line))) {
      blocks.push({ kind: 'image', alt: match[1], src: match[2], weight: 5 });
    } else if (BULLET.test(line) || NUMBERED.test(line)) {
      const kind = BULLET.test(line) ? BULLET : NUMBERED;
      const items = [];
      while (i < lines.length && (match = kind.exec(lines[i].trim()))) {
        items.push(match[1]);
        i += 1;
      }
      i -= 1;
      for (let start = 0; start < items.length; start += 6) {
        const group = items.slice(start, start + 6);
        blocks.push({ kind: 'list', ordered: kind === NUMBERED, items: group, weight: group.length });
      }
    } else {
      blocks.push({ kind: 'para', text: line.replace(/\*\*/g, '').replace(/`/g, ''), weight: Math.min(4, Math.ceil(line.length / 90)) });
    }
  }
  return blocks;
}

/**
 * Cuts a slide's blocks into chunks of at most SLIDE_BUDGET; a chunk opened because a block did
 * not fit starts with a copy of the slide's lead heading.
 * @param {DeckBlock[]} blocks
 * @returns {DeckBlock[][]}
 */
export function paginateSlide(blocks) {
  const lead = blocks.find((block) => block.kind === 'heading' && block.level <= 2);
  const chunks = [];
  let chunk = [];
  let sum = 0;
  const close = () => {
    if (chunk.length) chunks.push(chunk);
    chunk = [];
    sum = 0;
  };
  for (const block of blocks) {
    if (chunk.length && sum + block.weight > SLIDE_BUDGET) {
      close();
      if (lead && lead.kind === 'heading' && block !== lead && !(block.kind === 'heading' && block.level <= 2)) {
        chunk.push({ ...lead, level: Math.min(2, lead.level), weight: 2 });
        sum = 2;
      }
    }
    chunk.push(block);
    sum += block.weight;
    if (sum >= SLIDE_BUDGET) close();
  }
  close();
  return chunks.length ? chunks : [blocks];
}

/** @param {DeckBlock[]} blocks */
export function blocksToMarkdown(blocks) {
  return blocks
    .map((block) => {
      switch (block.kind) {
        case 'heading':
          return `${'#'.repeat(block.level)} ${block.text}`;
        case 'para':
          return block.text;
        case 'list':
          return block.items.map((item, i) => (block.ordered ? `${i + 1}. ${item}` : `- ${item}`)).join('\n');
        case 'table':
          return block.lines.join('\n');
        case 'chart':
          return `\`\`\`chart\n${block.json}\n\`\`\``;
        case 'image':
          return `![${block.alt}](${block.src})`;
        case 'hr':
          return '-';
        default:
          return '';
      }
    })
    .map((text) => `${text}\n`)
    .join('\n')
    .trim();
}

export const isPlayerPage = (text) => /data-remotion-pptx=/.test(text) && /<!DOCTYPE/i.test(text);

/**
 * Re-cuts every slide by weight. Not idempotent on purpose: a copied level-1 heading weighs more
 * when read back, and a rule comes back as a one-dash line, i.e. a slide break.
 */
export function normalizeDeck(text) {
  const source = String(text ?? '');
  if (isPlayerPage(source)) return source;
  const header = parseDeckHeader(source);
  const slides = [];
  for (const slide of splitSlides(header.body)) {
    const { anim, rest } = parseSlideAnim(slide);
    for (const chunk of paginateSlide(parseDeckBlocks(rest))) slides.push(`<!-- anim:${anim} -->\n${blocksToMarkdown(chunk)}`);
  }
  const head = [header.theme ? `<!-- theme:${header.theme} -->` : null, `<!-- layout:${header.layout} -->`].filter(Boolean).join('\n');
  return `${head}\n${slides.join('\n-\n')}`.trim();
}

/** The same seed always picks the same theme; an empty seed picks one at random. */
export function pickDeckTheme(seed) {
  const text = String(seed ?? '');
  if (text === '') return DECK_AUTO_THEMES[Math.floor(envRandom() * DECK_AUTO_THEMES.length) % DECK_AUTO_THEMES.length];
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (h * 31 + text.charCodeAt(i)) >>> 0;
  return DECK_AUTO_THEMES[h % DECK_AUTO_THEMES.length];
}

export function ensureDeckTheme(text, seed) {
  const source = String(text ?? '');
  if (/<!--\s*(?:theme|color)\s*:/i.test(source)) return source;
  return `<!-- theme:${pickDeckTheme(seed)} -->\n${source}`;
}
