// One attempt at sending a mail to its targets: upload what is still local, then one request per
// target still waiting, one after the other. The ledger it returns says how far it got.
import { apiRequest, uploadFile } from '../api/client.js';
import { fetchRoots } from '../drive/driveApi.js';
import { mailSendRequest } from './mailRules.js';
import { markSent, markUploaded, pendingTargets } from './sendLedger.js';

export const NO_ROOT_MESSAGE = 'Tidak ada folder Drive untuk unggah lampiran';

/**
 * @param {{subject: string, body: string, targets: string[], items: import('./mailRules.js').MailAttachmentItem[],
 *          ledger: import('./sendLedger.js').SendLedger}} mail
 * @param {{request?: typeof apiRequest, upload?: typeof uploadFile, roots?: typeof fetchRoots}} [io]
 * @returns {Promise<{ledger: import('./sendLedger.js').SendLedger, error: unknown}>}
 */
export async function sendMailOnce(mail, io = {}) {
  const request = io.request ?? apiRequest;
  const upload = io.upload ?? uploadFile;
  const roots = io.roots ?? fetchRoots;
  let ledger = mail.ledger;
  try {
    /** @type {string[]} */
    const ids = [];
    for (const item of mail.items) {
      if (item.source === 'drive') {
        ids.push(item.fileId);
        continue;
      }
      const done = ledger.uploaded[item.key];
      if (done) {
        ids.push(done);
        continue;
      }
      if (!ledger.rootId) {
        const [first] = await roots();
        if (!first?.id) throw new Error(NO_ROOT_MESSAGE);
        ledger = { ...ledger, rootId: String(first.id) };
      }
      const stored = await upload(item.file, ledger.rootId, item.file.name);
      const fileId = stored && typeof stored === 'object' ? stored.file_id : undefined;
      if (typeof fileId === 'string' && fileId !== '') {
        ledger = markUploaded(ledger, item.key, fileId);
        ids.push(fileId);
      }
    }
    for (const target of pendingTargets(ledger, mail.targets)) {
      await request('/api/v1/mail', {
        method: 'POST',
        body: JSON.stringify(mailSendRequest(mail.subject, mail.body, target, ids))
      });
      ledger = markSent(ledger, target);
    }
    return { ledger, error: null };
  } catch (error) {
    return { ledger, error };
  }
}
