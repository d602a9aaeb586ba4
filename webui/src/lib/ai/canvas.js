// The document canvas's rules: fenced documents in answers, projects with versions, the deck
// revisions the page applies itself, the table reading and the export text. The functions work
// on a plain canvas state object, so the page and the tests share them.
import { kindLabel } from './canvasKinds.js';
import { canvasHasContent, chartHasLabels } from './wire.js';

/**
 * @typedef {{kind: string, title: string, content: string}} CanvasDoc
 * @typedef {{content: string, title: string, chart?: any, at: number}} CanvasVersion
 * @typedef {{id: string, kind: string, title: string, versions: CanvasVersion[], versionIndex: number}} CanvasProject
 * @typedef {{canvasDoc: CanvasDoc | null, lastChart: any, projects: CanvasProject[], activeProjectId: string,
 *   chartView: boolean, canvasOpen: boolean, versionMenu: boolean, pendingRevision: string | null}} CanvasState
 */

/** @returns {CanvasState} */
export function emptyCanvasState() {
  return {
    canvasDoc: null,
    lastChart: null,
    projects: [],
    activeProjectId: '',
    chartView: false,
    canvasOpen: false,
    versionMenu: false,
    pendingRevision: null
  };
}

const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// ---- fenced documents ----

/** @type {Array<[string[], string, string]>} */
const FENCE_KINDS = [
  [['html', 'htm'], 'html', 'Desain HTML'],
  [['pdf'], 'pdf', 'Dokumen PDF'],
  [['xlsx', 'xls', 'csv'], 'xlsx', 'Tabel Excel'],
  [['docx', 'doc'], 'docx', 'Dokumen Word'],
  [['pptx', 'ppt'], 'pptx', 'Presentasi'],
  [['javascript', 'js', 'typescript', 'ts', 'css', 'python', 'py', 'go', 'json', 'code'], 'code', 'Kode'],
  [['markdown', 'md'], 'markdown', 'Dokumen']
];

/** Every fenced block of a text with its info line and body; an unclosed fence runs to the end. */
export function fencedBlocks(text) {
  const blocks = [];
  const pattern = /```([^\n`]*)\n?([\s\S]*?)(?:```|$)/g;
  for (const match of String(text ?? '').matchAll(pattern)) {
    if (match[0] === '```' && match.index === String(text).length - 3) break;
    blocks.push({ info: match[1].trim().toLowerCase(), body: match[2], raw: match[0] });
  }
  return blocks;
}

const infoWords = (info) => info.split(/[^a-z0-9_+-]+/).filter(Boolean);

/**
 * The document an answer text carries in a fenced block. The known kinds come first in their
 * order; a chart fence becomes a document that draws it; a block of any other kind is kept as a
 * code canvas rather than vanishing (the chat's text drops every fenced block).
 * @returns {CanvasDoc | null}
 */
export function detectFencedCanvas(text) {
  const blocks = fencedBlocks(text).filter((block) => block.body.trim() !== '');
  if (blocks.length === 0) return null;
  for (const [words, kind, title] of FENCE_KINDS) {
    const block = blocks.find((b) => infoWords(b.info).some((word) => words.includes(word)));
    if (block) return { kind, title, content: block.body.trim() };
  }
  const chart = blocks.find((b) => b.info.startsWith('chart'));
  if (chart) return { kind: 'markdown', title: 'Grafik', content: `\`\`\`chart\n${chart.body.trim()}\n\`\`\`` };
  return { kind: 'code', title: 'Kode', content: blocks[0].body.trim() };
}

// ---- projects and versions ----

const normTitle = (t) => String(t ?? '').trim().toLowerCase().replace(/\s+/g, ' ').slice(0, 96);

export function titlesSimilar(a, b) {
  const x = normTitle(a);
  const y = normTitle(b);
  if (x === '' || y === '' || x === y) return true;
  const k = Math.min(18, x.length, y.length);
  if (k >= 8 && (x.startsWith(y.slice(0, k)) || y.startsWith(x.slice(0, k)))) return true;
  return x.includes(y) || y.includes(x);
}

const REVISION_WORDS =
  /(^|[^\p{L}\p{N}_])(revisi|perbaiki|ubah|ganti|update|edit|hapus|tambah|ringkas|perbarui|sesuaikan|warna|tema|layout|desain|slide)(?![\p{L}\p{N}_])/iu;
