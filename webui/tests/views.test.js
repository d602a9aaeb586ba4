import { beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { navigations } from './support/navigation.js';
import { selectView, viewTarget } from '$lib/shell/selectView.js';
import { appsRoute, currentView, fileDetailBar, sessionRole } from '$lib/shell/stores.js';
import { toolbarFor } from '$lib/shell/toolbar.js';
import { APP_ID_PATTERN, VIEW_PATH_PATTERN, appIdFromPath, isView, pathForView, viewFromPath } from '$lib/shell/views.js';

const UUID = '3f2b8c1e-9d4a-4b6e-8f00-1a2b3c4d5e6f';

describe('views and paths', () => {
  it.each([
    ['dashboard', undefined, '/'],
    ['grid', undefined, '/grid'],
    ['list', undefined, '/list'],
    ['apps', undefined, '/apps'],
    ['apps', UUID, `/apps/${UUID}`],
    ['mail', UUID, '/mail'],
    ['keys', undefined, '/keys']
  ])('pathForView(%s, %s) is %s', (view, appId, path) => {
    expect(pathForView(view, appId)).toBe(path);
  });

  it.each([
    ['/', 'dashboard'],
    ['', 'dashboard'],
    ['/grid', 'grid'],
    ['/grid/abc', 'grid'],
    ['/keys/', 'keys'],
    ['/grafik', null],
    ['/login', null],
    ['/Grid', null]
  ])('viewFromPath(%j) is %s', (path, view) => {
    expect(viewFromPath(path)).toBe(view);
  });

  it('reads an application id only from a UUID-shaped second segment of /apps', () => {
    expect(appIdFromPath(`/apps/${UUID}`)).toBe(UUID);
    expect(appIdFromPath(`/apps/${UUID.toUpperCase()}`)).toBe(UUID.toUpperCase());
    expect(appIdFromPath('/apps/abc')).toBeNull();
    expect(appIdFromPath(`/mail/${UUID}`)).toBeNull();
    // version 6 and a wrong variant are not application ids
    expect(APP_ID_PATTERN.test('3f2b8c1e-9d4a-6b6e-8f00-1a2b3c4d5e6f')).toBe(false);
    expect(APP_ID_PATTERN.test('3f2b8c1e-9d4a-4b6e-cf00-1a2b3c4d5e6f')).toBe(false);
  });

  it('reroutes only view paths with at most one further segment', () => {
    for (const ok of ['/grid', '/apps/abc', '/apps/abc/', '/ai']) expect(VIEW_PATH_PATTERN.test(ok)).toBe(true);
    for (const no of ['/', '/grafik', '/apps/a/b', '/login', '/gridx']) expect(VIEW_PATH_PATTERN.test(no)).toBe(false);
  });

  it('knows only the eight views', () => {
    expect(isView('')).toBe(false);
    expect(isView('grafik')).toBe(false);
    expect(['dashboard', 'mail', 'list', 'grid', 'apps', 'ai', 'keys', 'profile'].every(isView)).toBe(true);
  });

  it('shows eight toolbar buttons to administrators and six to OPD users, in order', () => {
    expect(toolbarFor('admin').map((b) => b.label)).toEqual([
      'Dashboard', 'Kotak Surat', 'Daftar', 'Kotak', 'Aplikasi', 'AI Agent', 'API key', 'Profil'
    ]);
    expect(toolbarFor('opd').map((b) => b.view)).toEqual(['mail', 'list', 'grid', 'apps', 'ai', 'profile']);
    expect(toolbarFor(null)).toHaveLength(6);
  });
});

describe('selectView', () => {
  beforeEach(() => {
    navigations.length = 0;
    sessionStorage.clear();
    window.history.replaceState({}, '', '/mail');
    sessionRole.set('admin');
  });

  it('sends a non-administrator asking for an administrator view to the grid', () => {
    expect(viewTarget('keys', 'opd')).toEqual({ view: 'grid', target: '/grid' });
    expect(viewTarget('dashboard', null)).toEqual({ view: 'grid', target: '/grid' });
    expect(viewTarget('dashboard', 'admin')).toEqual({ view: 'dashboard', target: '/' });
  });

  it('clears the file-detail bar and the apps route, then navigates with a new history entry', () => {
    fileDetailBar.set({ name: 'a.pdf', onback() {}, ondownload() {}, oninfo() {} });
    appsRoute.set({ appId: UUID, opdId: 'x' });
    selectView('list');
    expect(get(fileDetailBar)).toBeNull();
    expect(get(appsRoute)).toEqual({ appId: null, opdId: null });
    expect(get(currentView)).toBe('list');
    expect(navigations).toEqual([{ target: '/list', options: { noScroll: true, keepFocus: true } }]);
  });

  it('keeps the apps route for the apps view and does not navigate to the current address', () => {
    appsRoute.set({ appId: UUID, opdId: null });
    window.history.replaceState({}, '', '/apps');
    selectView('apps');
    expect(get(appsRoute).appId).toBe(UUID);
    expect(navigations).toHaveLength(0);
  });

  it('reopens the last AI chat, URL-encoded', () => {
    sessionStorage.setItem('ld_ai_last_chat', 'chat 7/a');
    selectView('ai');
    expect(navigations.at(-1).target).toBe('/ai?chat=chat%207%2Fa');
  });
});
