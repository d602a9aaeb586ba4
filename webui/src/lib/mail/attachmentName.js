// The name a downloaded mail attachment is saved under. A mail lists only file ids, so the name
// comes from what is known of the file (its logical name), else from its content: a PDF saved as
// .docx would not open.

const BY_TYPE = Object.freeze({
  'application/pdf': 'pdf',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document': 'docx',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet': 'xlsx',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation': 'pptx',
  'application/msword': 'doc',
  'application/vnd.ms-excel': 'xls',
  'application/vnd.ms-powerpoint': 'ppt',
  'application/zip': 'zip',
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'text/plain': 'txt',
  'text/csv': 'csv'
});

function startsWith(bytes, prefix) {
  return prefix.every((byte, at) => bytes[at] === byte);
}

/** An OOXML package names its main part near the start of the archive. */
function zipKind(bytes) {
  const text = new TextDecoder('latin1').decode(bytes.subarray(0, Math.min(bytes.length, 4096)));
  if (text.includes('word/')) return 'docx';
  if (text.includes('xl/')) return 'xlsx';
  if (text.includes('ppt/')) return 'pptx';
  return 'zip';
}

/** @param {Uint8Array} bytes the first bytes of the content */
export function sniffExtension(bytes) {
  if (startsWith(bytes, [0x25, 0x50, 0x44, 0x46])) return 'pdf';
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47])) return 'png';
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return 'jpg';
  if (startsWith(bytes, [0x47, 0x49, 0x46, 0x38])) return 'gif';
  if (startsWith(bytes, [0x50, 0x4b, 0x03, 0x04])) return zipKind(bytes);
  if (startsWith(bytes, [0xd0, 0xcf, 0x11, 0xe0])) return 'doc';
  return '';
}

/** @param {string} type a Content-Type, parameters allowed */
export function extensionForType(type) {
  const bare = String(type ?? '').split(';')[0].trim().toLowerCase();
  return BY_TYPE[bare] ?? '';
}

/** A logical name is usable as a file name when it has no path parts and is not blank. */
function usableName(name) {
  const text = String(name ?? '').trim();
  if (text === '' || text === '.' || text === '..' || /[\\/\u0000-\u001f]/.test(text)) return '';
  return text;
}

/**
 * @param {number} n  the attachment's place in the mail, from 1
 * @param {{logicalName?: string, type?: string, head?: Uint8Array}} known
 */
export function attachmentFileName(n, { logicalName, type, head } = {}) {
  const named = usableName(logicalName);
  if (named) return named;
  const ext = extensionForType(type) || (head ? sniffExtension(head) : '') || 'bin';
  return `lampiran-surat-${n}.${ext}`;
}
