// PDF export: the A4 page rendered in a sandboxed frame and cut into pages, or, when rendering is
// not possible, a plain text PDF that always succeeds.
import { A4_HEIGHT_PX, A4_WIDTH_PX, applyA4Styles, renderA4Document } from './a4.js';
import { renderDeckSheets } from './deckSheets.js';
import { decodeEntities } from './html.js';
import { loadPurifier } from '../preview/safeHtml.js';
import { computePageBreaks } from './pageBreaks.js';

/** Text of a page, Markdown or HTML as one paragraph, without markup, CSS or chart data. */
export function pdfPlainText(text) {
  return String(text ?? '')
    .replace(/\r\n/g, '\n')
    .replace(/<style\b[\s\S]*?<\/style>/gi, ' ')
    .replace(/<script\b[\s\S]*?<\/script>/gi, ' ')
    .replace(/```\s*chart[\s\S]*?(?:```|$)/gi, ' ')
    .replace(/@page\b[^{]*\{[^}]*\}/gi, ' ')
    .replace(/[:.][A-Za-z_-][\w-]*\s*\{[^}]*\}/g, ' ')
    .replace(/\{[^{}]{0,400}\}/g, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\|/g, ' ')
    // Before the marks below: they would split "box-sizing" and its kin into words.
    .replace(/\b(?:box-sizing|font-family|background|padding|margin|border-radius|letter-spacing)\b[^;\n]*;?/gi, ' ')
    .replace(/[#*_`>-]+/g, ' ')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ')
    .trim();
}

const PAGE = { width: 595, height: 842, margin: 54 };
const BODY_SIZE = 11;
const LINE_HEIGHT = 11 * 1.45;
const TITLE_SIZE = 16;

/** Characters the standard fonts cannot encode become "?", so the fallback never throws. */
export function encodableText(font, text) {
  const supported = new Set(font.getCharacterSet());
  let out = '';
  for (const char of String(text ?? '')) {
    const code = char.codePointAt(0);
    out += code === 0x20 || supported.has(code) ? char : '?';
  }
  return out;
}

/** (title, text) → a PDF of the plain text: Helvetica 11 pt on A4, the title in bold. */
export async function buildTextPdf(title, text) {
  const { PDFDocument, StandardFonts, rgb } = await import('pdf-lib');
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const width = PAGE.width - 2 * PAGE.margin;
  const words = encodableText(font, pdfPlainText(text)).split(' ').filter(Boolean);
  const lines = [];
  let line = '';
  for (const word of words) {
    const candidate = line ? `${line} ${word}` : word;
    if (line && font.widthOfTextAtSize(candidate, BODY_SIZE) > width) {
      lines.push(line);
      line = word;
    } else line = candidate;
  }
  if (line) lines.push(line);
  let page = doc.addPage([PAGE.width, PAGE.height]);
  let y = PAGE.height - PAGE.margin;
  page.drawText(encodableText(bold, String(title ?? '')).slice(0, 120), { x: PAGE.margin, y: y - TITLE_SIZE, size: TITLE_SIZE, font: bold, color: rgb(0.1, 0.1, 0.15) });
  y -= TITLE_SIZE + 18;
  for (const text of lines) {
    if (y < PAGE.margin + LINE_HEIGHT) {
      page = doc.addPage([PAGE.width, PAGE.height]);
      y = PAGE.height - PAGE.margin;
    }
    page.drawText(text.slice(0, 500), { x: PAGE.margin, y: y - BODY_SIZE, size: BODY_SIZE, font, color: rgb(0.15, 0.15, 0.18) });
    y -= LINE_HEIGHT;
  }
  return new Blob([/** @type {BlobPart} */ (await doc.save())], { type: 'application/pdf' });
}

// Attributes whose value is an address a browser might follow or run.
const ADDRESS_ATTR = /(\s(?:href|src|srcset|action|formaction|xlink:href|data|poster|background|lowsrc|dynsrc)\s*=\s*)("[^"]*"|'[^']*'|[^\s>]+)/gi;
const RUNNABLE_ADDRESS = /^(?:(?:javascript|vbscript):|data:text\/html)/i;

/**
 * A copy of the page in which nothing can run: no scripts, no on* handlers (also after a slash or
 * a quote, as browsers read them), no javascript: addresses (also written with character references).
 */
export function inertHtml(html) {
  let out = String(html ?? '')
    .replace(/<script\b[\s\S]*?<\/script\s*>/gi, '')
    .replace(/<script\b[^>]*>/gi, '');
  const handler = /(<[^>]*?[\s/"'])on[a-z-]*\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi;
  for (let before = ''; before !== out; ) {
    before = out;
    out = out.replace(handler, (_, start) => start);
  }
  out = out.replace(ADDRESS_ATTR, (whole, start, value) => {
    // Browsers drop tabs and line feeds anywhere in an address, and control characters and spaces around it.
    const address = decodeEntities(value.replace(/^["']|["']$/g, ''))
      .replace(/[\t\n\r]/g, '')
      .replace(/^[\u0000-\u0020]+/, '');
    return RUNNABLE_ADDRESS.test(address) ? `${start}""` : whole;
  });
  return out.replace(/javascript\s*:/gi, '');
}

/**
 * The page as DOMPurify leaves it (styles and the sheet's own markup kept), in front of the
 * cleaning above: a parser's view of the markup catches what patterns miss.
 */
export async function purifiedPage(html) {
  const purify = await loadPurifier();
  return `<!DOCTYPE html>\n${purify.sanitize(String(html ?? ''), { WHOLE_DOCUMENT: true, FORBID_TAGS: ['base', 'form', 'meta', 'link'] })}`;
}

// The frame renders sheets as paper, not as a desk: no desk padding (which would make a
// sheet wider than the page and its image taller than one page), no gaps or shadows.
const FRAME_CSS =
  'html{overflow:hidden!important}html,body{margin:0!important;padding:0!important;background:#fff!important}' +
  '.doc-a4,.doc-shell,.page,.paper,.sheet,.surat,.dokumen,article,main{margin:0 auto!important;box-shadow:none!important}';

/** Whether a canvas holds nothing but (near) white: such a page is left out. */
export function isBlankCanvas(canvas) {
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context || canvas.width === 0 || canvas.height === 0) return true;
  const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
  for (let i = 0; i < data.length; i += 4) if (data[i] < 252 || data[i + 1] < 252 || data[i + 2] < 252) return false;
  return true;
}

const KEEP_TOGETHER = '.pptx-chart,.band,.kpi,.hero-band,.md-table-wrap,table,figure,img,[data-keep-together]';
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function settled(frame, doc) {
  const loaded = doc.readyState === 'complete' ? Promise.resolve() : new Promise((done) => frame.addEventListener('load', () => done(), { once: true }));
  await Promise.race([loaded.then(() => sleep(280)), sleep(1200)]);
  await Promise.all(
    Array.from(doc.images).map((img) =>
      img.complete
        ? null
        : Promise.race([new Promise((done) => { img.addEventListener('load', done, { once: true }); img.addEventListener('error', done, { once: true }); }), sleep(800)])
    )
  );
}

/**
 * WebKit does not run load handlers assigned inside a frame whose sandbox forbids scripts, even
 * when they were assigned from this page; html2canvas waits on such handlers (its clone frame and
 * the clone's images) and would wait forever. This calls them, from here, once their element has
 * loaded. Where the browser runs them itself (Chromium), they have cleared themselves first.
 * @returns {() => void} stops the nudging
 */
export function nudgeSandboxedLoads(doc) {
  const timer = setInterval(() => {
    for (const frame of Array.from(doc.querySelectorAll('iframe'))) {
      const inner = frame.contentDocument;
      if (!inner) continue;
      if (typeof frame.onload === 'function' && inner.readyState === 'complete') frame.onload(new Event('load'));
      for (const img of Array.from(inner.images)) {
        if (img.complete && typeof img.onload === 'function') img.onload(new Event('load'));
      }
    }
  }, 50);
  return () => clearInterval(timer);
}

/** Longest wait for the renderer before the text PDF stands in. */
export const RENDER_LIMIT_MS = 20000;

function withinLimit(promise, ms) {
  let timer;
  const limit = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error('html2canvas timeout')), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** Blocks that must not be cut, as top and bottom relative to the root. */
export function keepTogetherBlocks(root) {
  const origin = root.getBoundingClientRect().top;
  return Array.from(root.querySelectorAll(KEEP_TOGETHER))
    .map((el) => el.getBoundingClientRect())
    .filter((box) => box.height >= 8)
    .map((box) => ({ top: box.top - origin, bottom: box.bottom - origin }));
}

/** The sheets to render: every outermost marked sheet, else the first sheet, else the body. */
function sheetRoots(doc) {
  const marked = Array.from(doc.querySelectorAll('[data-a4-sheet]')).filter((el) => !el.parentElement?.closest('[data-a4-sheet]'));
  if (marked.length > 1) return marked;
  const root = doc.querySelector('[data-a4-sheet], .doc-a4, .doc-shell') ?? doc.body ?? doc.documentElement;
  return [root];
}

/**
 * An HTML page → a PDF of its A4 rendering, cut between blocks where it can. A page of several
 * sheets (a deck, one sheet per slide) starts every sheet on a new page.
 * @param {string} html
 * @param {{ onLayout?: (layout: { width: number, height: number, pageHeight: number, blocks: Array<{top: number, bottom: number}>, cuts: number[] }) => void, limitMs?: number }} [options]
 *   onLayout: shown, per sheet, the rendering's size, keep-together blocks and cuts (image pixels);
 *   limitMs: how long the renderer may take before the export gives up on it
 */
export async function htmlToPdf(html, options = {}) {
  const [{ default: html2canvas }, { jsPDF }] = await Promise.all([import('html2canvas'), import('jspdf')]);
  const clean = applyA4Styles(inertHtml(await purifiedPage(html)));
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('sandbox', 'allow-same-origin');
  frame.style.cssText = `position:fixed;left:-12000px;top:0;width:${A4_WIDTH_PX}px;height:${A4_HEIGHT_PX}px;opacity:0;pointer-events:none;border:0`;
  document.body.appendChild(frame);
  try {
    const doc = frame.contentDocument;
    if (!doc) throw new Error('frame without document');
    doc.open();
    doc.write(clean);
    doc.close();
    const style = doc.createElement('style');
    style.setAttribute('data-ld-pdf-frame', '1');
    style.textContent = FRAME_CSS;
    (doc.head ?? doc.documentElement).appendChild(style);
    await settled(frame, doc);
    const pdf = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4' });
    const pageWidthMm = pdf.internal.pageSize.getWidth();
    const pageHeightMm = pdf.internal.pageSize.getHeight();
    let pages = 0;
    for (const root of sheetRoots(doc)) {
      const blocks = keepTogetherBlocks(root);
      const stopNudging = nudgeSandboxedLoads(doc);
      const canvas = await withinLimit(
        html2canvas(/** @type {HTMLElement} */ (root), {
          scale: 2,
          backgroundColor: '#ffffff',
          useCORS: true,
          logging: false,
          windowWidth: A4_WIDTH_PX,
          windowHeight: Math.max(root.scrollHeight, A4_HEIGHT_PX)
        }),
        options.limitMs ?? RENDER_LIMIT_MS
      ).finally(stopNudging);
      if (canvas.width < 8 || canvas.height < 8) throw new Error('html2canvas empty');
      const pageHeight = Math.floor((A4_HEIGHT_PX / A4_WIDTH_PX) * canvas.width);
      const scaled = blocks.map((b) => ({ top: b.top * 2, bottom: b.bottom * 2 }));
      const cuts = computePageBreaks(canvas.height, pageHeight, scaled);
      options.onLayout?.({ width: canvas.width, height: canvas.height, pageHeight, blocks: scaled, cuts });
      for (let i = 0; i + 1 < cuts.length; i += 1) {
        const height = Math.max(1, cuts[i + 1] - cuts[i]);
        const slice = document.createElement('canvas');
        slice.width = canvas.width;
        slice.height = height;
        const context = slice.getContext('2d', { willReadFrequently: true });
        context.fillStyle = '#ffffff';
        context.fillRect(0, 0, slice.width, height);
        context.drawImage(canvas, 0, cuts[i], canvas.width, height, 0, 0, canvas.width, height);
        // A sheet's last few pixels (its bottom padding, a rounding remainder) are no page.
        if (isBlankCanvas(slice)) continue;
        if (pages > 0) pdf.addPage();
        pages += 1;
        pdf.addImage(slice.toDataURL('image/jpeg', 0.92), 'JPEG', 0, 0, pageWidthMm, Math.min(pageHeightMm, (height * pageWidthMm) / canvas.width));
      }
    }
    if (pages === 0) throw new Error('html2canvas empty');
    return new Blob([pdf.output('arraybuffer')], { type: 'application/pdf' });
  } finally {
    frame.remove();
  }
}

const inPage = () => typeof window !== 'undefined' && typeof document !== 'undefined' && typeof document.createElement === 'function' && !/jsdom/i.test(globalThis.navigator?.userAgent ?? '');

/**
 * (title, text) → PDF: the rendered A4 page (a deck: one sheet per slide), or the text PDF when
 * rendering fails or there is no page.
 * @param {{ deck?: boolean }} [options]
 */
export async function buildPdf(title, text, options = {}) {
  if (inPage()) {
    try {
      return await htmlToPdf(options.deck ? renderDeckSheets(title, text) : renderA4Document(title, text));
    } catch {
      // The text PDF below stands in without a notice.
    }
  }
  return buildTextPdf(title, text);
}
