// PowerPoint export of deck text: five layouts on a 13.333 × 7.5 inch slide, coloured by theme.
import { normalizeDeck, parseDeckBlocks, parseDeckHeader, splitSlides, parseSlideAnim } from './deck.js';
import { filePalette, onAccent } from './deckThemes.js';
import { splitTableRow } from './markdown.js';
import { readChartSpec } from './chartSvg.js';
import { bytesToBase64, fetchResource } from './env.js';

export const PPTX_MIME = 'application/vnd.openxmlformats-officedocument.presentationml.presentation';
const SLIDE_W = 13.333;
const SERIES_COLOURS = ['0A4C9C', '1A7A4C', '9A6700', 'B42318', '4A5A70'];

const hex = (colour) => (colour ? String(colour).replace(/^#/, '').toUpperCase() : '000000');

/** Inline Markdown reduced to plain slide text. */
export function plainInline(text) {
  return String(text ?? '')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\*\*|__|`/g, '');
}

const CHART_TYPES = { bar: 'bar', batang: 'bar', line: 'line', area: 'area', mountain: 'area', gunung: 'area', pie: 'pie', lingkaran: 'pie', doughnut: 'doughnut' };

async function imageData(src) {
  try {
    const answer = await fetchResource(src);
    if (!answer.ok) return null;
    const type = (answer.headers.get('content-type') ?? '').split(';')[0].trim() || 'image/jpeg';
    return `data:${type};base64,${bytesToBase64(new Uint8Array(await answer.arrayBuffer()))}`;
  } catch {
    return null;
  }
}

/** (title, deck text) → the PPTX file contents. */
export async function buildPptx(title, text) {
  const { default: PptxGenJS } = await import('pptxgenjs');
  const header = parseDeckHeader(normalizeDeck(String(text ?? '')));
  let slides = splitSlides(header.body);
  if (slides.length === 0) slides = ['# Presentasi\nKonten'];
  const pptx = new PptxGenJS();
  pptx.defineLayout({ name: 'LANTARA_WIDE', width: SLIDE_W, height: 7.5 });
  pptx.layout = 'LANTARA_WIDE';
  pptx.title = String(title ?? '');
  pptx.author = 'AI Tevalo';
  const layout = header.layout;

  for (let i = 0; i < slides.length; i += 1) {
    const colours = filePalette(header.theme, i);
    const [bg, accent, ink, soft] = [hex(colours.background), hex(colours.accent), hex(colours.text), hex(colours.soft)];
    const slide = pptx.addSlide();
    slide.background = { color: bg };
    const bar = (w, h) => slide.addShape(pptx.ShapeType.rect, { x: 0, y: 0, w, h, fill: { color: accent }, line: { color: accent } });
    if (layout === 'bold') bar(SLIDE_W, 0.18);
    else if (layout === 'split') bar(0.35, 7.5);
    else if (layout === 'classic' || layout === 'card') bar(0.12, 7.5);

    const x = layout === 'split' ? 0.7 : 0.55;
    const w = SLIDE_W - x - 0.55;
    let y = layout === 'bold' ? 0.55 : 0.4;
    const font = { fontFace: 'Calibri', color: ink };
    for (const block of parseDeckBlocks(parseSlideAnim(slides[i]).rest)) {
      if (y > 6.8) break;
      if (block.kind === 'heading') {
        const h = block.level === 1 ? 0.7 : 0.5;
        slide.addText(plainInline(block.text), { ...font, x, y, w, h, fontSize: block.level === 1 ? 32 : block.level === 2 ? 24 : 18, bold: layout !== 'minimal', margin: 0 });
        y += block.level === 1 ? 0.85 : 0.55;
      } else if (block.kind === 'para') {
        const h = Math.min(1.4, 0.35 + Math.ceil(block.text.length / 90) * 0.28);
        slide.addText(plainInline(block.text), { ...font, x, y, w, h, fontSize: 16, valign: 'top' });
        y += h + 0.12;
      } else if (block.kind === 'list') {
        const h = Math.min(3.2, 0.35 * block.items.length + 0.2);
        slide.addText(
          block.items.map((item) => ({
            text: plainInline(item),
            options: { bullet: block.ordered ? { type: 'number', numberType: 'arabicPeriod' } : true, paraSpaceAfter: 6, breakLine: true }
          })),
          { ...font, x, y, w, h, fontSize: 16, valign: 'top' }
        );
        y += h + 0.15;
      } else if (block.kind === 'table') {
        const head = splitTableRow(block.lines[0]);
        const body = block.lines.slice(2).map(splitTableRow);
        const cellBorder = /** @type {const} */ ({ type: 'solid', pt: 0.5, color: accent });
        const rows = [
          head.map((cell) => ({ text: plainInline(cell), options: { bold: true, color: onAccent(accent, '12263A', 'FFFFFF'), fill: { color: accent } } })),
          ...body.map((row) => head.map((_, c) => ({ text: plainInline(row[c] ?? ''), options: { color: ink, fill: { color: soft } } })))
        ];
        const h = Math.min(3.5, 0.35 * rows.length + 0.2);
        slide.addTable(/** @type {any} */ (rows), { x, y, w, h, colW: head.map(() => w / head.length), fontFace: 'Calibri', fontSize: 13, border: cellBorder });
        y += h + 0.2;
      } else if (block.kind === 'chart') {
        let parsed;
        try {
          parsed = JSON.parse(block.json);
        } catch {
          slide.addText('Grafik tidak valid', { ...font, x, y, w, h: 0.4, fontSize: 14 });
          y += 0.5;
          continue;
        }
        const spec = readChartSpec(parsed);
        const series = spec.datasets.map((set, n) => ({
          name: set.label === 'Data' && parsed?.datasets?.[n]?.label !== 'Data' ? `Seri ${n + 1}` : set.label,
          labels: spec.labels,
          values: spec.labels.map((_, k) => set.data[k] ?? 0)
        }));
        if (spec.labels.length === 0 || series.length === 0) continue;
        if (spec.title) {
          slide.addText(spec.title, { ...font, x, y, w, h: 0.35, fontSize: 14, bold: true });
          y += 0.4;
        }
        const type = CHART_TYPES[spec.type.toLowerCase()] ?? 'bar';
        slide.addChart(/** @type {any} */ (type), series, { x, y, w, h: 3.2, showTitle: false, showLegend: true, legendColor: ink, chartColors: SERIES_COLOURS });
        y += 3.4;
      } else if (block.kind === 'image' && /^https?:\/\//i.test(block.src)) {
        const data = await imageData(block.src);
        if (data) {
          slide.addImage({ data, x, y, w: Math.min(w, 6), h: 2.2 });
          y += 2.4;
        }
      }
    }
  }
  const data = await pptx.write({ outputType: 'arraybuffer' });
  return new Blob([/** @type {ArrayBuffer} */ (data)], { type: PPTX_MIME });
}
