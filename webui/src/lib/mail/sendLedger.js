// What a send to several OPDs has already done, so that a retry after a failure neither sends the
// mail again to the OPDs that got it nor uploads the local attachments again. The record holds only
// for the same mail: another subject, body or attachment list starts afresh.

/**
 * @typedef {{fingerprint: string, sent: string[], uploaded: Record<string, string>, rootId: string}} SendLedger
 */

/** @param {string} subject @param {string} body @param {Array<{key: string}>} items */
export function mailFingerprint(subject, body, items) {
  return JSON.stringify([String(subject ?? '').trim(), String(body ?? ''), items.map((item) => item.key)]);
}

/** @returns {SendLedger} */
export function emptyLedger(fingerprint = '') {
  return { fingerprint, sent: [], uploaded: {}, rootId: '' };
}

/** The ledger to use for this attempt: the earlier one when it is for the same mail. */
export function ledgerFor(previous, fingerprint) {
  return previous && previous.fingerprint === fingerprint ? previous : emptyLedger(fingerprint);
}

/** The targets still to send to, in order. */
export function pendingTargets(ledger, targets) {
  return targets.filter((id) => !ledger.sent.includes(id));
}

/** @returns {SendLedger} */
export function markSent(ledger, opdId) {
  return ledger.sent.includes(opdId) ? ledger : { ...ledger, sent: [...ledger.sent, opdId] };
}

/** @returns {SendLedger} */
export function markUploaded(ledger, key, fileId) {
  return { ...ledger, uploaded: { ...ledger.uploaded, [key]: fileId } };
}

/** How many of the targets have the mail. */
export function sentCount(ledger, targets) {
  return targets.filter((id) => ledger.sent.includes(id)).length;
}

/** The success notice after every target has the mail. */
export function sentNotice(targets) {
  return targets.length > 1 ? `Surat terkirim ke ${targets.length} OPD` : 'Surat terkirim';
}

/** The failure notice: the error, and how far the send got when some OPDs have the mail. */
export function failedNotice(errorText, ledger, targets) {
  const done = sentCount(ledger, targets);
  const text = String(errorText ?? '').trim() || 'Gagal simpan';
  return done > 0 ? `${text} (sudah terkirim ke ${done} dari ${targets.length} OPD)` : text;
}
