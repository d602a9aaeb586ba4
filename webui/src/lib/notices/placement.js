// Where the corner notice sits. It belongs in the window's bottom right corner, but it must not
// cover the control the user needs next: pages mark such regions (a chat composer, a bottom
// sheet's action bar) with NOTICE_AVOID_ATTR, and the notice rises just above every marked region
// it would otherwise cover.

export const NOTICE_AVOID_ATTR = 'data-notice-avoid';
export const NOTICE_EDGE = 16;
export const NOTICE_GAP = 8;

/**
 * @typedef {{left: number, top: number, right: number, bottom: number}} Box
 * @param {{width: number, height: number}} notice the notice's size
 * @param {{width: number, height: number}} viewport
 * @param {Box[]} regions the marked regions, in viewport pixels
 * @returns {number} the notice's distance from the window's bottom edge
 */
export function noticeBottom(notice, viewport, regions) {
  const right = viewport.width - NOTICE_EDGE;
  const left = right - notice.width;
  const shown = regions.filter((r) => r.right > r.left && r.bottom > r.top && r.bottom > 0 && r.top < viewport.height);
  let bottom = NOTICE_EDGE;
  // Each rise puts the notice above one more region, so this ends within regions.length rounds.
  for (let round = 0; round <= shown.length; round += 1) {
    const foot = viewport.height - bottom;
    const head = foot - notice.height;
    const hit = shown.find((r) => r.left < right && r.right > left && r.top < foot && r.bottom > head);
    if (!hit) break;
    bottom = viewport.height - hit.top + NOTICE_GAP;
  }
  // Never pushed out of the window at its top: a region that tall is covered rather than the
  // notice being lost.
  return Math.max(NOTICE_EDGE, Math.min(bottom, viewport.height - NOTICE_EDGE - notice.height));
}

/** The marked regions of the document as boxes, hidden ones left out. */
export function avoidedRegions(doc = document) {
  return [...doc.querySelectorAll(`[${NOTICE_AVOID_ATTR}]`)].map((node) => node.getBoundingClientRect()).filter((box) => box.width > 0 && box.height > 0);
}
