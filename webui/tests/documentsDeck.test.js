import { afterEach, describe, expect, it } from 'vitest';
import {
  normalizeDeck,
  ensureDeckTheme,
  pickDeckTheme,
  parseDeckHeader,
  splitSlides,
  parseSlideAnim,
  parseDeckBlocks,
  paginateSlide,
  blocksToMarkdown,
  renderDeckPlayer,
  stripDeckChrome,
  configureDocuments,
  DECK_THEMES,
  DECK_AUTO_THEMES
} from '../src/lib/documents/index.js';
import { filePalette, playerPalette } from '../src/lib/documents/deckThemes.js';
import { renderDeckSheets } from '../src/lib/documents/deckSheets.js';

afterEach(() => configureDocuments());

const long = (n) => 'x'.repeat(n);
const slidesOf = (deck) => splitSlides(parseDeckHeader(deck).body);

describe('deck header and slides', () => {
  it.each([
    ['<!-- theme: Ocean -->\n<!--layout:split-->\n# A', { theme: 'ocean', layout: 'split', body: '# A' }],
    ['<!--COLOR:mint_2-->x', { theme: 'mint_2', layout: 'classic', body: 'x' }],
    ['<!-- layout: fancy -->\n<!-- layout: card -->x', { theme: null, layout: 'card', body: '<!-- layout: fancy -->\nx' }],
    ['<!-- theme:a -->\n<!-- theme:b -->\nx', { theme: 'a', layout: 'classic', body: '<!-- theme:b -->\nx' }],
    ['', { theme: null, layout: 'classic', body: '' }]
  ])('parseDeckHeader(%j)', (text, header) => expect(parseDeckHeader(text)).toEqual(header));

  it('cuts at every line of dashes only, a rule included, and drops empty slides', () => {
    expect(splitSlides('a\n---\nb\n-\n\n-\nc\n- item\nd --\n-----\n')).toEqual(['a', 'b', 'c\n- item\nd --']);
  });

  it.each([
    ['<!-- anim:zoom -->\n# A', { anim: 'zoom', rest: '# A' }],
    ['<!--anim:FADE-->  x', { anim: 'fade', rest: 'x' }],
    ['<!-- anim: zoom -->x', { anim: 'morph', rest: '<!-- anim: zoom -->x' }],
    ['<!-- anim:spin -->x', { anim: 'morph', rest: '<!-- anim:spin -->x' }],
    ['x <!-- anim:zoom -->', { anim: 'morph', rest: 'x <!-- anim:zoom -->' }]
  ])('parseSlideAnim(%j)', (slide, result) => expect(parseSlideAnim(slide)).toEqual(result));
});