const NEW_WORDS = /(^|[^\p{L}\p{N}_])(baru|new)(?![\p{L}\p{N}_])/iu;
const MAKE_WORDS =
  /(^|[^\p{L}\p{N}_])(buat|buatkan)\s+(ppt|pptx|pdf|word|docx|html|surat|presentasi|laporan|sheet|excel)(?![\p{L}\p{N}_])/iu;

export function isRevisionRequest(text) {
  return REVISION_WORDS.test(String(text ?? ''));
}

export function isNewRequest(text) {
  const t = String(text ?? '');
  return !isRevisionRequest(t) && (NEW_WORDS.test(t) || MAKE_WORDS.test(t));
}

/** @param {CanvasState} st  @param {CanvasDoc} canvas  @param {string} userText */
export function findProject(st, canvas, userText) {
  const active = st.projects.find((p) => p.id === st.activeProjectId);
  // A version joins only a project of its own kind: a deck shown as an HTML version would render wrongly.
  if (
    active &&
    active.kind === canvas.kind &&
    (titlesSimilar(active.title, canvas.title) ||
      isRevisionRequest(userText) ||
      (st.canvasOpen && !isNewRequest(userText)))
  ) {
    return active;
  }
  return st.projects.find((p) => p.kind === canvas.kind && titlesSimilar(p.title, canvas.title)) ?? null;
}

function newProjectId(st, kind, now) {
  let t = now;
  let id = `cp-${t.toString(36)}-${kind}`;
  while (st.projects.some((p) => p.id === id)) id = `cp-${(++t).toString(36)}-${kind}`;
  return id;
}

/** @param {CanvasState} st  @param {CanvasProject} project  @param {number} index */
export function selectVersion(st, project, index) {
  const i = Math.max(0, Math.min(project.versions.length - 1, Math.trunc(Number(index) || 0)));
  const version = project.versions[i];
  const title = version.title || project.title;
  st.canvasDoc = { kind: project.kind, title, content: version.content };
  st.chartView = false;
  if (chartHasLabels(version.chart)) st.lastChart = copy(version.chart);
  project.versionIndex = i;
  project.title = title;
  st.activeProjectId = project.id;
  st.versionMenu = false;
}

/**
 * @param {CanvasState} st  @param {CanvasDoc} canvas  @param {any} chart
 * @param {string} userText  the request this canvas answers
 */
export function addCanvasVersion(st, canvas, chart, userText, now = Date.now()) {
  if (!canvas || !canvas.content) return;
  const kind = canvas.kind;
  const found = findProject(st, canvas, userText);
  const title = canvas.title || found?.title || kindLabel(kind);
  /** @type {CanvasVersion} */
  const version = { content: canvas.content, title, at: now };
  if (chartHasLabels(chart)) version.chart = copy(chart);
  if (!found) {
    const project = { id: newProjectId(st, kind, now), kind, title, versions: [version], versionIndex: 0 };
    st.projects.push(project);
    st.activeProjectId = project.id;
    st.canvasDoc = { kind, title, content: canvas.content };
  } else if (found.versions[found.versions.length - 1]?.content === canvas.content) {
    selectVersion(st, found, found.versions.length - 1);
  } else {
    found.versions.push(version);
    found.title = title;
    found.versionIndex = found.versions.length - 1;
    st.activeProjectId = found.id;
    st.canvasDoc = { kind: found.kind, title, content: canvas.content };
  }
  st.versionMenu = false;
}

/** Typing in the source view changes the shown version in place; it adds none. */
export function editCanvasContent(st, content) {
  if (!st.canvasDoc) return;
  st.canvasDoc = { ...st.canvasDoc, content };
  const project = st.projects.find((p) => p.id === st.activeProjectId);
  const version = project?.versions[project.versionIndex];
  if (version) {
    version.content = content;
    version.title = st.canvasDoc.title;
  }
}

/** A title committed from the pane's head. */
export function renameCanvas(st, text) {
  const title = String(text ?? '').replace(/\s+/g, ' ').trim();
  if (!title) return;
  if (st.canvasDoc) st.canvasDoc = { ...st.canvasDoc, title };
  if (st.lastChart) st.lastChart = { ...st.lastChart, title };
  const project = st.projects.find((p) => p.id === st.activeProjectId);
  if (project) {
    project.title = title;
    const version = project.versions[project.versionIndex];
    if (version) version.title = title;
  }
}

