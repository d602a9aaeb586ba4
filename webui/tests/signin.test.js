import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { scriptedFetch } from './support/fetch.js';
import { onNotice } from '$lib/notices/notices.js';
import {
  forgetLogin,
  readRememberedLogin,
  rememberLogin,
  rememberedNeedsRewrite
} from '$lib/signin/remembered.js';
import { signIn, tokenPairFromLogin } from '$lib/signin/signIn.js';
import { loadMe, resetMe, currentUser, sessionRole } from '$lib/shell/stores.js';
import { storeTokens, getAccessToken } from '$lib/api/tokens.js';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

function notices() {
  const seen = [];
  onNotice((n) => seen.push(`${n.code} ${n.message}`));
  return seen;
}

describe('remembered user name', () => {
  it('reads the record, else the older key, else nothing', () => {
    expect(readRememberedLogin()).toBeNull();
    localStorage.setItem('ld_remember_user', 'lama');
    expect(readRememberedLogin()).toEqual({ username: 'lama' });
    localStorage.setItem('ld_remember', '{"username":"baru"}');
    expect(readRememberedLogin()).toEqual({ username: 'baru' });
    localStorage.setItem('ld_remember', '{broken');
    expect(readRememberedLogin()).toBeNull();
    localStorage.setItem('ld_remember', 'null');
    expect(readRememberedLogin()).toBeNull();
  });

  it('writes the name alone, dropping the older key; a record with more members needs a rewrite', () => {
    localStorage.setItem('ld_remember', '{"username":"a","password":"rahasia"}');
    expect(rememberedNeedsRewrite()).toBe(true);
    expect(readRememberedLogin()).toEqual({ username: 'a' });
    localStorage.setItem('ld_remember_user', 'a');
    rememberLogin('a');
    expect(localStorage.getItem('ld_remember')).toBe('{"username":"a"}');
    expect(localStorage.getItem('ld_remember_user')).toBeNull();
    expect(rememberedNeedsRewrite()).toBe(false);
    forgetLogin();
    expect(localStorage.getItem('ld_remember')).toBeNull();
  });
});

describe('the login answer', () => {
  it.each([[{}], [{ access_token: '' }], [{ access_token: null, refresh_token: 'R' }], [null], [[]], ['text']])(
    'without an access token is a failed sign-in: %j',
    (body) => {
      expect(() => tokenPairFromLogin(body)).toThrow();
    }
  );

  it('keeps a missing or empty refresh token as none', () => {
    expect(tokenPairFromLogin({ access_token: 'A' })).toEqual({ access_token: 'A', refresh_token: null });
    expect(tokenPairFromLogin({ access_token: 'A', refresh_token: '' })).toEqual({ access_token: 'A', refresh_token: null });
  });
});

