// The drive's part of the address: /grid or /list with the open folder and the previewed file.

/**
 * @param {string} view
 * @param {{folderId?: string | null, fileId?: string | null}} place
 */
export function driveAddress(view, { folderId = null, fileId = null } = {}) {
  const params = new URLSearchParams();
  if (folderId) params.set('folder', folderId);
  if (fileId) params.set('file', fileId);
  const query = params.toString();
  return `${view === 'list' ? '/list' : '/grid'}${query ? `?${query}` : ''}`;
}

/** Where the main page opens the drive on mount: the address's folder, else the one left in storage. */
export function mountTarget(search, storedFolder) {
  const params = new URLSearchParams(search);
  return { folderId: params.get('folder') || storedFolder || null, fileId: params.get('file') || null };
}

