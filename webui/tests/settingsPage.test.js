import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import SettingsPage from '$lib/settings/SettingsPage.svelte';
import { NOTICE_EVENT } from '$lib/notices/notices.js';
import { storeTokens } from '$lib/api/tokens.js';

const ADMIN = { id: 'u1', role: 'admin', username: 'admin', display_name: 'Administrator', name: 'Administrator' };
const OPD_ACCOUNT = { id: 'u2', role: 'opd', username: 'dikbud', display_name: 'Operator', name: 'Operator', opd_id: 'opd-1', opd: { nama: 'Lama', aktif: true }, aktif: true };
const OPDS = [{ id: 'opd-1', nama: 'Dinas Pendidikan', aktif: true }];

/** A fetch answering by "METHOD path"; an answer may be a function of the call count. */
function routes(table) {
  const calls = [];
  const fn = vi.fn(async (url, init = {}) => {
    const method = init.method ?? 'GET';
    const path = new URL(String(url), 'http://x').pathname;
    calls.push({ method, path, body: init.body });
    const answer = table[`${method} ${path}`];
    const value = typeof answer === 'function' ? answer(calls.filter((c) => c.method === method && c.path === path).length) : answer;
    if (!value) return new Response(JSON.stringify({ error: 'tidak ada' }), { status: 404 });
    return new Response(JSON.stringify(value.body ?? {}), { status: value.status ?? 200 });
  });
  fn.calls = calls;
  return fn;
}

let instance;
let notices;
const listen = (event) => notices.push(/** @type {CustomEvent} */ (event).detail);
const $ = (id) => document.querySelector(`[data-testid="${id}"]`);
const settle = async () => {
  for (let i = 0; i < 8; i += 1) {
    await new Promise((done) => setTimeout(done, 0));
    await tick();
  }
  flushSync();
};
function render(section) {
  instance = mount(SettingsPage, { target: document.body, props: { section } });
}

beforeEach(() => {
  storeTokens('acc', 'ref', false);
  notices = [];
  window.addEventListener(NOTICE_EVENT, listen);
});
afterEach(() => {
  window.removeEventListener(NOTICE_EVENT, listen);
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  sessionStorage.clear();
});

describe('SettingsPage', () => {
  it('without its own user shows no card, "Akun saya", no add button and no accounts', async () => {
    vi.stubGlobal('fetch', routes({ 'GET /api/v1/me': { status: 500, body: { error: 'rusak' } } }));
    render('profile');
    await settle();
    expect(notices.map((n) => `${n.code} ${n.message}`)).toEqual(['E-ADM-001 Gagal muat']);
    expect($('profile-me')).toBeNull();
    expect($('settings-add')).toBeNull();
    expect(document.body.textContent).toContain('Akun saya');
    expect($('settings-accounts')?.textContent).toContain('Belum ada akun');
  });

  it('keeps the keys section loading when its own user cannot be read', async () => {
    vi.stubGlobal('fetch', routes({ 'GET /api/v1/me': { status: 500, body: {} } }));
    render('keys');
    await settle();
    expect($('settings-api-keys')?.querySelector('.page-body')?.textContent?.trim()).toBe('Memuat');
    expect($('api-key-docs-body')).toBeNull();
  });

  it('shows a user who is not an administrator the own account and, for keys, the documentation', async () => {
    const fetch = routes({
      'GET /api/v1/me': { body: { ...OPD_ACCOUNT, opd: { id: 'opd-1', nama: 'Dinas Pendidikan', aktif: false }, aktif: undefined } },
      'GET /api/v1/opds': { status: 500, body: {} }
    });
    vi.stubGlobal('fetch', fetch);
    render('profile');
    await settle();
    const rows = document.querySelectorAll('[data-testid="settings-account-row"]');
    expect(rows).toHaveLength(1);
    expect(rows[0].textContent).toContain('Dinas Pendidikan');
    expect(rows[0].textContent).toContain('nonaktif');
    expect($('settings-delete')).toBeNull();
    expect(fetch.calls.map((c) => c.path)).toEqual(['/api/v1/me', '/api/v1/opds']);
    expect(notices).toEqual([]);
    unmount(instance);
    render('keys');
    await settle();
    expect($('api-key-docs-body')).not.toBeNull();
    expect($('api-key-pane-manage')).toBeNull();
    expect($('api-key-generate')).toBeNull();
  });

  it('sends an OPD rename in order and stops at the first refusal, keeping the dialog', async () => {
    const fetch = routes({
      'GET /api/v1/me': { body: ADMIN },
      'GET /api/v1/users': { body: { items: [ADMIN, OPD_ACCOUNT, { id: 'u3', role: 'auditor', username: 'x' }] } },
      'GET /api/v1/opds': { body: { items: OPDS } },
      'GET /api/v1/api-keys': { body: { items: [] } },
      'PATCH /api/v1/users/u2': (n) => (n === 1 ? { status: 500, body: { error: 'rahasia server' } } : { body: {} }),
      'PATCH /api/v1/opds/opd-1': { body: {} }
    });
    vi.stubGlobal('fetch', fetch);
    render('profile');
    await settle();
    expect(document.querySelectorAll('[data-testid="settings-account-row"]')).toHaveLength(2);
    /** @type {HTMLButtonElement} */ (document.querySelectorAll('[data-testid="settings-edit"]')[1]).click();
    flushSync();
    const name = /** @type {HTMLInputElement} */ ($('edit-nama'));
    const user = /** @type {HTMLInputElement} */ ($('edit-username'));
    expect(name.value).toBe('Dinas Pendidikan');
    name.value = 'Disdikbud';
    name.dispatchEvent(new Event('input'));
    user.value = 'disdikbud';
    user.dispatchEvent(new Event('input'));
    const form = /** @type {HTMLFormElement} */ ($('settings-edit-modal')?.querySelector('form'));
    form.requestSubmit();
    await settle();
    const patches = () => fetch.calls.filter((c) => c.method === 'PATCH').map((c) => `${c.path} ${c.body}`);
    expect(patches()).toEqual(['/api/v1/users/u2 {"username":"disdikbud"}']);
    expect(notices.map((n) => `${n.code} ${n.message}`)).toEqual(['E-ADM-002 Gagal simpan']);
    expect($('settings-edit-modal')).not.toBeNull();
    form.requestSubmit();
    await settle();
    expect(patches().slice(1)).toEqual([
      '/api/v1/users/u2 {"username":"disdikbud"}',
      '/api/v1/opds/opd-1 {"nama":"Disdikbud"}',
      '/api/v1/users/u2 {"display_name":"Disdikbud","name":"Disdikbud"}'
    ]);
    expect($('settings-edit-modal')).toBeNull();
    expect(fetch.calls.filter((c) => c.path === '/api/v1/me')).toHaveLength(2);
  });
});
