import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import ConfirmDialog from '$lib/components/ConfirmDialog.svelte';
import ItemMenu from '$lib/components/ItemMenu.svelte';
import { chartConfig, hasChartData, resolveChartType, toNumber } from '$lib/components/chartSpec.js';
import { menuHeight, menuItems, menuPosition } from '$lib/components/itemMenuGeometry.js';
import { uniqueKeys } from '$lib/components/listKeys.js';

let mounted = [];
function render(component, props) {
  const instance = mount(component, { target: document.body, props });
  mounted.push(instance);
  flushSync();
  return instance;
}
afterEach(() => {
  for (const instance of mounted) unmount(instance);
  mounted = [];
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const $ = (id) => document.querySelector(`[data-testid="${id}"]`);

describe('ConfirmDialog', () => {
  it('renders nothing while closed', () => {
    render(ConfirmDialog, { open: false, message: 'x' });
    expect($('confirm-dialog')).toBeNull();
  });

  it('shows title, message and labels, and reports each choice without closing itself', () => {
    const calls = [];
    render(ConfirmDialog, {
      open: true,
      message: 'Hapus <b>berkas</b>?',
      danger: true,
      confirmLabel: 'Hapus',
      onconfirm: () => calls.push('confirm'),
      oncancel: () => calls.push('cancel')
    });
    const dialog = $('confirm-dialog');
    expect(dialog.getAttribute('role')).toBe('dialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')).textContent).toBe('Konfirmasi');
    expect($('confirm-message').textContent).toBe('Hapus <b>berkas</b>?');
    expect($('confirm-cancel').textContent.trim()).toBe('Batal');
    expect($('confirm-ok').classList.contains('danger')).toBe(true);
    dialog.click();
    $('confirm-ok').click();
    $('confirm-cancel').click();
    $('confirm-backdrop').click();
    expect(calls).toEqual(['confirm', 'cancel', 'cancel']);
    expect($('confirm-dialog')).not.toBeNull();
  });

  it('shows no message paragraph for an empty message', () => {
    render(ConfirmDialog, { open: true, message: '' });
    expect($('confirm-message')).toBeNull();
  });
});

describe('item menu geometry', () => {
  it.each([
    [{ right: 50, bottom: 100 }, 1200, { left: 8, top: 96 }],
    [{ right: 600, bottom: 40 }, 1200, { left: 404, top: 36 }],
    [{ right: 1250, bottom: 40 }, 1200, { left: 996, top: 36 }],
    [{ right: 204, bottom: 10 }, 1200, { left: 8, top: 6 }]
  ])('toggle %j in a window %i wide opens at %j', (box, width, expected) => {
    expect(menuPosition(box, width)).toEqual(expected);
  });

  // Window 1280 × 820, a panel of three entries (132 px) unless said otherwise.
  it.each([
    ['room below: under the toggle', { right: 1200, top: 300, bottom: 336 }, 820, 132, { left: 1004, top: 332 }],
    ['exactly room below', { right: 1200, top: 648, bottom: 684 }, 820, 132, { left: 1004, top: 680 }],
    ['one pixel short below: above the toggle', { right: 1200, top: 649, bottom: 685 }, 820, 132, { left: 1004, top: 521 }],
    ['last row at the window foot: above', { right: 1200, top: 776, bottom: 812 }, 820, 132, { left: 1004, top: 648 }],
    ['toggle partly below the window: above', { right: 1200, top: 800, bottom: 836 }, 820, 132, { left: 1004, top: 672 }],
    ['no room on either side: shifted up to fit', { right: 1200, top: 100, bottom: 136 }, 240, 172, { left: 1004, top: 60 }],
    ['taller than the window: at the top margin', { right: 1200, top: 100, bottom: 136 }, 150, 252, { left: 1004, top: 8 }]
  ])('%s', (_, box, height, panel, expected) => {
    const at = menuPosition(box, 1280, height, panel);
    expect(at).toEqual(expected);
    // Whatever the case, a panel that fits the window lies inside it.
    if (panel + 16 <= height) {
      expect(at.top).toBeGreaterThanOrEqual(8);
      expect(at.top + panel).toBeLessThanOrEqual(height - 8);
    }
  });

  it('keeps a panel wider than its default inside the window, and estimates its height from its entries', () => {
    expect(menuPosition({ right: 1276, top: 10, bottom: 46 }, 1280, 820, 132, 260)).toEqual({ left: 1012, top: 42 });
    expect(menuPosition({ right: 100, top: 10, bottom: 46 }, 200, 820, 132, 260)).toEqual({ left: 8, top: 42 });
    expect(menuHeight(3)).toBe(132);
    expect(menuHeight(5)).toBe(212);
  });

  it('lists the entries in order, each only with its action and flag', () => {
    const f = () => {};
    const all = { onopen: f, onselect: f, onview: f, onedit: f, ondownload: f, ondelete: f };
    expect(menuItems({ ...all, showDownload: true }).map((i) => i.label)).toEqual([
      'Buka', 'Select', 'Informasi', 'Edit', 'Unduh', 'Hapus'
    ]);
    expect(menuItems(all).map((i) => i.key)).toEqual(['open', 'select', 'view', 'edit', 'delete']);
    expect(menuItems({ onview: f, onselect: f, showSelect: false, viewLabel: 'Detail' }).map((i) => i.label)).toEqual(['Detail']);
    expect(menuItems({})).toEqual([]);
  });
});