describe('deck blocks and their weights', () => {
  it('reads each kind of block with its weight', () => {
    const blocks = parseDeckBlocks(
      [
        '# Judul',
        '### Sub',
        '```chart',
        '{"labels":["a"],',
        '"datasets":[]}',
        '```',
        '```',
        'kode satu',
        'kode dua',
        '```',
        '| a | b |',
        '|---|---|',
        '| 1 | 2 |',
        '***',
        '![foto](https://x.id/a.png) sisa',
        '- a',
        '- b',
        '1. c',
        `**tebal** \`kode\` ${long(170)}`
      ].join('\r\n')
    );
    expect(blocks).toEqual([
      { kind: 'heading', level: 1, text: 'Judul', weight: 3 },
      { kind: 'heading', level: 3, text: 'Sub', weight: 2 },
      { kind: 'chart', json: '{"labels":["a"],\n"datasets":[]}', weight: 7 },
      { kind: 'para', text: 'kode satu kode dua', weight: 2 },
      { kind: 'table', lines: ['| a | b |', '|---|---|', '| 1 | 2 |'], weight: 3 },
      { kind: 'hr', weight: 0 },
      { kind: 'image', alt: 'foto', src: 'https://x.id/a.png', weight: 5 },
      { kind: 'list', ordered: false, items: ['a', 'b'], weight: 2 },
      { kind: 'list', ordered: true, items: ['c'], weight: 1 },
      { kind: 'para', text: `tebal kode ${long(170)}`, weight: 3 }
    ]);
  });

  it.each([
    [1, 3],
    [2, 4],
    [12, 8]
  ])('a table of %i body rows weighs %i', (rows, weight) => {
    const table = ['| a |  b |', '|---|---|', ...Array.from({ length: rows }, (_, i) => `| ${i} | x |`)].join('\n');
    expect(parseDeckBlocks(table)[0].weight).toBe(weight);
  });

  it.each([
    [1, 1],
    [90, 1],
    [91, 2],
    [300, 4],
    [2000, 4]
  ])('a paragraph of %i characters weighs %i', (length, weight) => expect(parseDeckBlocks(long(length))[0].weight).toBe(weight));

  it('cuts a list of 14 items into groups of 6, 6 and 2 that each number from 1', () => {
    const text = Array.from({ length: 14 }, (_, i) => `${i + 1}. butir ${i + 1}`).join('\n');
    const blocks = parseDeckBlocks(text);
    expect(blocks.map((b) => b.kind === 'list' && b.items.length)).toEqual([6, 6, 2]);
    expect(blocksToMarkdown([blocks[1]])).toBe(['1. butir 7', '2. butir 8', '3. butir 9', '4. butir 10', '5. butir 11', '6. butir 12'].join('\n'));
    const deck = normalizeDeck(text);
    expect(deck.split('\n-\n')).toHaveLength(2);
  });

  it('writes every block kind back as Markdown', () => {
    const blocks = parseDeckBlocks('## Dua\n\n- a\n\n![x](/y.png)\n\n***\n\n```chart\n{}\n```');
    expect(blocksToMarkdown(blocks)).toBe('## Dua\n\n- a\n\n![x](/y.png)\n\n-\n\n```chart\n{}\n```');
  });
});

describe('slide pagination', () => {
  const heading = { kind: 'heading', level: 1, text: 'Laporan', weight: 3 };
  it('moves the table to a second slide under a copy of the heading', () => {
    const blocks = parseDeckBlocks(`# Laporan\n${long(300)}\n${long(300)}\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |`);
    const chunks = paginateSlide(blocks);
    expect(chunks.map((c) => c.map((b) => b.kind))).toEqual([['heading', 'para', 'para'], ['heading', 'table']]);
    expect(chunks[1][0]).toEqual({ ...heading, weight: 2 });
  });

  it('closes a full chunk without copying the heading onto the rest', () => {
    const chunks = paginateSlide(parseDeckBlocks(['# Laporan', ...Array.from({ length: 12 }, (_, i) => `baris ${i}`)].join('\n')));
    expect(chunks.map((c) => c.length)).toEqual([10, 3]);
    expect(chunks[1][0]).toEqual({ kind: 'para', text: 'baris 9', weight: 1 });
  });

  it('cuts between two charts and copies a level-3 lead? no: only level 1 or 2 leads', () => {
    const two = paginateSlide(parseDeckBlocks('## Grafik\n```chart\n{}\n```\n```chart\n{}\n```'));
    expect(two.map((c) => c.map((b) => b.kind))).toEqual([['heading', 'chart'], ['heading', 'chart']]);
    expect(two[1][0]).toMatchObject({ level: 2, weight: 2 });
    const deep = paginateSlide(parseDeckBlocks('### Grafik\n```chart\n{}\n```\n```chart\n{}\n```'));
    expect(deep.map((c) => c.map((b) => b.kind))).toEqual([['heading', 'chart'], ['chart']]);
  });

  it('gives the whole list back as one chunk when there is nothing to cut', () => {
    expect(paginateSlide([])).toEqual([[]]);
  });
});

