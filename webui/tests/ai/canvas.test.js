import { describe, expect, it } from 'vitest';
import {
  addCanvasVersion,
  applyPendingRevision,
  canvasExportText,
  deletionPhrases,
  detectFencedCanvas,
  editCanvasContent,
  emptyCanvasState,
  isNewRequest,
  parseCanvasTable,
  pendingRevisionFrom,
  restoreCanvas,
  reviseDeck,
  selectVersion,
  setSlideCount,
  titlesSimilar
} from '$lib/ai/canvas.js';
import { canvasKindOf, kindLabel, presetFormat, sourceLabel } from '$lib/ai/canvasKinds.js';

const same = (t) => t;
const deck = (n, head = '') => head + Array.from({ length: n }, (_, i) => `# Slide ${i + 1}\nIsi ${i + 1}`).join('\n---\n');

describe('kinds and fences', () => {
  it.each([
    ['HTM', 'html'], ['markdown', 'markdown'], ['csv', 'xlsx'], ['Word', 'docx'], ['slides', 'pptx'], ['python', 'code'], ['mermaid', 'text']
  ])('canvasKindOf(%s) = %s', (word, kind) => expect(canvasKindOf(word)).toBe(kind));

  it('labels kinds', () => {
    expect([kindLabel('ppt'), kindLabel('xls'), kindLabel('chart'), kindLabel('markdown')]).toEqual(['PPTX', 'Sheet', 'Grafik', 'Canvas']);
    expect([sourceLabel('code'), sourceLabel('docx'), sourceLabel('text')]).toEqual(['Kode', 'Docs', 'Sumber']);
    expect([presetFormat('xlsx'), presetFormat('pdf'), presetFormat('html'), presetFormat('text')]).toEqual(['xlsx', 'pdf', 'html', 'md']);
  });

  it.each([
    ['```html\n<p>Hi</p>\n```', { kind: 'html', title: 'Desain HTML', content: '<p>Hi</p>' }],
    ['a\n```json\n{"a":1}\n```', { kind: 'code', title: 'Kode', content: '{"a":1}' }],
    ['```md\n# A\n```\n```pptx\n# S\n```', { kind: 'pptx', title: 'Presentasi', content: '# S' }],
    ['```chart\n{"labels":["a"]}\n```', { kind: 'markdown', title: 'Grafik', content: '```chart\n{"labels":["a"]}\n```' }],
    ['Diagram:\n```mermaid\ngraph TD; A-->B\n```', { kind: 'code', title: 'Kode', content: 'graph TD; A-->B' }],
    ['```\nbare block\n```', { kind: 'code', title: 'Kode', content: 'bare block' }],
    ['tanpa pagar', null],
    ['```html\n\n```', null]
  ])('detectFencedCanvas %#', (text, expected) => expect(detectFencedCanvas(text)).toEqual(expected));
});

