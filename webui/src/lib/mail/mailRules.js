// The mail page's rules: the send request, the targets of a scope, the attachment list, the OPD
// search, the sender and addressee lines and the time format.

/**
 * The body of one send, keys in the order the portal expects.
 * @param {string} subject  as typed; trimmed here
 * @param {string} body     sent exactly as typed
 * @param {string} opdId
 * @param {string[]} attachmentIds
 */
export function mailSendRequest(subject, body, opdId, attachmentIds) {
  const title = String(subject ?? '').trim();
  const content = String(body ?? '');
  return {
    subject: title,
    body: content,
    to_opd_id: opdId,
    attachment_file_ids: [...attachmentIds],
    attach_letter: true,
    letter_title: title,
    letter_content: content
  };
}

/**
 * @param {'one' | 'multi' | 'all'} scope
 * @param {{oneId: string, multiIds: string[], opds: Array<{id?: string}>}} choice
 * @returns {string[]}
 */
export function sendTargets(scope, { oneId, multiIds, opds }) {
  if (scope === 'all') return opds.map((opd) => String(opd?.id ?? '')).filter((id) => id !== '');
  if (scope === 'multi') return multiIds.filter((id) => id !== '');
  return oneId ? [oneId] : [];
}

// The OPD field's choosing rules are shared with the API key dialogs.
export { matchingOpds as filterOpds, toggleChoice as toggleChosen } from '../components/opdChoice.js';

function randomTail() {
  let tail = '';
  while (tail.length < 5) tail += Math.floor(Math.random() * 36).toString(36);
  return tail;
}

/** @param {{name: string, size: number, lastModified: number}} file */
export function localAttachmentKey(file, tail = randomTail()) {
  return ['local', file.name, file.size, file.lastModified, tail].join('-');
}

export function driveAttachmentKey(fileId) {
  return `drive-${fileId}`;
}

/**
 * @typedef {{key: string, name: string, source: 'local', file: File} |
 *           {key: string, name: string, source: 'drive', fileId: string}} MailAttachmentItem
 */

/**
 * The list with the chosen local files added; a file whose name and size match a local item
 * already listed is skipped.
 * @param {MailAttachmentItem[]} items
 * @param {Iterable<File>} files
 * @returns {MailAttachmentItem[]}
 */
export function withLocalFiles(items, files) {
  const next = [...items];
  for (const file of files) {
    const duplicate = next.some(
      (item) => item.source === 'local' && item.file.name === file.name && item.file.size === file.size
    );
    if (!duplicate) next.push({ key: localAttachmentKey(file), name: file.name, source: 'local', file });
  }
  return next;
}

/**
 * @param {MailAttachmentItem[]} items
 * @param {{file_id?: string, logical_name?: string}} file
 * @returns {{items: MailAttachmentItem[], added: boolean, close: boolean}}
 */
export function withDriveFile(items, file) {
  const id = String(file?.file_id ?? '');
  if (id === '') return { items, added: false, close: false };
  if (items.some((item) => item.source === 'drive' && item.fileId === id)) return { items, added: false, close: true };
  const name = String(file.logical_name ?? '') || 'Berkas Drive';
  return { items: [...items, { key: driveAttachmentKey(id), name, source: 'drive', fileId: id }], added: true, close: true };
}

/** @param {{from_display_name?: string, from_username?: string}} mail */
export function senderName(mail) {
  return mail.from_display_name || mail.from_username || '';
}

/** The list row's addressee after the arrow, or '' for none. */
export function rowAddressee(mail) {
  if (mail.to_opd_nama) return mail.to_opd_nama;
  return mail.to_admin ? 'Admin' : '';
}

/** The detail view's "Tujuan". */
export function detailAddressee(mail) {
  if (mail.to_opd_nama) return mail.to_opd_nama;
  return mail.to_admin ? 'Administrator' : '-';
}

const TIME_FORMAT = { day: '2-digit', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' };

export function formatMailTime(value) {
  if (!value) return '';
  try {
    const date = new Date(value);
    return new Intl.DateTimeFormat('id-ID', /** @type {Intl.DateTimeFormatOptions} */ (TIME_FORMAT)).format(date);
  } catch {
    return String(value);
  }
}

export function attachmentIds(mail) {
  return Array.isArray(mail?.attachment_file_ids) ? mail.attachment_file_ids.filter((id) => typeof id === 'string' && id !== '') : [];
}
