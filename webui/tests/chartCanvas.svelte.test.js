import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';

// A recording stand-in for Chart.js: jsdom has no 2D canvas to draw on.
const charts = vi.hoisted(() => ({ made: [], failNext: false }));
vi.mock('chart.js', () => {
  class Chart {
    static register() {}
    constructor(canvas, config) {
      if (charts.failNext) {
        charts.failNext = false;
        throw new Error('no context');
      }
      this.canvas = canvas;
      this.config = config;
      this.destroyed = false;
      charts.made.push(this);
    }
    destroy() {
      this.destroyed = true;
    }
  }
  const part = {};
  return {
    Chart,
    ArcElement: part, BarController: part, BarElement: part, CategoryScale: part, DoughnutController: part, Legend: part,
    LinearScale: part, LineController: part, LineElement: part, PieController: part, PointElement: part, Title: part, Tooltip: part
  };
});

const { default: ChartCanvas } = await import('$lib/components/ChartCanvas.svelte');

let size = 400;
beforeEach(() => {
  charts.made.length = 0;
  charts.failNext = false;
  size = 400;
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => size);
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(() => size);
});
afterEach(() => {
  document.body.innerHTML = '';
});

async function settle() {
  flushSync();
  await tick();
  await Promise.resolve();
  flushSync();
}

const byId = (id) => document.querySelector(`[data-testid="${id}"]`);
const spec = (labels, type = 'bar') => ({ type, labels, datasets: [{ data: labels.map(() => 1) }] });

describe('ChartCanvas', () => {
  it('shows its empty notice without a spec or labels', async () => {
    const view = mount(ChartCanvas, { target: document.body, props: { spec: { labels: [] } } });
    await settle();
    expect(byId('chart-empty').textContent).toBe('Belum ada spek grafik');
    expect(charts.made).toHaveLength(0);
    unmount(view);
  });

  it('draws, draws again for a new spec destroying the old chart, and destroys on removal', async () => {
    const props = $state({ spec: spec(['a'], 'Pie') });
    const view = mount(ChartCanvas, { target: document.body, props });
    await settle();
    expect(charts.made).toHaveLength(1);
    expect(charts.made[0].config.type).toBe('pie');
    expect(charts.made[0].canvas).toBe(document.querySelector('canvas'));
    props.spec = spec(['a', 'b'], 'line');
    await settle();
    expect(charts.made).toHaveLength(2);
    expect(charts.made[0].destroyed).toBe(true);
    expect(charts.made[1].config.type).toBe('line');
    unmount(view);
    expect(charts.made[1].destroyed).toBe(true);
  });

  it('waits for a box of at least 8 px before drawing', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    size = 0;
    const view = mount(ChartCanvas, { target: document.body, props: { spec: spec(['a']) } });
    await settle();
    vi.advanceTimersToNextFrame();
    expect(charts.made).toHaveLength(0);
    size = 300;
    vi.advanceTimersToNextFrame();
    expect(charts.made).toHaveLength(1);
    unmount(view);
    vi.useRealTimers();
  });

  it('shows its failure text when drawing fails, until a new chart description arrives', async () => {
    charts.failNext = true;
    const props = $state({ spec: spec(['a']) });
    const view = mount(ChartCanvas, { target: document.body, props });
    await settle();
    expect(byId('chart-failed').textContent).toBe('Grafik tidak bisa ditampilkan');
    expect(document.querySelector('canvas')).toBeNull();
    props.spec = spec(['b']);
    await settle();
    await settle();
    expect(byId('chart-failed')).toBeNull();
    expect(charts.made).toHaveLength(1);
    unmount(view);
  });
});
