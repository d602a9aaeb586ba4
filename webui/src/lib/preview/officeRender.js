// Word, Excel and PowerPoint files shown inside the page: a ready-made previewer first, a simpler
// rendering next, a message last. Every run renders into its own stage element and checks after
// each await that it is still the newest, so a slow earlier file never shows under a later name.
import { escapeHtml } from './html.js';
import { fitPptxContent, fitPptxSize, waitForWidth } from './pptxFit.js';
import { cleanHtml, cleanTree } from './safeHtml.js';

export const OFFICE_MESSAGES = Object.freeze({
  any: 'Pratinjau tidak tersedia. Unduh berkas untuk membukanya.',
  doc: 'Pratinjau Word tidak tersedia untuk berkas ini. Unduh untuk membuka di Microsoft Word.',
  xls: 'Pratinjau Excel tidak tersedia untuk berkas ini. Unduh untuk membuka di Microsoft Excel.',
  ppt: 'Pratinjau PowerPoint tidak tersedia untuk berkas ini. Unduh untuk membuka di Microsoft PowerPoint.'
});

const defaultOf = (mod) => mod.default ?? mod;

/** The libraries, loaded on first use; replaceable in tests. */
export const officeLibraries = {
  docxViewer: () => Promise.all([import('@js-preview/docx'), import('@js-preview/docx/lib/index.css')]).then(([mod]) => defaultOf(mod)),
  mammoth: () => import('mammoth').then(defaultOf),
  excelViewer: () => Promise.all([import('@js-preview/excel'), import('@js-preview/excel/lib/index.css')]).then(([mod]) => defaultOf(mod)),
  sheetjs: () => import('@e965/xlsx'),
  pptxViewer: () => import('pptx-preview')
};

class Stale extends Error {}

const ZIP_SIGNATURE = [0x50, 0x4b, 0x03, 0x04];
const isZip = (bytes) => ZIP_SIGNATURE.every((byte, i) => new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength))[i] === byte);

/**
 * How long a previewer that lost a failure inside itself may still take to settle its own promise
 * before what it drew decides.
 */
export const LOST_FAILURE_GRACE_MS = 3000;

/**
 * A previewer's own promise decides: resolved is shown, rejected falls back. A rejection that
 * the previewer loses on the way is no verdict (pptx-preview loses one for every deck without a
 * default text style, LibreOffice's among them, and draws the slides all the same); only when the
 * promise then stays unsettled does what the previewer drew decide, so that one which never
 * settles on a broken file still falls back.
 * @param {() => Promise<any>} start @param {() => boolean} drew
 */
function guarded(start, drew) {
  return new Promise((resolve, reject) => {
    /** @type {ReturnType<typeof setTimeout> | null} */
    let timer = null;
    const lost = (event) => {
      event.preventDefault();
      if (timer !== null) return;
      const reason = event.reason ?? new Error('previewer failed');
      timer = setTimeout(() => {
        done();
        if (drew()) resolve(undefined);
        else reject(reason);
      }, LOST_FAILURE_GRACE_MS);
    };
    const done = () => {
      window.removeEventListener('unhandledrejection', lost);
      if (timer !== null) clearTimeout(timer);
    };
    window.addEventListener('unhandledrejection', lost);
    start().then(
      (value) => {
        done();
        resolve(value);
      },
      (error) => {
        done();
        reject(error);
      }
    );
  });
}

/** Whether a previewer put anything to see into the stage. @param {HTMLElement} stage */
const drewInto = (stage) => () => stage.textContent.trim() !== '' || stage.querySelector('canvas, svg, img') !== null;

/** One turn of the event loop: timers a failed previewer queued for itself run first. */
const nextTask = () => new Promise((done) => setTimeout(done, 0));

function note(stage, text) {
  const box = document.createElement('div');
  box.className = 'office-note';
  box.setAttribute('role', 'note');
  box.textContent = text;
  stage.replaceChildren(box);
}

/** @param {ArrayBuffer | Blob | Uint8Array} data @returns {Promise<ArrayBuffer>} */
async function copyOf(data) {
  if (data instanceof Blob) return data.arrayBuffer();
  if (ArrayBuffer.isView(data)) return new Uint8Array(data).slice().buffer;
  return /** @type {ArrayBuffer} */ (data).slice(0);
}