describe('deck normalisation', () => {
  it('turns two headings between a dash line into a layout comment and two morph slides', () => {
    expect(normalizeDeck('# Satu\n---\n# Dua')).toBe('<!-- layout:classic -->\n<!-- anim:morph -->\n# Satu\n-\n<!-- anim:morph -->\n# Dua');
  });

  it('keeps the theme and the zoom animation on every continuation slide', () => {
    const deck = normalizeDeck(`<!-- color: Teal -->\n<!-- anim:zoom -->\n# A\n${Array.from({ length: 12 }, () => 'baris').join('\n')}`);
    const lines = deck.split('\n');
    expect(lines.slice(0, 2)).toEqual(['<!-- theme:teal -->', '<!-- layout:classic -->']);
    expect(deck.match(/<!-- anim:zoom -->/g)).toHaveLength(2);
    expect(deck).not.toContain('morph');
  });

  it('is not idempotent: a copied level-1 heading weighs 3 when read back, a rule becomes a slide break', () => {
    // First pass: the copy of the lead heading weighs 2, so a 2 + 4 + 4 + 2 = 12 chunk fits.
    const text = `# Laporan\n${long(300)}\n${long(300)}\n${long(300)}\n${long(300)}\n${long(100)}`;
    const once = normalizeDeck(text);
    const twice = normalizeDeck(once);
    expect(slidesOf(once)).toHaveLength(2);
    expect(slidesOf(twice)).toHaveLength(3);
    const rule = normalizeDeck('# A\n\nteks\n\n***\n\nlagi');
    const slideCount = (deck) => deck.match(/<!-- anim:/g).length;
    expect(slideCount(rule)).toBe(1);
    expect(rule).toContain('teks\n\n-\n\nlagi');
    expect(slideCount(normalizeDeck(rule))).toBe(2);
  });

  it('returns a finished player page unchanged', () => {
    const player = renderDeckPlayer('x', '# A');
    expect(normalizeDeck(player)).toBe(player);
  });
});

describe('deck themes', () => {
  it.each([
    ['a', 'navy'],
    ['abc', 'ivory'],
    ['chat-1:Laporan', 'paper'],
    ['Ω€', 'maroon'],
    ['😀', 'maroon']
  ])('pickDeckTheme(%j) is %s', (seed, theme) => expect(pickDeckTheme(seed)).toBe(theme));

  it('picks at random for an empty seed', () => {
    configureDocuments({ random: () => 0.99 });
    expect(pickDeckTheme('')).toBe('mono');
    configureDocuments({ random: () => 0 });
    expect(pickDeckTheme(undefined)).toBe('ocean');
  });

  it('adds the same theme for the same seed and leaves a text with a theme or color comment alone', () => {
    expect(ensureDeckTheme('# A', 'chat-1:Laporan')).toBe('<!-- theme:paper -->\n# A');
    expect(ensureDeckTheme(null, 'a')).toBe('<!-- theme:navy -->\n');
    expect(ensureDeckTheme('x\n<!-- Color : mint -->', 'a')).toBe('x\n<!-- Color : mint -->');
    expect(ensureDeckTheme('<!--theme:', 'a')).toBe('<!--theme:');
  });

  it('holds 16 themes of two palettes, the auto themes among them', () => {
    expect(Object.keys(DECK_THEMES)).toHaveLength(16);
    for (const name of DECK_AUTO_THEMES) expect(DECK_THEMES[name]).toHaveLength(2);
    expect(filePalette('mint', 1)).toEqual({ background: 'ECFDF5', accent: '047857', text: '064E3B', soft: 'D1FAE5' });
    expect(playerPalette('mint', 3)).toEqual({ background: 'linear-gradient(160deg,#ecfdf5,#d1fae5)', accent: '#047857', text: '#064e3b', soft: 'rgba(4,120,87,.1)' });
    expect(playerPalette('ocean', 0)).toMatchObject({ accent: '#c9a227', text: '#fff' });
    expect(filePalette('nope', 3)).toEqual({ background: '102A43', accent: 'F0B429', text: 'FFFFFF', soft: '243B53' });
    expect(playerPalette('nope', 6).background).toBe('linear-gradient(160deg,#f7fafc,#e8f1fa)');
    expect(playerPalette('constructor', 0).accent).toBe('#c9a227');
  });
});

const page = (html) => new DOMParser().parseFromString(html, 'text/html');

describe('deck on paper', () => {
  const deck = '<!-- theme:stone -->\n<!-- layout:card -->\n<!-- anim:zoom -->\n# Satu\n- butir\n-\n<!-- anim:fade -->\n## Dua\n---\nTiga';
  it.each([
    ['deck text', deck],
    ['a finished player page', renderDeckPlayer('Rapat', deck)]
  ])('gives one sheet per slide of %s, without its directives', (_, text) => {
    const doc = page(renderDeckSheets('Rapat', text));
    const sheets = [...doc.querySelectorAll('body > article.doc-a4[data-a4-sheet="1"]')];
    expect(sheets.map((sheet) => sheet.textContent.replace(/\s+/g, ' ').trim())).toEqual(['Satu butir', 'Dua', 'Tiga']);
    expect(doc.body.innerHTML).not.toMatch(/<!--|theme:|anim:|layout:/);
    expect(doc.title).toBe('Rapat');
  });
});

