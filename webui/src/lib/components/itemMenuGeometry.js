// Where the item menu's panel opens: right-aligned under its toggle, or above it when the window
// has no room below, and shifted to stay inside the window when neither side has room.
export const MENU_WIDTH = 196;
export const MENU_MARGIN = 8;
export const MENU_LIFT = 4;
export const MENU_CLOSE_DELAY_MS = 220;
export const MENU_ENTRY_HEIGHT = 40;
export const MENU_PADDING = 6;

/** The panel's height before it is drawn and can be measured. */
export function menuHeight(entries) {
  return entries * MENU_ENTRY_HEIGHT + 2 * MENU_PADDING;
}

/**
 * @param {{right: number, bottom: number, top?: number}} toggle  the toggle's box in viewport pixels
 * @param {number} viewportWidth
 * @param {number} [viewportHeight]  Infinity when unknown: the panel then always opens below
 * @param {number} [panelHeight]
 * @param {number} [panelWidth]
 * @returns {{left: number, top: number}}
 */
export function menuPosition(toggle, viewportWidth, viewportHeight = Infinity, panelHeight = 0, panelWidth = MENU_WIDTH) {
  let left = toggle.right - panelWidth;
  const maxLeft = viewportWidth - panelWidth - MENU_MARGIN;
  if (left > maxLeft) left = maxLeft;
  if (left < MENU_MARGIN) left = MENU_MARGIN;
  const below = toggle.bottom - MENU_LIFT;
  if (below + panelHeight + MENU_MARGIN <= viewportHeight) return { left, top: below };
  const above = (toggle.top ?? toggle.bottom) + MENU_LIFT - panelHeight;
  if (above >= MENU_MARGIN) return { left, top: above };
  // No room on either side: as low as the window allows, never above its top margin (a panel
  // taller than the window scrolls inside).
  return { left, top: Math.max(MENU_MARGIN, viewportHeight - MENU_MARGIN - panelHeight) };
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