function columnName(index) {
  let name = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

const XML_ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

/** Text of XML with its entity and character references resolved, once. @param {string} text */
export function decodeXmlText(text) {
  return text.replace(/&(?:#x([0-9a-f]+)|#([0-9]+)|([a-z]+));/gi, (whole, hex, dec, named) => {
    if (named !== undefined) return XML_ENTITIES[named] ?? whole;
    const code = hex !== undefined ? parseInt(hex, 16) : Number(dec);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

/**
 * The sheet's name as its author typed it: SheetJS hands OpenDocument sheet names over still
 * escaped as they stand in the file's XML, workbook names of the other formats unescaped.
 */
function literalSheetName(book, name) {
  return book.bookType === 'ods' || book.bookType === 'fods' ? decodeXmlText(name) : name;
}

/** The first sheet as a table of escaped cell text: cells never carry markup of their own. */
export function sheetFallbackHtml(XLSX, bytes) {
  const book = XLSX.read(new Uint8Array(bytes), { type: 'array', cellDates: true });
  const name = book.SheetNames?.[0];
  if (name === undefined) throw new Error('no sheet');
  const shown = literalSheetName(book, name);
  /** @type {string[][]} */
  const rows = XLSX.utils.sheet_to_json(book.Sheets[name], { header: 1, raw: false, defval: '', blankrows: true });
  const width = rows.reduce((most, row) => Math.max(most, row.length), 0);
  const head = `<tr><th></th>${Array.from({ length: width }, (_, i) => `<th>${columnName(i)}</th>`).join('')}</tr>`;
  const body = rows
    .map((row, r) => `<tr><th>${r + 1}</th>${Array.from({ length: width }, (_, c) => `<td>${escapeHtml(row[c] ?? '')}</td>`).join('')}</tr>`)
    .join('');
  return `<div class="xls-fallback"><div class="xls-fallback-bar">Sheet: ${escapeHtml(shown)}</div><table id="xls-fallback-table"><thead>${head}</thead><tbody>${body}</tbody></table></div>`;
}

/**
 * @param {(loading: boolean) => void} onLoading
 * @param {typeof officeLibraries} [libraries]
 */
export function createOfficeRunner(onLoading, libraries = officeLibraries) {
  let counter = 0;
  /** @type {(() => void) | null} */
  let teardown = null;

  function dropTeardown() {
    const previous = teardown;
    teardown = null;
    try {
      previous?.();
    } catch {
      // a previewer that fails to close has nothing left to show anyway
    }
  }

  /**
   * The viewer first; when it fails (but not because a newer run took over), its leftovers go and
   * the fallback gets the stage; when that fails too, the kind's message.
   * @param {HTMLElement} stage @param {() => void} check
   * @param {() => Promise<void>} viewer @param {() => Promise<void>} fallback @param {string} message
   */
  async function viewerThenFallback(stage, check, viewer, fallback, message) {
    try {
      await viewer();
      return;
    } catch (error) {
      if (error instanceof Stale) throw error;
    }
    // The Excel viewer answers its own failure with timers that read its workbook: torn down
    // before they ran, it throws from them as uncaught page errors.
    await nextTask();
    check();
    dropTeardown();
    stage.replaceChildren();
    try {
      await fallback();
    } catch (error) {
      if (error instanceof Stale) throw error;
      note(stage, message);
    }
  }

  /** @param {HTMLElement} stage @param {ArrayBuffer} bytes @param {() => void} check */
  async function wordChain(stage, bytes, check) {
    await viewerThenFallback(
      stage,
      check,
      async () => {
        const docx = await libraries.docxViewer();
        check();
        const viewer = docx.init(stage, { breakPages: true, inWrapper: true, ignoreWidth: true, ignoreHeight: true });
        teardown = () => viewer.destroy();
        await guarded(() => viewer.preview(bytes.slice(0)), drewInto(stage));
        check();
        await cleanTree(stage);
      },
      async () => {
        const mammoth = await libraries.mammoth();
        check();
        const result = await mammoth.convertToHtml({ arrayBuffer: bytes });
        check();
        const html = String(result?.value ?? '').trim();
        const page = document.createElement('div');
        page.className = 'docx-fallback';
        page.innerHTML = html === '' ? '<p>(kosong)</p>' : await cleanHtml(html);
        check();
        stage.replaceChildren(page);
      },
      OFFICE_MESSAGES.doc
    );
  }

  async function excelChain(stage, bytes, check) {
    await viewerThenFallback(
      stage,
      check,
      async () => {
        // The Excel viewer reads only zipped workbooks; older binary ones go straight to SheetJS.
        if (!isZip(bytes)) throw new Error('not a zipped workbook');
        const excel = await libraries.excelViewer();
        check();
        const viewer = excel.init(stage, { minColLength: 10, minRowLength: 20, showContextmenu: false });
        teardown = () => viewer.destroy();
        await guarded(() => viewer.preview(bytes.slice(0)), drewInto(stage));
        check();
        await cleanTree(stage);
      },
      async () => {
        const XLSX = await libraries.sheetjs();
        check();
        const html = await cleanHtml(sheetFallbackHtml(XLSX, bytes));
        check();
        stage.innerHTML = html;
      },
      OFFICE_MESSAGES.xls
    );
  }

  async function pptChain(stage, bytes, check) {
    try {
      const pptx = await libraries.pptxViewer();
      check();
      await waitForWidth(stage);
      check();
      const size = fitPptxSize(stage, { pad: 32, heightRatio: 0.9 });
      const viewer = pptx.init(stage, { width: size.width, height: size.height });
      teardown = () => {
        try {
          viewer.destroy();
        } catch {
          stage.replaceChildren();
        }
      };
      await guarded(() => viewer.preview(bytes.slice(0)), drewInto(stage));
      check();
      fitPptxContent(stage, size.width);
      await cleanTree(stage);
    } catch (error) {
      if (error instanceof Stale) throw error;
      note(stage, OFFICE_MESSAGES.ppt);
    }
  }

  const chains = { doc: wordChain, xls: excelChain, ppt: pptChain };

  return {
    /**
     * @param {HTMLElement | null | undefined} host
     * @param {'doc' | 'xls' | 'ppt'} kind
     * @param {ArrayBuffer | Blob | Uint8Array | null | undefined} data
     */
    async run(host, kind, data) {
      counter += 1;
      const mine = counter;
      const check = () => {
        if (mine !== counter) throw new Stale();
      };
      dropTeardown();
      if (!host || !data) return;
      // Late output of an older run lands in its own stage, detached here.
      const stage = document.createElement('div');
      stage.className = 'office-stage';
      host.replaceChildren(stage);
      onLoading(true);
      try {
        const bytes = await copyOf(data);
        check();
        const chain = chains[kind];
        if (!chain) throw new Error(`unknown kind ${kind}`);
        await chain(stage, bytes, check);
      } catch (error) {
        if (error instanceof Stale) return;
        if (mine === counter) note(stage, OFFICE_MESSAGES.any);
      }
      if (mine === counter) onLoading(false);
    },
    destroy() {
      counter += 1;
      dropTeardown();
    }
  };
}
