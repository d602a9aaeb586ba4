import { afterEach, describe, expect, it, vi } from 'vitest';
import * as XLSX from '@e965/xlsx';
import { createOfficeRunner, decodeXmlText, LOST_FAILURE_GRACE_MS, OFFICE_MESSAGES, sheetFallbackHtml } from '$lib/preview/officeRender.js';
import { fitPptxSize } from '$lib/preview/pptxFit.js';
import { cleanHtml } from '$lib/preview/safeHtml.js';

const host = (width = 0, height = 0) => {
  const element = document.createElement('div');
  element.getBoundingClientRect = () => /** @type {DOMRect} */ ({ width, height });
  document.body.append(element);
  return element;
};

describe('fitPptxSize', () => {
  it.each([
    ['1000 × 400 host', 1000, 400, 900, { width: 612, height: 344 }],
    ['wide and tall host', 800, 2000, 900, { width: 768, height: 432 }],
    ['flat host uses the window', 1000, 30, 1000, { width: 968, height: 545 }],
    ['tiny host keeps the minimums', 10, 10, 100, { width: 240, height: 135 }]
  ])('%s', (_, width, height, windowHeight, expected) => {
    expect(fitPptxSize(host(width, height), { pad: 32, heightRatio: 0.9 }, windowHeight)).toEqual(expected);
  });
});

describe('cleanHtml', () => {
  it('keeps only web and mail links, opened apart, and drops handlers and scripts', async () => {
    const html = await cleanHtml(
      '<p><a href="javascript:alert(1)">a</a><a href=" JaVaScRiPt:alert(1)">b</a><a href="#x">c</a>' +
        '<a href="https://x.go.id/">d</a><a href="mailto:a@b.id">e</a><img src="x" onerror="alert(1)"><script>alert(1)</script></p>'
    );
    const box = document.createElement('div');
    box.innerHTML = html;
    const links = [...box.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href'), a.getAttribute('rel')]);
    expect(links).toEqual([
      ['a', null, null],
      ['b', null, null],
      ['c', null, null],
      ['d', 'https://x.go.id/', 'noopener noreferrer'],
      ['e', 'mailto:a@b.id', 'noopener noreferrer']
    ]);
    expect(html).not.toMatch(/onerror|script|javascript/i);
  });
});

describe('sheetFallbackHtml', () => {
  it('shows the sheet name and every cell as text', () => {
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['<img src=x onerror=alert(1)>', 5]]), '<img src=y onerror=alert(2)>');
    const bytes = XLSX.write(book, { bookType: 'xlsx', type: 'array' });
    const box = document.createElement('div');
    box.innerHTML = sheetFallbackHtml(XLSX, bytes);
    expect(box.querySelector('.xls-fallback-bar')?.textContent).toBe('Sheet: <img src=y onerror=alert(2)>');
    expect(box.querySelector('img')).toBeNull();
    expect([...box.querySelectorAll('#xls-fallback-table td')].map((td) => td.textContent)).toEqual(['<img src=x onerror=alert(1)>', '5']);
  });

  // SheetJS hands OpenDocument names over as they stand in the XML; the bar shows what was typed.
  it.each(['xlsx', 'ods'])('shows a %s sheet name with markup, an ampersand and an entity as typed', (bookType) => {
    const typed = '<i>Rekap & "Q1" &amp; &#60;';
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['a']]), typed);
    const box = document.createElement('div');
    box.innerHTML = sheetFallbackHtml(XLSX, XLSX.write(book, { bookType: /** @type {any} */ (bookType), type: 'array' }));
    expect(box.querySelector('.xls-fallback-bar')?.textContent).toBe(`Sheet: ${typed}`);
    expect(box.querySelector('i')).toBeNull();
  });

  it.each([
    ['&lt;img&gt; &amp;amp; &quot;x&quot; &apos;y&apos;', '<img> &amp; "x" \'y\''],
    ['&#60;&#x3E;&#x1F600;', '<>\u{1F600}'],
    ['&nbsp; &#0; &#x110000; & plain', '&nbsp; &#0; &#x110000; & plain']
  ])('decodeXmlText(%j)', (text, expected) => {
    expect(decodeXmlText(text)).toBe(expected);
  });
});

/** Libraries whose behaviour each test sets; every call is recorded. */
function fakeLibraries({ docx, mammoth, excel, sheetjs, pptx } = {}) {
  const calls = [];
  const viewer = (name, behaviour) => ({
    init(stage, options) {
      calls.push([`${name}.init`, options]);
      return {
        async preview(bytes) {
          calls.push([`${name}.preview`, bytes]);
          await behaviour(stage, bytes);
        },
        destroy() {
          calls.push([`${name}.destroy`]);
        }
      };
    }
  });
  const fail = () => Promise.reject(new Error('tidak bisa'));
  return {
    calls,
    libraries: {
      docxViewer: async () => viewer('docx', docx ?? fail),
      mammoth: async () => ({ convertToHtml: mammoth ?? fail }),
      excelViewer: async () => viewer('excel', excel ?? fail),
      sheetjs: sheetjs ?? (async () => XLSX),
      pptxViewer: async () => viewer('pptx', pptx ?? fail)
    }
  };
}