describe('projects and versions', () => {
  it.each([
    ['Undangan Rapat', 'Undangan rapat (revisi)', true],
    ['Laporan Keuangan', 'Undangan Rapat', false],
    ['', 'apa saja', true],
    ['Laporan Keuangan Daerah 2026 Final', 'Laporan Keuangan Daerah 2025', true]
  ])('titlesSimilar(%s, %s) = %s', (a, b, similar) => expect(titlesSimilar(a, b)).toBe(similar));

  it('joins similar titles into one project and starts a new one on a new request', () => {
    const st = emptyCanvasState();
    addCanvasVersion(st, { kind: 'html', title: 'Undangan Rapat', content: '<p>1</p>' }, null, 'buat undangan', 1);
    addCanvasVersion(st, { kind: 'html', title: 'Undangan rapat (revisi)', content: '<p>2</p>' }, null, 'perbaiki', 2);
    expect(st.projects).toHaveLength(1);
    expect(st.projects[0].versions.map((v) => v.content)).toEqual(['<p>1</p>', '<p>2</p>']);
    expect(st.projects[0].versionIndex).toBe(1);
    st.canvasOpen = true;
    expect(isNewRequest('buatkan html baru')).toBe(true);
    addCanvasVersion(st, { kind: 'html', title: 'Laporan Keuangan', content: '<p>L</p>' }, null, 'buatkan html baru', 3);
    expect(st.projects).toHaveLength(2);
    expect(st.activeProjectId).toBe(st.projects[1].id);
    expect(st.projects[0].id).not.toBe(st.projects[1].id);
  });

  it('adds no version for repeated content and edits the shown version in place', () => {
    const st = emptyCanvasState();
    addCanvasVersion(st, { kind: 'markdown', title: 'A', content: 'v1' }, null, '', 1);
    addCanvasVersion(st, { kind: 'markdown', title: 'A', content: 'v2' }, { labels: ['x'], datasets: [] }, '', 2);
    selectVersion(st, st.projects[0], 0);
    addCanvasVersion(st, { kind: 'markdown', title: 'A', content: 'v2' }, null, '', 3);
    expect(st.projects[0].versions).toHaveLength(2);
    expect(st.projects[0].versionIndex).toBe(1);
    expect(st.lastChart).toEqual({ labels: ['x'], datasets: [] });
    editCanvasContent(st, 'v2 diedit');
    expect(st.projects[0].versions.map((v) => v.content)).toEqual(['v1', 'v2 diedit']);
    expect(st.canvasDoc.content).toBe('v2 diedit');
    selectVersion(st, st.projects[0], 99);
    expect(st.projects[0].versionIndex).toBe(1);
  });

  it('rebuilds projects from the answers when the record has none, and restores stored ones', () => {
    const messages = [
      { role: 'assistant', content: '', canvas: { kind: 'html', title: 'Undangan Rapat', content: 'a' } },
      { role: 'assistant', content: '', canvas: { kind: 'html', title: 'Undangan rapat (revisi)', content: 'b' } },
      { role: 'assistant', content: '', canvas: { kind: 'pptx', title: 'Deck', content: 'c' } }
    ];
    const st = emptyCanvasState();
    restoreCanvas(st, messages, { canvasProjects: [] }, 1);
    expect(st.projects.map((p) => p.id)).toEqual(['cp-hyd-0-html', 'cp-hyd-1-pptx']);
    expect(st.projects[0].versions).toHaveLength(2);
    expect(st.canvasDoc).toEqual({ kind: 'pptx', title: 'Deck', content: 'c' });

    const stored = emptyCanvasState();
    restoreCanvas(stored, [], {
      canvasProjects: [{ id: 'p1', kind: 'markdown', title: 'X', versionIndex: 9, versions: [{ content: 'x1', title: 'X' }, { content: 'x2', title: 'X' }] }],
      activeProjectId: 'p1'
    });
    expect(stored.canvasDoc).toEqual({ kind: 'markdown', title: 'X', content: 'x2' });

    const plain = emptyCanvasState();
    restoreCanvas(plain, [{ role: 'assistant', content: '', chart: { labels: ['q'] } }], { canvasDoc: { kind: 'text', title: 'T', content: 'z' } });
    expect(plain.canvasDoc.content).toBe('z');
    expect(plain.lastChart).toEqual({ labels: ['q'] });
  });
});

describe('deck revisions', () => {
  const mk = (content, kind = 'pptx') => ({ kind, title: 'Deck', content });

  it.each([
    ['ganti layout', '<!-- layout: classic -->\n# A', 'bold'],
    ['ganti layout', '<!-- layout: bold -->\n# A', 'classic'],
    ['ubah desain', '# A\n---\n# B', 'bold'],
    ['layout ke split', '# A', 'split']
  ])('%s on %j gives the layout %s', (text, content, layout) => {
    expect(reviseDeck(text, mk(content), same).content).toContain(`<!-- layout: ${layout} -->`);
  });

  it.each([
    ['ganti warna', '# A', 'mint'],
    ['ganti warna jadi coral', '<!-- theme: ocean -->\n# A', 'coral'],
    ['theme ke Navy', '# A', 'navy'],
    ['ubah warna', '<!-- theme: ocean -->\n# A', 'mint']
  ])('%s gives the theme %s', (text, content, theme) => {
    const out = reviseDeck(text, mk(content), same).content;
    expect(out).toContain(`<!-- theme: ${theme} -->`);
    expect(out.match(/theme:/g)).toHaveLength(1);
  });

  it.each([
    ['jadi 3 slide', 3],
    ['tambah 2 slide', 2],
    ['jadikan 3 slide', 5],
    ['ringkas saja isinya menjadi cuma 4 slide', 4]
  ])('%s on five slides leaves %i', (text, count) => {
    const out = reviseDeck(text, mk(deck(5, '<!-- theme: mint -->\n')), same).content;
    expect(out.split('\n-\n').length === count || out.split('\n---\n').length === count).toBe(true);
    expect(out.startsWith('<!-- theme: mint -->')).toBe(true);
  });

  it('sets the count with filler slides and clamps it', () => {
    expect(setSlideCount('<!-- layout: bold -->\n# A', 3)).toBe('<!-- layout: bold -->\n# A\n-\n# Bagian 2\nKonten tambahan\n-\n# Bagian 3\nKonten tambahan');
    expect(setSlideCount(deck(2), 0)).toBe('# Slide 1\nIsi 1');
    expect(setSlideCount(deck(25), 99).split('\n-\n')).toHaveLength(20);
  });

  it('removes quoted phrases and slide labels', () => {
    const out = reviseDeck('hapus tulisan “Contoh”', mk('# Contoh judul\ncontoh isi\n---\n# B'), same).content;
    expect(out.toLowerCase()).not.toContain('contoh');
    const labels = reviseDeck('hapus label slide 2', mk('# Slide 1\nIsi\n---\nslide 2\nTeks slide 2 akhir'), same).content;
    expect(labels).not.toMatch(/slide\s*\d/i);
    expect(labels).toContain('Teks');
    expect(deletionPhrases('hapus label tema "mint"')).toEqual(expect.arrayContaining(['mint', 'mint · minimal', 'main.bold']));
  });

  it('leaves documents alone, treats a dashed Markdown text as a deck and applies the normaliser', () => {
    expect(reviseDeck('ganti layout', mk('# A', 'docx'), same)).toEqual(mk('# A', 'docx'));
    expect(reviseDeck('ganti layout', mk('# A', 'markdown'), same)).toEqual(mk('# A', 'markdown'));
    const out = reviseDeck('ganti layout', mk('# A\n---\n# B', 'markdown'), (t) => `N:${t}`);
    expect(out.kind).toBe('pptx');
    expect(out.content.startsWith('N:<!-- layout: bold -->')).toBe(true);
  });

  it.each([
    ['tolong ganti warna', true], ['jadi 4 slide', true], ['revisi 2', true], ['tanpa revisi, buat baru', false], ['apa kabar', false]
  ])('pendingRevisionFrom(%s) asks: %s', (text, asks) => {
    expect(pendingRevisionFrom(text) !== null).toBe(asks);
  });

  it('applies a pending revision once as a new version', () => {
    const st = emptyCanvasState();
    addCanvasVersion(st, mk('<!-- layout: classic -->\n# A\n---\n# B'), null, '', 1);
    st.pendingRevision = 'ganti layout';
    expect(applyPendingRevision(st, same)).toBe(true);
    expect(st.projects[0].versions).toHaveLength(2);
    expect(st.canvasDoc.content).toContain('layout: bold');
    expect(st.pendingRevision).toBeNull();
    expect(applyPendingRevision(st, same)).toBe(false);
  });
});