describe('list keys', () => {
  it.each([
    ['sound ids stay the keys', [{ id: 'a' }, { id: 'b' }], ['a', 'b']],
    ['two empty ids', [{ id: '' }, { id: 'x' }, { id: '' }], ['#0', 'x', '#2']],
    ['missing, null and non-text ids', [{}, { id: null }, { id: {} }, null], ['#0', '#1', '#2', '#3']],
    ['repeated ids', [{ id: 'a' }, { id: 'a' }, { id: 'a' }], ['a', 'a~1', 'a~2']],
    ['a repeat that meets an id looking like a derived key', [{ id: 'a' }, { id: 'a' }, { id: 'a~1' }], ['a', 'a~1', 'a~1~1']],
    ['an id looking like a position', [{ id: '#1' }, { id: '' }], ['#1', '#1~1']],
    ['numbers', [{ id: 7 }, { id: '7' }], ['7', '7~1']]
  ])('%s', (_, items, keys) => {
    const got = uniqueKeys(items, (item) => item?.id);
    expect(got).toEqual(keys);
    expect(new Set(got).size).toBe(items.length);
  });

  it('gives no keys for a missing list', () => {
    expect(uniqueKeys(undefined, (item) => item)).toEqual([]);
  });
});

describe('ItemMenu', () => {
  function placeToggle(left) {
    const toggle = $('item-menu-toggle');
    toggle.getBoundingClientRect = () => ({ left, right: left + 36, top: 20, bottom: 56, width: 36, height: 36 });
    return toggle;
  }

  it('opens on click at its computed place, on the body, and an item click closes it before acting', () => {
    const calls = [];
    // The menu sits inside a clickable list row.
    const row = document.createElement('div');
    const cell = document.createElement('div');
    row.appendChild(cell);
    document.body.appendChild(row);
    const listClicks = [];
    row.addEventListener('click', () => listClicks.push('row'));
    const instance = mount(ItemMenu, { target: cell, props: { onview: () => calls.push('view'), showSelect: false, onselect: () => calls.push('select') } });
    mounted.push(instance);
    flushSync();
    const toggle = placeToggle(14);
    toggle.click();
    flushSync();
    const panel = $('item-menu-panel');
    expect(panel.parentElement).toBe(document.body);
    expect(panel.style.left).toBe('8px');
    expect(panel.style.top).toBe('52px');
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect([...panel.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Informasi']);
    $('item-menu-view').click();
    flushSync();
    expect(calls).toEqual(['view']);
    expect($('item-menu-panel')).toBeNull();
    expect(listClicks).toEqual([]);
  });

  it('opens upwards from a toggle at the window foot, with its hover bridge below it', () => {
    render(ItemMenu, { onview: () => {}, ondelete: () => {} });
    const toggle = $('item-menu-toggle');
    const foot = window.innerHeight;
    toggle.getBoundingClientRect = () => ({ left: 400, right: 436, top: foot - 44, bottom: foot - 8, width: 36, height: 36 });
    toggle.click();
    flushSync();
    const panel = $('item-menu-panel');
    // Two entries: 92 px tall before it can be measured.
    expect(panel.style.top).toBe(`${foot - 44 + 4 - 92}px`);
    expect(panel.classList.contains('above')).toBe(true);
  });

  it('closes 220 ms after the pointer leaves unless it comes back, on Escape and on a press outside', () => {
    vi.useFakeTimers();
    render(ItemMenu, { ondelete: () => {} });
    placeToggle(400);
    const root = document.querySelector('.item-menu');
    root.dispatchEvent(new MouseEvent('mouseenter'));
    flushSync();
    expect($('item-menu-panel')).not.toBeNull();
    root.dispatchEvent(new MouseEvent('mouseleave'));
    vi.advanceTimersByTime(150);
    $('item-menu-panel').dispatchEvent(new MouseEvent('mouseenter'));
    vi.advanceTimersByTime(300);
    flushSync();
    expect($('item-menu-panel')).not.toBeNull();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    flushSync();
    expect($('item-menu-panel')).toBeNull();
    $('item-menu-toggle').click();
    flushSync();
    $('item-menu-panel').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    flushSync();
    expect($('item-menu-panel')).not.toBeNull();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    flushSync();
    expect($('item-menu-panel')).toBeNull();
    root.dispatchEvent(new MouseEvent('mouseenter'));
    root.dispatchEvent(new MouseEvent('mouseleave'));
    vi.advanceTimersByTime(221);
    flushSync();
    expect($('item-menu-panel')).toBeNull();
  });
});

describe('chart descriptions', () => {
  it.each([
    ['Pie', 'pie'],
    ['LINE', 'line'],
    ['doughnut', 'doughnut'],
    ['area', 'bar'],
    [undefined, 'bar'],
    [3, 'bar']
  ])('type %j draws as %s', (type, resolved) => {
    expect(resolveChartType(type)).toBe(resolved);
  });

  it.each([
    [12, 12],
    ['12', 12],
    ['1.5', 1.5],
    [null, 0],
    ['x', 0],
    [undefined, 0],
    [Number.NaN, 0],
    [true, 0],
    [{}, 0]
  ])('value %j draws as %d', (value, number) => {
    expect(toNumber(value)).toBe(number);
  });

  it('builds one dataset per series with the cycling palette and 60 % fill', () => {
    const config = chartConfig({
      type: 'Bar',
      title: 'Jumlah',
      labels: ['a', 'b'],
      datasets: [{ label: 'Satu', data: ['3', null] }, {}, {}, {}, {}, { data: [1, 2] }]
    });
    expect(config.type).toBe('bar');
    expect(config.data.datasets).toHaveLength(6);
    expect(config.data.datasets[0]).toEqual({ label: 'Satu', data: [3, 0], borderColor: '#0a4c9c', backgroundColor: '#0a4c9c99', borderWidth: 1 });
    expect(config.data.datasets[1].label).toBe('Data');
    expect(config.data.datasets[1].data).toEqual([]);
    expect(config.data.datasets[5].borderColor).toBe('#0a4c9c');
    expect(config.options.plugins.title).toEqual({ display: true, text: 'Jumlah' });
    expect(config.options.animation).toBe(false);
    expect(config.options.maintainAspectRatio).toBe(false);
    expect(chartConfig({ labels: ['x'] }).options.plugins.title.display).toBe(false);
  });

  it('needs at least one label', () => {
    expect(hasChartData(null)).toBe(false);
    expect(hasChartData({ labels: [] })).toBe(false);
    expect(hasChartData({ labels: 'ab' })).toBe(false);
    expect(hasChartData({ labels: ['a'] })).toBe(true);
  });
});
