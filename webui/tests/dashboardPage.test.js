import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import DashboardPage from '$lib/profile/DashboardPage.svelte';
import { DASHBOARD_KEY, DASHBOARD_POLL_MS } from '$lib/profile/dashboardItems.js';

const cards = () => document.querySelectorAll('[data-testid="dashboard-item"]');

afterEach(() => {
  document.body.innerHTML = '';
  localStorage.clear();
  vi.useRealTimers();
});

describe('DashboardPage', () => {
  it('follows the stored cards: at once on another document’s change, within the poll for its own, never after unmounting', () => {
    vi.useFakeTimers();
    const page = mount(DashboardPage, { target: document.body });
    flushSync();
    expect(cards()).toHaveLength(0);

    localStorage.setItem(DASHBOARD_KEY, JSON.stringify([{ id: 'a', title: 'Ringkasan', canvas: { content: 'baris 1\nbaris 2' } }]));
    window.dispatchEvent(new StorageEvent('storage', { key: DASHBOARD_KEY }));
    flushSync();
    expect(cards()).toHaveLength(1);
    expect(cards()[0].querySelector('pre')?.textContent).toBe('baris 1\nbaris 2');

    localStorage.setItem(DASHBOARD_KEY, JSON.stringify([{ id: 'a', title: 'Ringkasan' }, { id: 'b', title: 'Kedua' }]));
    vi.advanceTimersByTime(DASHBOARD_POLL_MS - 1);
    flushSync();
    expect(cards()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    flushSync();
    expect([...cards()].map((c) => c.querySelector('h2')?.textContent)).toEqual(['Ringkasan', 'Kedua']);

    localStorage.setItem(DASHBOARD_KEY, 'bukan json');
    window.dispatchEvent(new StorageEvent('storage', { key: 'kunci-lain' }));
    flushSync();
    expect(cards()).toHaveLength(2);

    unmount(page);
    const spy = vi.spyOn(Storage.prototype, 'getItem');
    vi.advanceTimersByTime(DASHBOARD_POLL_MS * 3);
    window.dispatchEvent(new StorageEvent('storage', { key: DASHBOARD_KEY }));
    expect(spy).not.toHaveBeenCalled();
  });
});
