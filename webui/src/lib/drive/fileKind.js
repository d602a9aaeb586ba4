// File kinds by extension: what the drive's icons and the preview kit decide by.

/** @typedef {'img'|'vid'|'audio'|'pdf'|'html'|'md'|'doc'|'xls'|'ppt'|'zip'|'code'|'text'|'file'} FileKind */

/** @type {ReadonlyArray<[FileKind, string[]]>} */
export const FILE_KIND_TABLE = Object.freeze([
  ['img', ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'tif', 'tiff', 'heic', 'avif']],
  ['vid', ['mp4', 'mov', 'webm', 'mkv', 'avi', 'm4v', '3gp']],
  ['audio', ['mp3', 'wav', 'ogg', 'm4a', 'flac', 'aac', 'wma', 'opus']],
  ['pdf', ['pdf']],
  ['html', ['html', 'htm', 'xhtml']],
  ['md', ['md', 'markdown', 'mdx']],
  ['doc', ['doc', 'docx', 'odt', 'rtf', 'dotx', 'dot']],
  ['xls', ['xls', 'xlsx', 'ods', 'csv', 'tsv', 'xlsm', 'xlsb', 'xltx']],
  ['ppt', ['ppt', 'pptx', 'odp', 'ppsx', 'potx']],
  ['zip', ['zip', 'rar', '7z', 'tar', 'gz', 'tgz', 'bz2']],
  [
    'code',
    ['js', 'ts', 'tsx', 'jsx', 'mjs', 'cjs', 'css', 'scss', 'sass', 'less', 'py', 'go', 'java', 'c', 'cpp', 'cc', 'h', 'hpp', 'rs', 'php', 'rb', 'sh', 'bash', 'zsh', 'ps1', 'bat', 'cmd', 'json', 'jsonc', 'xml', 'yml', 'yaml', 'toml', 'ini', 'conf', 'cfg', 'env', 'sql', 'vue', 'svelte', 'kt', 'swift', 'dart', 'lua', 'r', 'pl', 'pm', 'cs', 'fs', 'vb', 'gradle', 'makefile', 'dockerfile', 'gitignore', 'editorconfig']
  ],
  ['text', ['txt', 'log', 'text', 'nfo', 'asc', 'csvbak']]
]);

/** @type {Map<string, FileKind>} */
const KIND_BY_EXTENSION = new Map(FILE_KIND_TABLE.flatMap(([kind, extensions]) => extensions.map((ext) => [ext, kind])));

/** The text after the last "." in lower case, or empty without a dot. */
export function fileExtension(name) {
  const text = String(name ?? '');
  const dot = text.lastIndexOf('.');
  return dot < 0 ? '' : text.slice(dot + 1).toLowerCase();
}

/** @returns {FileKind} */
export function fileKindOf(name) {
  return KIND_BY_EXTENSION.get(fileExtension(name)) ?? 'file';
}
