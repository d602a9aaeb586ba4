// The kinds of canvas documents and their labels.

/** @type {Array<[string[], string]>} */
const KIND_WORDS = [
  [['html', 'htm'], 'html'],
  [['md', 'markdown'], 'markdown'],
  [['pdf'], 'pdf'],
  [['xlsx', 'xls', 'csv', 'excel'], 'xlsx'],
  [['docx', 'doc', 'word'], 'docx'],
  [['pptx', 'ppt', 'slides'], 'pptx'],
  [['code', 'js', 'ts', 'css', 'python', 'go'], 'code']
];

export function canvasKindOf(word) {
  const lower = String(word ?? '').trim().toLowerCase();
  for (const [words, kind] of KIND_WORDS) if (words.includes(lower)) return kind;
  return 'text';
}

export function kindLabel(kind) {
  switch (String(kind ?? '').toLowerCase()) {
    case 'pptx':
    case 'ppt':
      return 'PPTX';
    case 'pdf':
      return 'PDF';
    case 'docx':
    case 'doc':
      return 'Word';
    case 'xlsx':
    case 'xls':
      return 'Sheet';
    case 'html':
      return 'HTML';
    case 'chart':
      return 'Grafik';
    default:
      return 'Canvas';
  }
}

export function projectLabel(project) {
  const label = kindLabel(project.kind);
  const title = String(project.title ?? '').trim();
  return title ? `${label} · ${title}` : label;
}

export function sourceLabel(kind) {
  switch (kind) {
    case 'html':
    case 'code':
      return 'Kode';
    case 'pdf':
      return 'PDF';
    case 'xlsx':
      return 'Sheet';
    case 'docx':
      return 'Docs';
    case 'pptx':
      return 'PPTX';
    default:
      return 'Sumber';
  }
}

/** The native save format of a canvas kind, with its button label; null for none. */
export function nativeFormat(kind) {
  if (kind === 'docx') return { format: 'docx', label: 'Word' };
  if (kind === 'xlsx') return { format: 'xlsx', label: 'Excel' };
  if (kind === 'pptx') return { format: 'pptx', label: 'PPTX' };
  return null;
}

/** The format the save dialog starts with. */
export function presetFormat(kind) {
  const native = nativeFormat(kind);
  if (native) return native.format;
  if (kind === 'pdf') return 'pdf';
  if (kind === 'html') return 'html';
  return 'md';
}
