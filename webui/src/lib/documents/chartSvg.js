// Chart descriptions (the body of a ```chart fence) drawn as inline SVG, so letters, decks and
// exports show charts without a chart library or a script.
import { escapeHtml } from './html.js';

export const CHART_PALETTE = Object.freeze(['#0a4c9c', '#1a7a4c', '#9a6700', '#b42318', '#4a5a70', '#6b21a8']);

export const CHART_WIDTH = 560;
export const CHART_HEIGHT = 280;
const LEFT = 48;
const PLOT_WIDTH = 496;
const BOTTOM_PAD = 48;

const colour = (i) => CHART_PALETTE[i % CHART_PALETTE.length];
/** Coordinates with at most two decimals keep the markup short and stable. */
const fmt = (n) => String(Math.round(n * 100) / 100);

function numberOf(value) {
  const n = typeof value === 'number' ? value : Number(value);
  return typeof value !== 'boolean' && value !== null && value !== '' && Number.isFinite(n) ? n : 0;
}

/** The family a chart type draws as. */
export function chartFamily(type) {
  const lower = String(type ?? 'bar').toLowerCase();
  if (lower === 'pie' || lower === 'doughnut' || lower === 'lingkaran') return 'pie';
  if (lower === 'line' || lower === 'area' || lower === 'mountain' || lower === 'gunung') return 'line';
  return 'bar';
}

/** Reads a chart description the way the renderers do: labels as text, values as numbers. */
export function readChartSpec(value) {
  const spec = value !== null && typeof value === 'object' ? value : {};
  const labels = Array.isArray(spec.labels) ? spec.labels.map((l) => String(l ?? '')) : [];
  const datasets = (Array.isArray(spec.datasets) ? spec.datasets : []).map((set) => ({
    // A year is often given as a number ("label": 2026): it is a name all the same.
    label: set && set.label !== undefined && set.label !== null && set.label !== '' ? String(set.label) : 'Data',
    data: (set && Array.isArray(set.data) ? set.data : []).map(numberOf)
  }));
  const type = typeof spec.type === 'string' && spec.type !== '' ? spec.type : 'bar';
  const title = typeof spec.title === 'string' ? spec.title : '';
  const animation = typeof spec.animation === 'string' ? spec.animation : '';
  return { type, title, labels, datasets, animation };
}

function piePaths(values, cx, cy, radius, inner) {
  const total = values.reduce((sum, v) => sum + Math.max(0, v), 0) || 1;
  const point = (angle, r) => `${fmt(cx + r * Math.cos(angle))} ${fmt(cy + r * Math.sin(angle))}`;
  const parts = [];
  let angle = -Math.PI / 2;
  values.forEach((value, i) => {
    const sweep = (Math.max(0, value) / total) * 2 * Math.PI;
    if (sweep <= 0) return;
    const fill = `fill="${colour(i)}" opacity=".9"`;
    if (sweep >= 2 * Math.PI - 1e-9) {
      // A lone slice: an arc from a point back to itself draws nothing, so draw the whole disc.
      if (!inner) parts.push(`<circle cx="${fmt(cx)}" cy="${fmt(cy)}" r="${fmt(radius)}" ${fill}/>`);
      else {
        const ring = (r, sweepFlag) =>
          `M ${fmt(cx - r)} ${fmt(cy)} A ${fmt(r)} ${fmt(r)} 0 1 ${sweepFlag} ${fmt(cx + r)} ${fmt(cy)} A ${fmt(r)} ${fmt(r)} 0 1 ${sweepFlag} ${fmt(cx - r)} ${fmt(cy)} Z`;
        parts.push(`<path d="${ring(radius, 1)} ${ring(inner, 0)}" fill-rule="evenodd" ${fill}/>`);
      }
    } else {
      const end = angle + sweep;
      const large = sweep > Math.PI ? 1 : 0;
      const d = inner
        ? `M ${point(angle, inner)} L ${point(angle, radius)} A ${fmt(radius)} ${fmt(radius)} 0 ${large} 1 ${point(end, radius)} L ${point(end, inner)} A ${fmt(inner)} ${fmt(inner)} 0 ${large} 0 ${point(angle, inner)} Z`
        : `M ${fmt(cx)} ${fmt(cy)} L ${point(angle, radius)} A ${fmt(radius)} ${fmt(radius)} 0 ${large} 1 ${point(end, radius)} Z`;
      parts.push(`<path d="${d}" ${fill}/>`);
    }
    angle += sweep;
  });
  return parts;
}

function axes(top, bottom, xs, labels) {
  const lines = [
    `<line x1="${LEFT}" y1="${fmt(top)}" x2="${LEFT}" y2="${fmt(bottom)}" stroke="currentColor" opacity=".25"/>`,
    `<line x1="${LEFT}" y1="${fmt(bottom)}" x2="${LEFT + PLOT_WIDTH}" y2="${fmt(bottom)}" stroke="currentColor" opacity=".25"/>`
  ];
  labels.forEach((label, i) => {
    lines.push(
      `<text x="${fmt(xs[i])}" y="266" text-anchor="middle" font-size="11" opacity=".75" fill="currentColor">${escapeHtml(label.slice(0, 12))}</text>`
    );
  });
  return lines;
}

