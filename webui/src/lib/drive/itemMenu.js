// Which entries an item's menu offers, by the item's type and the user's role. Roots are never
// renamed or deleted from the drive, not even by the OPD that owns them.

/**
 * @param {{type: 'folder' | 'file', isRoot?: boolean}} item
 * @param {boolean} isOpdUser
 * @returns {{open: boolean, select: boolean, view: boolean, edit: boolean, del: boolean, download: boolean}}
 */
export function itemMenuMatrix(item, isOpdUser) {
  if (item.type === 'file') {
    return { open: true, select: isOpdUser, view: true, edit: isOpdUser, del: isOpdUser, download: true };
  }
  if (item.isRoot) return { open: true, select: false, view: true, edit: false, del: false, download: false };
  return { open: true, select: isOpdUser, view: true, edit: isOpdUser, del: isOpdUser, download: false };
}