describe('signIn', () => {
  it.each([
    ['   ', 'x'],
    ['budi', '']
  ])('refuses empty fields (%j, %j) with E-AUTH-001 and sends nothing', async (username, password) => {
    const seen = notices();
    const fetch = scriptedFetch([]);
    vi.stubGlobal('fetch', fetch);
    await expect(signIn({ username, password, remember: false })).resolves.toBe(false);
    expect(seen).toEqual(['E-AUTH-001 Username dan password wajib']);
    expect(fetch.calls).toHaveLength(0);
  });

  it('sends the trimmed name and the password unchanged, and keeps a remembered pair in localStorage', async () => {
    const fetch = scriptedFetch([{ body: { access_token: 'A', refresh_token: 'R' } }]);
    vi.stubGlobal('fetch', fetch);
    await expect(signIn({ username: '  budi ', password: ' rahasia ', remember: true })).resolves.toBe(true);
    expect(JSON.parse(fetch.calls[0].body)).toEqual({ username: 'budi', password: ' rahasia ' });
    expect(fetch.calls[0].headers.has('Authorization')).toBe(false);
    expect(localStorage.getItem('ld_access')).toBe('A');
    expect(localStorage.getItem('ld_refresh')).toBe('R');
    expect(localStorage.getItem('ld_remember')).toBe('{"username":"budi"}');
  });

  it('a login answer without an access token stores nothing and reads E-AUTH-002', async () => {
    const seen = notices();
    vi.stubGlobal('fetch', scriptedFetch([{ body: { refresh_token: 'R' } }]));
    await expect(signIn({ username: 'budi', password: 'x', remember: false })).resolves.toBe(false);
    expect(seen).toEqual(['E-AUTH-002 Login gagal']);
    expect(sessionStorage.getItem('ld_access')).toBeNull();
    expect(sessionStorage.getItem('ld_refresh')).toBeNull();
  });

  it('a refused sign-in shows E-AUTH-002 with the default text, not the server text', async () => {
    const seen = notices();
    vi.stubGlobal('fetch', scriptedFetch([{ status: 401, body: { error: '<b>salah</b>' } }]));
    await expect(signIn({ username: 'budi', password: 'x', remember: false })).resolves.toBe(false);
    expect(seen).toEqual(['E-AUTH-002 Login gagal']);
  });

  it('without a refresh token stores none and forgets the remembered name when not remembered', async () => {
    localStorage.setItem('ld_remember', '{"username":"lama"}');
    vi.stubGlobal('fetch', scriptedFetch([{ body: { access_token: 'A' } }]));
    await expect(signIn({ username: 'budi', password: 'x', remember: false })).resolves.toBe(true);
    expect(sessionStorage.getItem('ld_access')).toBe('A');
    expect(sessionStorage.getItem('ld_refresh')).toBeNull();
    expect(localStorage.getItem('ld_remember')).toBeNull();
  });
});

describe('loadMe', () => {
  beforeEach(() => resetMe());

  it('shares one request per token, and asks again after resetMe or a new token', async () => {
    storeTokens('A1', 'R1', false);
    const fetch = scriptedFetch([{ body: { role: 'admin' } }, { body: { role: 'opd' } }, { body: { role: 'lurah' } }]);
    vi.stubGlobal('fetch', fetch);
    const [a, b] = await Promise.all([loadMe(), loadMe()]);
    expect(a).toBe(b);
    expect(get(sessionRole)).toBe('admin');
    await loadMe();
    expect(fetch.calls).toHaveLength(1);
    resetMe();
    expect(get(sessionRole)).toBeNull();
    await loadMe();
    expect(get(sessionRole)).toBe('opd');
    storeTokens('A2', 'R2', false);
    await loadMe();
    expect(get(sessionRole)).toBe('opd');
    expect(get(currentUser)).toEqual({ role: 'lurah' });
    expect(fetch.calls).toHaveLength(3);
  });

  it('ignores a late answer for a token that was reset meanwhile', async () => {
    storeTokens('A1', null, false);
    let answerFirst;
    const fetch = scriptedFetch([
      () => new Promise((resolve) => (answerFirst = () => resolve(new Response('{"role":"admin"}')))),
      { body: { role: 'opd' } }
    ]);
    vi.stubGlobal('fetch', fetch);
    const first = loadMe();
    resetMe();
    storeTokens('A2', null, false);
    await loadMe();
    expect(get(sessionRole)).toBe('opd');
    answerFirst();
    await expect(first).resolves.toEqual({ role: 'admin' });
    expect(get(sessionRole)).toBe('opd');
  });

  it('without a token resolves null; a failure rejects, clears the stores and is asked again next time', async () => {
    await expect(loadMe()).resolves.toBeNull();
    storeTokens('A1', null, false);
    window.history.replaceState({}, '', '/login');
    const fetch = scriptedFetch([{ status: 500, body: { error: 'rusak' } }, { body: { role: 'admin' } }]);
    vi.stubGlobal('fetch', fetch);
    await expect(loadMe()).rejects.toThrow('rusak');
    expect(get(sessionRole)).toBeNull();
    await expect(loadMe()).resolves.toEqual({ role: 'admin' });
    expect(fetch.calls).toHaveLength(2);
    expect(getAccessToken()).toBe('A1');
  });
});
