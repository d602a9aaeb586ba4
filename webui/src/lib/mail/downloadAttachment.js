// Saves the n-th attachment of a mail under a name that fits its content.
import { fetchFileContent, saveBlobAs } from '../api/client.js';
import { notifyError } from '../notices/notices.js';
import { failureText } from '../api/failureText.js';
import { attachmentFileName } from './attachmentName.js';

/** @param {string} fileId @param {number} n from 1 @param {string} [logicalName] */
export async function downloadAttachment(fileId, n, logicalName = '') {
  try {
    const blob = await fetchFileContent(fileId, true);
    const head = new Uint8Array(await blob.slice(0, 4096).arrayBuffer());
    saveBlobAs(blob, attachmentFileName(n, { logicalName, type: blob.type, head }));
  } catch (error) {
    notifyError('E-SYS-001', failureText(error) || 'Gagal unduh lampiran');
  }
}