const legend = (entries) =>
  `<div class="chart-legend">${entries
    .map((label, i) => `<span class="chart-leg"><i style="background:${colour(i)}"></i>${escapeHtml(label)}</span>`)
    .join('')}</div>`;

/** JSON text of a chart description → a block with an inline SVG chart and its legend. */
export function renderChartSvg(json) {
  let parsed;
  try {
    parsed = JSON.parse(String(json ?? ''));
  } catch {
    return `<pre class="chart-fallback" data-testid="pptx-chart-fallback">${escapeHtml(String(json ?? '').trim())}</pre>`;
  }
  const spec = readChartSpec(parsed);
  if (spec.labels.length === 0 || spec.datasets.length === 0) return '<p class="muted">Grafik tanpa data</p>';

  const top = spec.title ? 36 : 16;
  const plotHeight = CHART_HEIGHT - top - BOTTOM_PAD;
  const bottom = top + plotHeight;
  const values = spec.datasets.flatMap((set) => set.data);
  const min = Math.min(0, ...values);
  const range = Math.max(1, ...values) - min || 1;
  const yOf = (v) => top + plotHeight - ((v - min) / range) * plotHeight;
  const family = chartFamily(spec.type);
  const lower = spec.type.toLowerCase();
  const n = Math.max(1, spec.labels.length);
  let shapes = [];
  let entries;

  if (family === 'pie') {
    const radius = Math.min(PLOT_WIDTH, plotHeight) / 2 - 8;
    shapes = piePaths(spec.datasets[0].data, 280, top + plotHeight / 2, radius, lower === 'doughnut' ? 0.55 * radius : 0);
    entries = spec.labels;
  } else if (family === 'line') {
    const xs = spec.labels.map((_, i) => (n === 1 ? LEFT + 248 : LEFT + (i / (n - 1)) * PLOT_WIDTH));
    shapes = axes(top, bottom, xs, spec.labels);
    spec.datasets.forEach((set, j) => {
      const points = xs.map((x, i) => `${fmt(x)},${fmt(yOf(set.data[i] ?? 0))}`);
      if (lower !== 'line') {
        const base = fmt(yOf(0));
        shapes.push(`<polygon points="${fmt(xs[0])},${base} ${points.join(' ')} ${fmt(xs[xs.length - 1])},${base}" fill="${colour(j)}" opacity=".28"/>`);
      }
      shapes.push(`<polyline points="${points.join(' ')}" fill="none" stroke="${colour(j)}" stroke-width="2.5"/>`);
    });
    entries = spec.datasets.map((set) => set.label);
  } else {
    const group = PLOT_WIDTH / n;
    const bar = Math.max(6, (0.7 * group) / spec.datasets.length);
    shapes = axes(top, bottom, spec.labels.map((_, i) => LEFT + i * group + group / 2), spec.labels);
    spec.datasets.forEach((set, j) => {
      spec.labels.forEach((_, i) => {
        const y = yOf(set.data[i] ?? 0);
        const x = LEFT + i * group + 0.15 * group + j * bar;
        shapes.push(
          `<rect x="${fmt(x)}" y="${fmt(y)}" width="${fmt(bar)}" height="${fmt(Math.max(1, bottom - y))}" rx="3" fill="${colour(j)}" opacity=".92"/>`
        );
      });
    });
    entries = spec.datasets.map((set) => set.label);
  }

  const title = spec.title
    ? `<text x="280" y="22" text-anchor="middle" font-size="14" font-weight="700" fill="currentColor">${escapeHtml(spec.title)}</text>`
    : '';
  const label = spec.title ? escapeHtml(spec.title) : family;
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${CHART_WIDTH} ${CHART_HEIGHT}" width="100%" height="240" role="img" aria-label="${label}">${title}${shapes.join('')}</svg>`;
  const anim = spec.animation ? ` chart-anim-${escapeHtml(spec.animation.toLowerCase())}` : '';
  return `<div class="pptx-chart${anim}" data-testid="pptx-chart" data-chart-type="${escapeHtml(spec.type)}">${svg}${legend(entries)}</div>`;
}

/** The text with every chart fence drawn as SVG; other fences and lines stay as written. */
export function renderChartFences(text) {
  if (text === null || text === undefined) return '';
  const source = String(text);
  if (!/```chart/i.test(source)) return source;
  const lines = source.split('\n');
  const out = [];
  for (let i = 0; i < lines.length; i += 1) {
    const trimmed = lines[i].trim();
    if (!trimmed.startsWith('```')) {
      out.push(lines[i]);
      continue;
    }
    const info = trimmed.slice(3).trim().toLowerCase();
    const start = i;
    const body = [];
    i += 1;
    while (i < lines.length && !lines[i].trim().startsWith('```')) body.push(lines[i++]);
    if (info.startsWith('chart')) out.push(renderChartSvg(body.join('\n')));
    else out.push(...lines.slice(start, Math.min(i + 1, lines.length)));
  }
  return out.join('\n');
}