/** @param {CanvasState} st  @param {any[]} messages  @param {any} record */
export function hydrateProjects(st, messages, record, now = Date.now()) {
  if (Array.isArray(record?.canvasProjects) && record.canvasProjects.length > 0) {
    st.projects = record.canvasProjects
      .filter((p) => Array.isArray(p?.versions) && p.versions.length > 0)
      .map((p) => {
        const versions = copy(p.versions);
        const versionIndex = Math.max(0, Math.min(versions.length - 1, Math.trunc(Number(p.versionIndex) || 0)));
        return { ...copy(p), versions, versionIndex };
      });
    const wanted = st.projects.find((p) => p.id === record.activeProjectId);
    st.activeProjectId = wanted?.id ?? st.projects[st.projects.length - 1]?.id ?? '';
    return;
  }
  /** @type {CanvasProject[]} */
  const rebuilt = [];
  let last = null;
  for (const message of messages) {
    if (message.role !== 'assistant' || !canvasHasContent(message.canvas)) continue;
    const c = message.canvas;
    const kind = c.kind || 'text';
    let project = rebuilt.find((p) => p.kind === kind && titlesSimilar(p.title, c.title));
    if (!project) {
      project = { id: `cp-hyd-${rebuilt.length}-${kind}`, kind, title: c.title || kindLabel(kind), versions: [], versionIndex: 0 };
      rebuilt.push(project);
    }
    if (!project.versions.some((v) => v.content === c.content)) {
      /** @type {CanvasVersion} */
      const version = { content: c.content, title: c.title || project.title, at: now };
      if (chartHasLabels(message.chart)) version.chart = copy(message.chart);
      project.versions.push(version);
    }
    project.versionIndex = project.versions.length - 1;
    if (c.title) project.title = c.title;
    last = project;
  }
  st.projects = rebuilt;
  st.activeProjectId = last?.id ?? '';
}

/** The canvas of a chat being opened: its projects, else its last document and chart. */
export function restoreCanvas(st, messages, record, now = Date.now()) {
  hydrateProjects(st, messages, record, now);
  st.chartView = false;
  st.versionMenu = false;
  const lastMessage = (test) => [...messages].reverse().find((m) => m.role === 'assistant' && test(m));
  st.lastChart = chartHasLabels(record?.lastChart)
    ? copy(record.lastChart)
    : copy(lastMessage((m) => chartHasLabels(m.chart))?.chart) ?? null;
  const active = st.projects.find((p) => p.id === st.activeProjectId);
  if (active) {
    selectVersion(st, active, active.versionIndex);
    return;
  }
  st.canvasDoc = canvasHasContent(record?.canvasDoc)
    ? copy(record.canvasDoc)
    : copy(lastMessage((m) => canvasHasContent(m.canvas))?.canvas) ?? null;
}

/** Whether there is anything to show in the pane. */
export function hasCanvasMaterial(st, messages) {
  return (
    chartHasLabels(st.lastChart) ||
    canvasHasContent(st.canvasDoc) ||
    messages.some((m) => canvasHasContent(m.canvas) || chartHasLabels(m.chart))
  );
}

/** The canvas and chart on screen, copied into the answer at `index`. */
export function attachCanvasToMessage(st, messages, index) {
  const message = messages[index];
  if (!message || message.role !== 'assistant') return;
  if (canvasHasContent(st.canvasDoc)) message.canvas = copy(st.canvasDoc);
  if (chartHasLabels(st.lastChart)) message.chart = copy(st.lastChart);
}

// ---- deck revisions ----

const LAYOUTS = ['classic', 'bold', 'minimal', 'card', 'split'];
const THEMES = ['ocean', 'mint', 'sunset', 'coral', 'royal', 'mono', 'paper', 'aurora'];
const LAYOUT_COMMENT = /<!--\s*layout\s*:\s*([A-Za-z0-9_-]+)\s*-->/i;
const THEME_COMMENT = /<!--\s*theme\s*:\s*([A-Za-z0-9_-]+)\s*-->/i;
const HEADER_COMMENTS = /<!--\s*(?:theme|color|layout)\s*:\s*[A-Za-z0-9_-]+\s*-->/gi;