describe('office runs', () => {
  const bytes = () => new Uint8Array([1, 2, 3]).buffer;
  const zipped = (label) => new Uint8Array([0x50, 0x4b, 3, 4, label]).buffer;

  it('falls back from the Word viewer to mammoth output, cleaned, and gives each step its own copy', async () => {
    const { calls, libraries } = fakeLibraries({
      docx: async (stage, given) => {
        new Uint8Array(given).fill(9);
        throw new Error('rusak');
      },
      mammoth: async ({ arrayBuffer }) => ({ value: `<p>${[...new Uint8Array(arrayBuffer)]}<a href="javascript:alert(1)">x</a></p>` })
    });
    const element = host(800, 600);
    const loading = [];
    const runner = createOfficeRunner((value) => loading.push(value), libraries);
    await runner.run(element, 'doc', bytes());
    const page = element.querySelector('.docx-fallback');
    expect(page?.textContent).toBe('1,2,3x');
    expect(page?.querySelector('a')?.hasAttribute('href')).toBe(false);
    expect(calls.map(([name]) => name)).toEqual(['docx.init', 'docx.preview', 'docx.destroy']);
    expect(loading).toEqual([true, false]);
  });

  it.each([
    ['doc', OFFICE_MESSAGES.doc],
    ['xls', OFFICE_MESSAGES.xls],
    ['ppt', OFFICE_MESSAGES.ppt]
  ])('%s ends in its own message when every step fails', async (kind, message) => {
    const { libraries } = fakeLibraries({ sheetjs: () => Promise.reject(new Error('x')) });
    const element = host(800, 600);
    await createOfficeRunner(() => {}, libraries).run(element, /** @type {any} */ (kind), bytes());
    expect(element.querySelector('.office-note')?.textContent).toBe(message);
  });

  it('shows only the newest run and tears the older viewer down', async () => {
    /** @type {(value?: any) => void} */
    let releaseFirst = () => {};
    const { calls, libraries } = fakeLibraries({
      excel: (stage, given) => {
        const label = new Uint8Array(given)[4] === 1 ? 'A' : 'B';
        if (label === 'B') {
          stage.textContent = 'berkas B';
          return Promise.resolve();
        }
        return new Promise((done) => {
          releaseFirst = () => {
            stage.textContent = 'berkas A';
            done(undefined);
          };
        });
      }
    });
    const element = host(800, 600);
    const loading = [];
    const runner = createOfficeRunner((value) => loading.push(value), libraries);
    const first = runner.run(element, 'xls', zipped(1));
    await new Promise((done) => setTimeout(done, 0));
    await runner.run(element, 'xls', zipped(2));
    releaseFirst();
    await first;
    expect(element.textContent).toBe('berkas B');
    expect(calls.filter(([name]) => name === 'excel.destroy')).toHaveLength(1);
    expect(loading).toEqual([true, true, false]);
    runner.destroy();
    expect(calls.filter(([name]) => name === 'excel.destroy')).toHaveLength(2);
  });

  /** What a previewer does when it loses a failure of its own: the page sees an unhandled rejection. */
  const loseRejection = () => {
    const event = new Event('unhandledrejection', { cancelable: true });
    Object.defineProperty(event, 'reason', { value: new TypeError('Cannot convert undefined or null to object') });
    window.dispatchEvent(event);
    return event;
  };

  it('keeps what a previewer drew and resolved although it lost a rejection on the way', async () => {
    /** @type {Event | undefined} */
    let lost;
    const { calls, libraries } = fakeLibraries({
      docx: async (stage) => {
        lost = loseRejection();
        await new Promise((done) => setTimeout(done, 0));
        stage.textContent = 'Rapat Koordinasi';
      }
    });
    const element = host(800, 600);
    await createOfficeRunner(() => {}, libraries).run(element, 'doc', bytes());
    expect(element.textContent).toBe('Rapat Koordinasi');
    expect(lost?.defaultPrevented).toBe(true);
    expect(calls.map(([name]) => name)).toEqual(['docx.init', 'docx.preview']);
  });

  it('still falls back when the previewer rejects its own promise after a lost rejection', async () => {
    const { libraries } = fakeLibraries({
      docx: async (stage) => {
        loseRejection();
        stage.textContent = 'setengah';
        throw new Error('rusak');
      },
      mammoth: async () => ({ value: '<p>dari mammoth</p>' })
    });
    const element = host(800, 600);
    await createOfficeRunner(() => {}, libraries).run(element, 'doc', bytes());
    expect(element.querySelector('.docx-fallback')?.textContent).toBe('dari mammoth');
  });

  describe('a previewer that loses a rejection and never settles', () => {
    afterEach(() => vi.useRealTimers());

    it.each([
      ['drew nothing: falls back', '', 'dari mammoth'],
      ['drew its pages: they stay', 'halaman 1', 'halaman 1']
    ])('%s', async (_, drawn, shown) => {
      vi.useFakeTimers();
      const { libraries } = fakeLibraries({
        docx: (stage) => {
          stage.textContent = drawn;
          loseRejection();
          return new Promise(() => {});
        },
        mammoth: async () => ({ value: '<p>dari mammoth</p>' })
      });
      const element = host(800, 600);
      const loading = [];
      const run = createOfficeRunner((value) => loading.push(value), libraries).run(element, 'doc', bytes());
      await vi.advanceTimersByTimeAsync(LOST_FAILURE_GRACE_MS - 1);
      expect(loading).toEqual([true]);
      await vi.advanceTimersByTimeAsync(1);
      // The fallback's own steps, timers included.
      await vi.runAllTimersAsync();
      await run;
      expect(element.textContent).toBe(shown);
      expect(loading).toEqual([true, false]);
    });
  });

  it('a run without data shows nothing', async () => {
    const element = host();
    element.textContent = 'lama';
    await createOfficeRunner(() => {}, fakeLibraries().libraries).run(element, 'doc', null);
    expect(element.textContent).toBe('lama');
  });
});
