// Colours and marks of the file icons by kind.

/** @type {Record<string, {color: string, accent?: string, mark?: string}>} */
export const GLYPHS = Object.freeze({
  folder: { color: '#e8a317', accent: '#f6c94d' },
  pdf: { color: '#b3261e', mark: 'PDF' },
  doc: { color: '#2b579a', mark: 'W' },
  xls: { color: '#1d6f42', mark: 'X' },
  ppt: { color: '#c43e1c', mark: 'P' },
  html: { color: '#e34f26' },
  img: { color: '#247b50' },
  vid: { color: '#7b1fa2' },
  audio: { color: '#00897b' },
  zip: { color: '#f9a825', accent: '#5d4037' },
  code: { color: '#455a64' },
  text: { color: '#607d8b' },
  md: { color: '#607d8b' },
  file: { color: '#78909c' }
});

export function glyphFor(kind) {
  return GLYPHS[kind] ?? GLYPHS.file;
}
