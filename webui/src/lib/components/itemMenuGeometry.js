// Where the item menu's panel opens: right-aligned under its toggle, kept inside the window.
export const MENU_WIDTH = 196;
export const MENU_MARGIN = 8;
export const MENU_LIFT = 4;
export const MENU_CLOSE_DELAY_MS = 220;

/**
 * @param {{right: number, bottom: number}} toggle  the toggle's box in viewport pixels
 * @param {number} viewportWidth
 */
export function menuPosition(toggle, viewportWidth) {
  let left = toggle.right - MENU_WIDTH;
  if (left < MENU_MARGIN) left = MENU_MARGIN;
  const maxLeft = viewportWidth - MENU_WIDTH - MENU_MARGIN;
  if (left > maxLeft) left = maxLeft;
  return { left, top: toggle.bottom - MENU_LIFT };
}

/**
 * The entries shown, in order, for the given properties.
 * @param {{showEdit?: boolean, showDelete?: boolean, showDownload?: boolean, showSelect?: boolean,
 *   viewLabel?: string, onopen?: Function, onselect?: Function, onview?: Function, onedit?: Function,
 *   ondownload?: Function, ondelete?: Function}} [props]
 */
export function menuItems({
  showEdit = true,
  showDelete = true,
  showDownload = false,
  showSelect = true,
  viewLabel = 'Informasi',
  onopen,
  onselect,
  onview,
  onedit,
  ondownload,
  ondelete
} = {}) {
  const items = [];
  if (onopen) items.push({ key: 'open', label: 'Buka', icon: 'open', action: onopen });
  if (showSelect && onselect) items.push({ key: 'select', label: 'Select', icon: 'select', action: onselect });
  if (onview) items.push({ key: 'view', label: viewLabel, icon: 'info', action: onview });
  if (showEdit && onedit) items.push({ key: 'edit', label: 'Edit', icon: 'edit', action: onedit });
  if (showDownload && ondownload) items.push({ key: 'download', label: 'Unduh', icon: 'download', action: ondownload });
  if (showDelete && ondelete) items.push({ key: 'delete', label: 'Hapus', icon: 'trash', action: ondelete, danger: true });
  return items;
}
