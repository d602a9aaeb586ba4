// Where a tall rendered page is cut into A4 pages: a keep-together block (a table, a chart) that
// would straddle a cut and fits on a page moves to the next page whole.

export const MAX_PAGE_CUTS = 200;

/**
 * @param {number} imageHeight
 * @param {number} pageHeight
 * @param {Array<{top: number, bottom: number}>} extents
 * @returns {number[]} cut positions from 0 to the image height
 */
export function computePageBreaks(imageHeight, pageHeight, extents = []) {
  const total = Math.max(0, Math.ceil(imageHeight));
  const page = Math.max(1, Math.floor(pageHeight));
  if (total <= page) return [0, total];
  const blocks = extents
    .filter((e) => e.bottom > e.top && e.top < total)
    .map((e) => ({ top: Math.max(0, e.top), bottom: Math.min(total, e.bottom) }))
    .sort((a, b) => a.top - b.top);
  const cuts = [0];
  let p = 0;
  for (let n = 0; n < MAX_PAGE_CUTS; n += 1) {
    let cut = p + page;
    if (cut >= total) {
      cuts.push(total);
      return cuts;
    }
    const straddling = blocks.find((b) => b.top < cut && b.bottom > cut && b.bottom > p);
    if (straddling && straddling.top > p && straddling.bottom - straddling.top <= page) cut = straddling.top;
    if (cut <= p) cut = p + page;
    cuts.push(cut);
    p = cut;
  }
  cuts.push(total);
  return cuts;
}