describe('tables and export text', () => {
  it('reads tabs, pipes and commas', () => {
    expect(parseCanvasTable('| A | B |\r\n|---|---|\n\n| 1 | 2 |')).toEqual([['A', 'B'], ['---', '---'], ['1', '2']]);
    expect(parseCanvasTable('a\tb\nc, d')).toEqual([['a', 'b'], ['c', ' d']]);
  });

  it('writes a chart-only canvas as a Markdown table', () => {
    const st = emptyCanvasState();
    st.lastChart = { title: 'Serapan', labels: ['Jan', 'Feb'], datasets: [{ label: 'Belanja', data: [1, 2] }, { data: [3] }] };
    expect(canvasExportText(st)).toBe('# Serapan\n\n| Label | Belanja | Data |\n| - | - | - |\n| Jan | 1 | 3 |\n| Feb | 2 |  |');
    st.canvasDoc = { kind: 'text', title: 'x', content: 'isi' };
    expect(canvasExportText(st)).toBe('isi');
  });
});

describe('pane edits', () => {
  it('renames the document, the chart, the project and its shown version; a blank name keeps the title', async () => {
    const { renameCanvas, attachCanvasToMessage, hasCanvasMaterial } = await import('$lib/ai/canvas.js');
    const st = emptyCanvasState();
    addCanvasVersion(st, { kind: 'docx', title: 'Surat', content: 'isi' }, null, '', 1);
    st.lastChart = { title: 'G', labels: ['a'] };
    renameCanvas(st, '  Surat   Undangan ');
    expect(st.canvasDoc.title).toBe('Surat Undangan');
    expect(st.lastChart.title).toBe('Surat Undangan');
    expect(st.projects[0]).toMatchObject({ title: 'Surat Undangan', versions: [{ title: 'Surat Undangan' }] });
    renameCanvas(st, '   ');
    expect(st.canvasDoc.title).toBe('Surat Undangan');

    const messages = [{ role: 'user', content: 'q' }, { role: 'assistant', content: 'a' }];
    attachCanvasToMessage(st, messages, 0);
    expect(messages[0].canvas).toBeUndefined();
    attachCanvasToMessage(st, messages, 1);
    expect(messages[1]).toMatchObject({ canvas: { kind: 'docx', title: 'Surat Undangan', content: 'isi' }, chart: { labels: ['a'] } });
    messages[1].canvas.content = 'berubah';
    expect(st.canvasDoc.content).toBe('isi');
    expect(hasCanvasMaterial(emptyCanvasState(), messages)).toBe(true);
    expect(hasCanvasMaterial(emptyCanvasState(), [{ role: 'assistant', content: 'x', chart: { labels: [] } }])).toBe(false);
  });
});
