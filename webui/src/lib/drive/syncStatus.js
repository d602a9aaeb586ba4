// What the drive shows of the server's sync state: badges on files in progress and the count of
// files waiting for their content. Read from the last folder load only; nothing polls.

/** @param {string | undefined} status */
export function isSyncing(status) {
  return status === 'pending' || status === 'extracting';
}

/** @param {Array<{status?: string}>} files */
export function pendingCount(files) {
  return files.filter((file) => file.status === 'pending').length;
}

/** The sync toast's text, or null when it has nothing to say. */
export function syncToastText(count, online) {
  if (count <= 0) return null;
  return online ? `Sinkron ${count} berkas` : 'Menunggu jaringan';
}