describe('deck player page', () => {
  it('builds one hidden section per slide with its layout, animation, theme colours and decoration', () => {
    const doc = page(renderDeckPlayer('Rapat <1>', '<!-- theme:mint -->\n<!-- layout:card -->\n<!-- anim:fade -->\n# A\n---\n# B\n![f](/gambar/peta.png)'));
    const deck = doc.querySelector('.deck');
    expect(deck.dataset).toMatchObject({ remotionPptx: '1', testid: 'pptx-remotion-deck', slideCount: '2', theme: 'mint', layout: 'card' });
    const sections = [...doc.querySelectorAll('section.slide')];
    expect(sections.map((s) => [s.className, s.dataset.i, s.dataset.anim, s.hidden])).toEqual([
      ['slide layout-card', '0', 'fade', true],
      ['slide layout-card', '1', 'morph', true]
    ]);
    expect(sections[1].getAttribute('style')).toBe('background:linear-gradient(160deg,#ecfdf5,#d1fae5);color:#064e3b;--accent:#047857;--soft:rgba(4,120,87,.1)');
    expect(sections[0].querySelector('.slide-card-frame').getAttribute('style')).toBe('border-color:#b8f2d0');
    expect(sections[1].querySelector('.slide-body img').getAttribute('src')).toBe('/gambar/peta.png');
    expect(doc.title).toBe('Rapat <1>');
    expect(doc.querySelector('.deck-title').textContent).toBe('Rapat <1>');
    expect([...doc.querySelectorAll('.controls [data-act]')].map((b) => [b.dataset.act, b.textContent])).toEqual([
      ['prev', 'Sebelumnya'],
      ['play', 'Putar'],
      ['next', 'Berikutnya']
    ]);
    expect(doc.querySelector('[data-testid="pptx-counter"]').textContent).toBe('1 / 2');
    expect(doc.querySelector('.controls').getAttribute('aria-label')).toBe('Kontrol slide');
    expect(doc.querySelector('script').textContent).toContain('3200');
  });

  it.each([
    ['classic', '.slide-accent'],
    ['bold', '.slide-accent-top'],
    ['split', '.slide-split'],
    ['minimal', null]
  ])('decorates a %s slide', (layout, selector) => {
    const doc = page(renderDeckPlayer('x', `<!-- layout:${layout} -->\n# A`));
    const body = doc.querySelector('section.slide');
    expect(body.firstElementChild.className).toBe(selector ? selector.slice(1) : 'slide-body');
  });

  it('shows an unknown theme under its own name with the default palettes', () => {
    const doc = page(renderDeckPlayer('', '<!-- theme:pelangi -->\n# A\n---\n# B\n---\n# C'));
    expect(doc.querySelector('.deck').dataset.theme).toBe('pelangi');
    expect([...doc.querySelectorAll('section')].map((s) => /--accent:([^;]+)/.exec(s.getAttribute('style'))[1])).toEqual(['#c9a227', '#f0b429', '#0b3d6e']);
    expect(doc.title).toBe('Presentasi');
  });

  it('gives an empty deck one slide and takes HTML slide bodies as they are', () => {
    const empty = page(renderDeckPlayer('x', ''));
    expect(empty.querySelectorAll('section')).toHaveLength(1);
    expect(empty.querySelector('.slide-body h1').textContent).toBe('Slide');
  });

  it('strips badges from a player page passed again and leaves the rest', () => {
    const player = renderDeckPlayer('x', '# A');
    const decorated = player.replace('<div class="stage"', '<div class="deck-badge">Remotion-style JS/CSS</div><div class="stage"');
    expect(renderDeckPlayer('y', decorated)).toBe(player);
    expect(stripDeckChrome('<div class="slide-meta">m</div>a remotion-style js/css b')).toBe('a  b');
  });
});
