// The count of the open folder's files waiting for their content, and the sync toast's words.
// Read from the last folder load only; nothing polls.

/** @param {Array<{status?: string}>} files */
export function pendingCount(files) {
  return files.filter((file) => file.status === 'pending').length;
}

/** The sync toast's text, or null when it has nothing to say. */
export function syncToastText(count, online) {
  if (count <= 0) return null;
  return online ? `Sinkron ${count} berkas` : 'Menunggu jaringan';
}
