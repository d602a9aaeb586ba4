// Sizing of the slide viewer to its host: a 16:9 slide as large as the host allows.

/** @param {{clientWidth?: number, clientHeight?: number, getBoundingClientRect?: () => {width: number, height: number}}} host */
function hostSize(host) {
  const rect = host.getBoundingClientRect?.();
  return { width: rect?.width ?? host.clientWidth ?? 0, height: rect?.height ?? host.clientHeight ?? 0 };
}

/** @returns {{width: number, height: number}} */
export function fitPptxSize(host, { pad, heightRatio }, windowHeight = typeof window === 'undefined' ? undefined : window.innerHeight) {
  const size = hostSize(host);
  const available = Math.max(Math.floor(size.width) - pad, 240);
  const reference = size.height > 40 ? size.height : windowHeight === undefined ? 480 : Math.floor(windowHeight * 0.65);
  const maxHeight = Math.max(Math.floor(reference * heightRatio) - Math.floor(pad / 2), 160);
  let width = available;
  let height = Math.round((width * 9) / 16);
  if (height > maxHeight) {
    height = maxHeight;
    width = Math.round((height * 16) / 9);
    if (width > available) {
      width = available;
      height = Math.round((width * 9) / 16);
    }
  }
  return { width: Math.max(width, 200), height: Math.max(height, 112) };
}

/** Keeps the rendered slides inside the host's width. @param {HTMLElement} host @param {number} width */
export function fitPptxContent(host, width) {
  Object.assign(host.style, { width: '100%', maxWidth: '100%', overflowX: 'hidden', boxSizing: 'border-box' });
  for (const media of host.querySelectorAll('canvas, svg, img')) {
    Object.assign(/** @type {HTMLElement} */ (media).style, { maxWidth: '100%', height: 'auto', display: 'block', marginLeft: 'auto', marginRight: 'auto' });
  }
  for (const box of host.querySelectorAll('div')) {
    const style = /** @type {HTMLElement} */ (box).style;
    if (box.scrollWidth > width + 4 || Number.parseFloat(style.width) > width) {
      Object.assign(style, { maxWidth: '100%', boxSizing: 'border-box' });
      if (box.scrollWidth > width) Object.assign(style, { width: '100%', overflowX: 'hidden' });
    }
  }
}

/** Waits for a host laid out with a width, a frame and 40 ms at most. @param {HTMLElement} host */
export async function waitForWidth(host) {
  if (hostSize(host).width > 0) return;
  await new Promise((done) => requestAnimationFrame(() => done(undefined)));
  if (hostSize(host).width > 0) return;
  await new Promise((done) => setTimeout(done, 40));
}