/** The request text when it asks for a change the page can make to a deck itself; else null. */
export function pendingRevisionFrom(text) {
  const raw = String(text ?? '');
  const t = raw.replace(/tanpa\s+revisi/gi, '');
  const asks =
    /revisi\s*\d|ganti|ubah|ringkas|tambah|hapus|layout\s*ke|theme\s*ke|warna|jadi\s*\d+\s*slide/i.test(t);
  return asks ? raw : null;
}

export function isDeckCanvas(canvas) {
  if (!canvas || !canvas.content) return false;
  if (canvas.kind === 'pptx') return true;
  return /<!--\s*(theme|color|layout)\s*:/i.test(canvas.content) || /(^|\n)[ \t]*-+[ \t]*(\n|$)/.test(canvas.content);
}

function nextOf(list, current) {
  return list.find((name) => name !== current) ?? list[0];
}

const wholeWord = (word) => new RegExp(`(^|[^\\p{L}\\p{N}_])${word}(?![\\p{L}\\p{N}_])`, 'iu');

/** Cuts a deck into its header comments and slides. */
function deckParts(deck) {
  const comments = deck.match(HEADER_COMMENTS) ?? [];
  const rest = deck.replace(HEADER_COMMENTS, '');
  const slides = [];
  let current = [];
  for (const line of rest.replace(/\r\n/g, '\n').split('\n')) {
    if (/^-+$/.test(line.trim())) {
      slides.push(current.join('\n'));
      current = [];
    } else current.push(line);
  }
  slides.push(current.join('\n'));
  return { comments, slides: slides.map((s) => s.trim()).filter((s) => s !== '') };
}

export function setSlideCount(deck, n) {
  const { comments, slides } = deckParts(String(deck ?? ''));
  const count = Math.max(1, Math.min(20, Math.trunc(n)));
  const kept = slides.slice(0, count);
  while (kept.length < count) kept.push(`# Bagian ${kept.length + 1}\nKonten tambahan`);
  return (comments.length ? `${comments.join('\n')}\n` : '') + kept.join('\n-\n');
}

const QUOTED = /["'“”‘’]([^"'“”‘’]{1,80})["'“”‘’]/g;
const CHROME_LABELS = ['main.bold', 'main · bold', 'mint · minimal', 'mint - minimal', 'mint · bold'];

export function deletionPhrases(text) {
  const t = String(text ?? '');
  const phrases = [];
  for (const match of t.matchAll(QUOTED)) phrases.push(match[1]);
  for (const match of t.matchAll(/(^|[^\p{L}\p{N}_])slide\s*(\d+)(?![\p{L}\p{N}_])/giu)) {
    phrases.push(`Slide ${match[2]}`, `SLIDE ${match[2]}`, `slide ${match[2]}`);
  }
  if (/hapus/i.test(t) && /main\.?\s*bold|mint|minimal|pojok|label\s*tema|chrome/i.test(t)) phrases.push(...CHROME_LABELS);
  return [...new Set(phrases.filter((p) => p !== ''))];
}

