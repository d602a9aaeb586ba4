// Geometry of the selection rectangle dragged over the drive's listing. Points and rectangles are
// in content coordinates of the scroll container (they move with its content), so a rectangle
// keeps its place while the container scrolls under the pointer.

/** Distance the pointer must travel before a press becomes a drag. */
export const DRAG_THRESHOLD_PX = 8;
/** A rectangle smaller than this in both directions is a click. */
export const TINY_RECT_PX = 4;
/** Zone along the container's top and bottom edges that scrolls while dragging. */
export const EDGE_ZONE_PX = 56;
/** Scroll step per animation frame while the pointer is in an edge zone. */
export const EDGE_STEP_PX = 16;

/** Where a press must not start a marquee: controls and the items themselves. */
export const MARQUEE_IGNORE =
  'button, a, input, label, .item-more, .item-menu, .tile, .drive-card-main, .item-check, .row-end, ' +
  '.select-toast, .corner-stack, [data-drive-item], tr, .drive-card, .table-wrap thead';

/**
 * @typedef {{x: number, y: number}} Point
 * @typedef {{x: number, y: number, w: number, h: number}} Rect
 * @typedef {{left: number, top: number, right: number, bottom: number}} Box
 */

/** @param {Element} container @returns {Point} */
export function contentPoint(container, clientX, clientY) {
  const box = container.getBoundingClientRect();
  return { x: clientX - box.left + container.scrollLeft, y: clientY - box.top + container.scrollTop };
}

/** @param {Element} container @param {Point} start @returns {Rect} */
export function marqueeRect(container, start, clientX, clientY) {
  const p = contentPoint(container, clientX, clientY);
  return { x: Math.min(start.x, p.x), y: Math.min(start.y, p.y), w: Math.abs(p.x - start.x), h: Math.abs(p.y - start.y) };
}

/** Strict overlap: boxes that only touch do not intersect. @param {Box} a @param {Box} b */
export function rectsIntersect(a, b) {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

/** @param {Rect | null | undefined} rect */
export function isTinyRect(rect) {
  return !rect || (rect.w < TINY_RECT_PX && rect.h < TINY_RECT_PX);
}

/** True once the pointer is at least the threshold away from where it was pressed. */
export function pastThreshold(startX, startY, x, y) {
  return Math.hypot(x - startX, y - startY) >= DRAG_THRESHOLD_PX;
}

/**
 * Auto-scroll direction for a pointer at clientY: 1 near or below the bottom edge, -1 near or above
 * the top edge, else 0.
 * @param {{top: number, bottom: number}} box  the container's box in viewport pixels
 */
export function edgeDirection(box, clientY) {
  if (clientY >= box.bottom - EDGE_ZONE_PX) return 1;
  if (clientY <= box.top + EDGE_ZONE_PX) return -1;
  return 0;
}

/**
 * The items whose boxes intersect the rectangle, in document order.
 * @param {Element} container @param {Rect | null | undefined} rect
 * @returns {{files: string[], folders: string[]}}
 */
export function itemsInMarquee(container, rect) {
  const found = { files: [], folders: [] };
  if (isTinyRect(rect)) return found;
  const box = container.getBoundingClientRect();
  const left = box.left + rect.x - container.scrollLeft;
  const top = box.top + rect.y - container.scrollTop;
  const area = { left, top, right: left + rect.w, bottom: top + rect.h };
  for (const element of container.querySelectorAll('[data-drive-item]')) {
    const item = element.getBoundingClientRect();
    // Items that are not displayed have empty boxes.
    if (item.width === 0 && item.height === 0) continue;
    if (!rectsIntersect(area, item)) continue;
    const id = element.getAttribute('data-drive-id');
    if (!id) continue;
    const type = element.getAttribute('data-drive-type');
    const into = type === 'file' ? found.files : type === 'folder' ? found.folders : null;
    if (into && !into.includes(id)) into.push(id);
  }
  return found;
}

/** Existing ids first, then the added ones not already there. @param {string[]} existing @param {string[]} added */
export function mergeIds(existing, added) {
  const out = [...existing];
  for (const id of added) if (!out.includes(id)) out.push(id);
  return out;
}

/** The list with the id added when missing, removed when present. @param {string[]} ids @param {string} id */
export function toggleId(ids, id) {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}
