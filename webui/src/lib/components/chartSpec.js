// Turning a chart description into what Chart.js draws.

export const CHART_SPEC_KEY = 'ld_chart_spec';
export const PALETTE = Object.freeze(['#0a4c9c', '#1a7a4c', '#9a6700', '#b42318', '#4a5a70']);

export function resolveChartType(type) {
  const lower = typeof type === 'string' ? type.toLowerCase() : '';
  return lower === 'line' || lower === 'pie' || lower === 'doughnut' ? lower : 'bar';
}

/** A value that does not read as a finite number draws as 0. */
export function toNumber(value) {
  if (value === null || value === undefined || typeof value === 'boolean' || value === '') return 0;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

export function hasChartData(spec) {
  return Boolean(spec && Array.isArray(spec.labels) && spec.labels.length > 0);
}

export function chartConfig(spec) {
  const datasets = Array.isArray(spec.datasets) ? spec.datasets : [];
  const title = typeof spec.title === 'string' ? spec.title : '';
  const type = resolveChartType(spec.type);
  // Slices of one pie are told apart by colour (and so are their legend entries); bars and lines
  // are told apart by dataset.
  const bySlice = type === 'pie' || type === 'doughnut';
  return {
    type,
    data: {
      labels: spec.labels.map((label) => (label == null ? '' : String(label))),
      datasets: datasets.map((set, index) => {
        const colour = PALETTE[index % PALETTE.length];
        const values = set && Array.isArray(set.data) ? set.data : [];
        const slices = spec.labels.map((_, i) => PALETTE[i % PALETTE.length]);
        return {
          label: set && typeof set.label === 'string' && set.label !== '' ? set.label : 'Data',
          data: values.map(toNumber),
          borderColor: bySlice ? slices : colour,
          backgroundColor: bySlice ? slices.map((c) => `${c}99`) : `${colour}99`,
          borderWidth: 1
        };
      })
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: {
        legend: { display: true },
        title: { display: title !== '', text: title }
      }
    }
  };
}

export function readStoredChart() {
  try {
    const raw = sessionStorage.getItem(CHART_SPEC_KEY);
    return raw === null ? null : JSON.parse(raw);
  } catch {
    return null;
  }
}