const escapeRegex = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function removePhrases(deck, phrases) {
  let text = String(deck ?? '');
  for (const phrase of phrases) {
    const p = phrase.trim();
    if (p.length < 2) continue;
    text = text.replace(new RegExp(escapeRegex(p), 'gi'), '');
  }
  return text
    .replace(/^[ \t]*#{1,6}[ \t]*$/gm, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/**
 * A deck changed as the request asks (layout, theme, slide count, deletions); other canvases
 * come back unchanged. `normalize` is the deck normaliser of the document engine.
 * @param {string} text  @param {CanvasDoc} canvas  @param {(deck: string) => string} normalize
 */
export function reviseDeck(text, canvas, normalize) {
  if (!canvas || !canvas.content) return canvas;
  if (['pdf', 'docx', 'xlsx', 'html', 'code'].includes(canvas.kind) || !isDeckCanvas(canvas)) return canvas;
  const t = String(text ?? '');
  let deck = canvas.content;
  const changeWord = /ganti|ubah/i.test(t);

  let layout = (/layout\s*(?:ke|:|=)\s*(classic|bold|minimal|card|split)(?![\p{L}\p{N}_])/iu.exec(t) ?? [])[1];
  if (!layout && changeWord && /desain|layout/i.test(t) && !/warna|theme|color|hapus/i.test(t)) {
    layout = nextOf(LAYOUTS, (LAYOUT_COMMENT.exec(deck)?.[1] ?? 'classic').toLowerCase());
  }
  let theme = (/theme\s*(?:ke|:|=)\s*([A-Za-z0-9_-]+)/i.exec(t) ?? [])[1];
  if (!theme && changeWord && /warna|theme|color/i.test(t) && !/hapus/i.test(t)) {
    theme =
      THEMES.find((name) => wholeWord(name).test(t)) ??
      nextOf(THEMES, (THEME_COMMENT.exec(deck)?.[1] ?? 'ocean').toLowerCase());
  }
  if (layout) {
    const comment = `<!-- layout: ${layout.toLowerCase()} -->`;
    deck = LAYOUT_COMMENT.test(deck) ? deck.replace(LAYOUT_COMMENT, comment) : `${comment}\n${deck}`;
  }
  if (theme) {
    const comment = `<!-- theme: ${theme.toLowerCase()} -->`;
    deck = THEME_COMMENT.test(deck) ? deck.replace(THEME_COMMENT, comment) : `${comment}\n${deck}`;
  }
  const count =
    /(?:tepat|menjadi|jadi)\s*(\d+)\s*slide/i.exec(t) ??
    /ringkas[\s\S]{0,40}?(\d+)\s*slide/i.exec(t) ??
    /tambah(?:kan)?[\s\S]{0,40}?(\d+)\s*slide/i.exec(t);
  if (count) deck = setSlideCount(deck, Number(count[1]));
  if (/hapus/i.test(t)) {
    deck = removePhrases(deck, deletionPhrases(t));
    if (/(^|[^\p{L}\p{N}_])slide\s*\d+(?![\p{L}\p{N}_])/iu.test(t)) {
      deck = deck
        .replace(/^[ \t]*#*[ \t]*slide[ \t]*\d+[ \t]*(\n|$)/gim, '')
        .replace(/(^|[^\p{L}\p{N}_])slide\s*\d+(?![\p{L}\p{N}_])/giu, '$1');
    }
  }
  return { ...canvas, kind: 'pptx', content: normalize(deck) };
}

/**
 * After an answer: the request's deck change is made by the page when the assistant did not,
 * as a new version. True when a revision was applied.
 */
export function applyPendingRevision(st, normalize, now = Date.now()) {
  const pending = st.pendingRevision;
  if (!pending || !st.canvasDoc || !st.canvasDoc.content || !isDeckCanvas(st.canvasDoc)) return false;
  const revised = reviseDeck(pending, { ...st.canvasDoc, kind: 'pptx' }, normalize);
  addCanvasVersion(st, revised, st.lastChart, pending, now);
  st.pendingRevision = null;
  return true;
}

// ---- tables and export text ----

export function parseCanvasTable(content) {
  return String(content ?? '')
    .replace(/\r\n/g, '\n')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => {
      if (line.includes('\t')) return line.split('\t');
      if (line.startsWith('|')) return line.split('|').map((cell) => cell.trim()).slice(1, -1);
      return line.split(',');
    });
}

export function canvasExportText(st) {
  if (st.canvasDoc && st.canvasDoc.content) return st.canvasDoc.content;
  const chart = st.lastChart;
  if (!chartHasLabels(chart)) return '';
  const sets = Array.isArray(chart.datasets) ? chart.datasets : [];
  const names = sets.length ? sets.map((s) => s?.label || 'Data') : ['Data'];
  const lines = [
    `# ${chart.title || 'Grafik'}`,
    '',
    `| Label | ${names.join(' | ')} |`,
    `| - | ${names.map(() => '-').join(' | ')} |`
  ];
  chart.labels.forEach((label, i) => {
    const values = sets.map((s) => (Array.isArray(s?.data) && s.data[i] !== undefined && s.data[i] !== null ? s.data[i] : ''));
    lines.push(`| ${label} | ${values.join(' | ')} |`);
  });
  return lines.join('\n');
}
