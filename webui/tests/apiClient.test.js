import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { scriptedFetch } from './support/fetch.js';
import {
  apiRequest,
  fetchFileContent,
  fileCreateRequest,
  forceLogout,
  isSessionError,
  overallProgress,
  pageLoader,
  parseBodyText,
  refreshTokens,
  resetLogoutFlag,
  sha256Hex,
  transferProgress,
  uploadFile
} from '$lib/api/client.js';
import { getAccessToken, getRefreshToken, storeTokens } from '$lib/api/tokens.js';

let loads;

// jsdom's File cannot read itself; the browser's can. Only name and bytes matter here.
function fakeFile(text, name) {
  const bytes = new TextEncoder().encode(text);
  return { name, size: bytes.length, arrayBuffer: async () => bytes.buffer.slice(0) };
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetLogoutFlag();
  window.history.replaceState({}, '', '/grid');
  loads = [];
  vi.spyOn(pageLoader, 'load').mockImplementation((url) => loads.push(url));
});

function stub(answers) {
  const fetch = scriptedFetch(answers);
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

describe('reading bodies and session errors', () => {
  it.each([
    ['', null],
    ['{"a":1}', { a: 1 }],
    ['null', null],
    ['[1]', [1]],
    ['Internal Server Error', { error: 'Internal Server Error' }]
  ])('parses %j', (text, value) => {
    expect(parseBodyText(text)).toEqual(value);
  });

  it.each([
    [401, null, true],
    [403, { error: 'Token expired' }, true],
    [400, { message: 'jwt expired' }, true],
    [400, { error: 'Refresh tidak valid' }, true],
    [400, { error: 'token wajib' }, true],
    [500, { error: 'jwt broken' }, false],
    [500, null, false],
    [500, 'token expired', false],
    [500, [{ error: 'token expired' }], false],
    [500, { error: 42 }, false]
  ])('isSessionError(%i, %j) is %s', (status, body, expected) => {
    expect(isSessionError(status, body)).toBe(expected);
  });
});

describe('apiRequest', () => {
  it('resolves null for 204 and for an empty 200', async () => {
    stub([{ status: 204 }, { status: 200, body: '' }]);
    await expect(apiRequest('/api/v1/a')).resolves.toBeNull();
    await expect(apiRequest('/api/v1/b')).resolves.toBeNull();
  });

  it('sends the bearer, and a JSON content type only with a body', async () => {
    storeTokens('A1', 'R1', false);
    const fetch = stub([{ body: {} }, { body: {} }, { body: {} }]);
    await apiRequest('/api/v1/me');
    await apiRequest('/api/v1/x', { method: 'POST', body: '{}' });
    await apiRequest('/api/v1/y', { method: 'POST', body: 'a', headers: { 'Content-Type': 'text/plain' } });
    expect(fetch.calls[0].headers.get('Authorization')).toBe('Bearer A1');
    expect(fetch.calls[0].headers.has('Content-Type')).toBe(false);
    expect(fetch.calls[1].headers.get('Content-Type')).toBe('application/json');
    expect(fetch.calls[2].headers.get('Content-Type')).toBe('text/plain');
    expect(fetch.calls[0].url).toBe('/api/v1/me');
  });

  it('with auth false sends no bearer and never signs out', async () => {
    storeTokens('A1', 'R1', false);
    const fetch = stub([{ status: 401, body: { error: 'bad' } }]);
    await expect(apiRequest('/api/v1/auth/login', { method: 'POST', body: '{}', auth: false })).rejects.toThrow('bad');
    expect(fetch.calls).toHaveLength(1);
    expect(fetch.calls[0].headers.has('Authorization')).toBe(false);
    expect(loads).toEqual([]);
    expect(getAccessToken()).toBe('A1');
  });

  it('after a 401 refreshes once and retries once with the new token', async () => {
    storeTokens('A1', 'R1', true);
    const fetch = stub([
      { status: 401, body: { error: 'token expired' } },
      { body: { access_token: 'A2', refresh_token: 'R2' } },
      { body: { ok: 1 } }
    ]);
    await expect(apiRequest('/api/v1/me')).resolves.toEqual({ ok: 1 });
    expect(fetch.calls.map((c) => c.url)).toEqual(['/api/v1/me', '/api/v1/auth/refresh', '/api/v1/me']);
    expect(fetch.calls[1].headers.has('Authorization')).toBe(false);
    expect(JSON.parse(fetch.calls[1].body)).toEqual({ refresh_token: 'R1' });
    expect(fetch.calls[2].headers.get('Authorization')).toBe('Bearer A2');
    // a remembered pair stays remembered
    expect(localStorage.getItem('ld_access')).toBe('A2');
    expect(localStorage.getItem('ld_refresh')).toBe('R2');
  });

  it('lets requests refused at the same time each run their own refresh', async () => {
    storeTokens('A1', 'R1', false);
    const order = [];
    const fetch = scriptedFetch(
      Array.from({ length: 6 }, () => async (url, init) => {
        const auth = new Headers(init.headers).get('Authorization');
        order.push(`${url} ${auth ?? ''}`.trim());
        if (url.endsWith('/auth/refresh')) return new Response(JSON.stringify({ access_token: `A-${order.length}` }));
        return auth === 'Bearer A1' ? new Response('{}', { status: 401 }) : new Response('{"ok":true}');
      })
    );
    vi.stubGlobal('fetch', fetch);
    const results = await Promise.all([apiRequest('/api/v1/a'), apiRequest('/api/v1/b')]);
    expect(results).toEqual([{ ok: true }, { ok: true }]);
    expect(order.filter((line) => line.includes('/auth/refresh'))).toHaveLength(2);
    expect(loads).toEqual([]);
  });

  it('never refreshes twice: a second 401 signs out', async () => {
    storeTokens('A1', 'R1', false);
    const fetch = stub([
      { status: 401, body: {} },
      { body: { access_token: 'A2' } },
      { status: 401, body: { error: 'token tidak valid' } }
    ]);
    await expect(apiRequest('/api/v1/me')).rejects.toThrow('token tidak valid');
    expect(fetch.calls).toHaveLength(3);
    expect(loads).toEqual(['/login']);
    expect(getAccessToken()).toBe('');
  });

  it('a refused refresh clears both tokens and loads /login', async () => {
    storeTokens('A1', 'R1', true);
    stub([{ status: 401, body: '' }, { status: 401, body: { error: 'refresh tidak valid' } }]);
    await expect(apiRequest('/api/v1/me')).rejects.toThrow('HTTP 401');
    expect(getAccessToken()).toBe('');
    expect(getRefreshToken()).toBe('');
    expect(loads).toEqual(['/login']);
  });

  it('fails with the error member, never the message member', async () => {
    stub([
      { status: 500, body: 'Internal Server Error' },
      { status: 400, body: { message: 'jwt expired' } },
      { status: 422, body: { error: 'nama wajib', message: 'ignored' } },
      { status: 500, body: 'null' },
      { status: 502, body: '[1,2]' }
    ]);
    await expect(apiRequest('/api/v1/a')).rejects.toThrow('Internal Server Error');
    await expect(apiRequest('/api/v1/a')).rejects.toThrow('HTTP 400');
    await expect(apiRequest('/api/v1/a')).rejects.toThrow('nama wajib');
    await expect(apiRequest('/api/v1/a')).rejects.toThrow('HTTP 500');
    await expect(apiRequest('/api/v1/a')).rejects.toThrow('HTTP 502');
  });

  it('signs out on a token text with a status other than 401', async () => {
    storeTokens('A1', 'R1', false);
    stub([{ status: 403, body: { error: 'Token expired' } }]);
    await expect(apiRequest('/api/v1/a')).rejects.toThrow('Token expired');
    expect(loads).toEqual(['/login']);
  });
});

describe('refreshTokens', () => {
  it('is false without a refresh token and sends nothing', async () => {
    storeTokens('A1', null, false);
    const fetch = stub([]);
    await expect(refreshTokens()).resolves.toBe(false);
    expect(fetch.calls).toHaveLength(0);
  });

  it('keeps the sent refresh token when the answer has none', async () => {
    storeTokens('A1', 'R1', false);
    stub([{ body: { access_token: 'A2' } }]);
    await expect(refreshTokens()).resolves.toBe(true);
    expect(sessionStorage.getItem('ld_access')).toBe('A2');
    expect(sessionStorage.getItem('ld_refresh')).toBe('R1');
    expect(localStorage.getItem('ld_access')).toBeNull();
  });

  it.each([
    [{ refresh_token: 'R2' }],
    [{ access_token: '' }],
    [{ access_token: 7 }],
    [null],
    ['not json']
  ])('a 2xx answer %j without an access token is a failed refresh that stores nothing', async (body) => {
    storeTokens('A1', 'R1', true);
    stub([{ body: typeof body === 'string' ? body : JSON.stringify(body) }]);
    await expect(refreshTokens()).resolves.toBe(false);
    expect(getAccessToken()).toBe('A1');
    expect(getRefreshToken()).toBe('R1');
  });

  it('swallows network failures', async () => {
    storeTokens('A1', 'R1', true);
    stub([{ networkError: true }]);
    await expect(refreshTokens()).resolves.toBe(false);
  });
});

describe('forceLogout', () => {
  it('acts once per page load', () => {
    storeTokens('A1', 'R1', true);
    forceLogout();
    storeTokens('A3', 'R3', true);
    forceLogout();
    expect(loads).toEqual(['/login']);
    expect(getAccessToken()).toBe('A3');
  });

  it('on /login clears the tokens without a reload and can sign out again later', () => {
    window.history.replaceState({}, '', '/login');
    storeTokens('A1', 'R1', true);
    forceLogout();
    expect(getAccessToken()).toBe('');
    storeTokens('A2', 'R2', false);
    forceLogout();
    expect(getAccessToken()).toBe('');
    expect(loads).toEqual([]);
  });
});

describe('fetchFileContent', () => {
  it('asks for a download and refreshes once on 401', async () => {
    storeTokens('A1', 'R1', false);
    const fetch = stub([{ status: 401 }, { body: { access_token: 'A2' } }, { body: 'hello' }]);
    const blob = await fetchFileContent('f1', true);
    expect(await blob.text()).toBe('hello');
    expect(fetch.calls[0].url).toBe('/api/v1/sync/files/f1/content?download=1');
    expect(fetch.calls[2].headers.get('Authorization')).toBe('Bearer A2');
  });

  it('keeps a file id inside its path segment', async () => {
    storeTokens('A1', 'R1', false);
    const fetch = stub([{ body: 'x' }]);
    await fetchFileContent('../../me?x=1', false);
    expect(fetch.calls[0].url).toBe('/api/v1/sync/files/..%2F..%2Fme%3Fx%3D1/content');
  });

  it('fails with the error member or HTTP status and signs out on a session error', async () => {
    storeTokens('A1', null, false);
    stub([{ status: 404, body: { error: 'tidak ada' } }, { status: 500, body: 'jwt expired' }]);
    await expect(fetchFileContent('f1')).rejects.toThrow('tidak ada');
    expect(loads).toEqual([]);
    await expect(fetchFileContent('f1')).rejects.toThrow('HTTP 500');
    expect(loads).toEqual([]);
  });
});

describe('uploads', () => {
  it.each([
    ['a.xlsx', 'Laporan/2024/a.xlsx', 'fo1', { logical_name: 'a.xlsx', client_path: 'Laporan/2024/a.xlsx', folder_id: 'fo1' }],
    ['x.txt', ' catatan.txt ', undefined, { logical_name: 'catatan.txt', client_path: 'catatan.txt' }],
    ['b.pdf', '', null, { logical_name: 'b.pdf', client_path: 'b.pdf' }],
    ['c.doc', 'dir\\c.doc', '', { logical_name: 'c.doc', client_path: 'dir\\c.doc' }]
  ])('create request for %s at %j', (name, rel, folder, expected) => {
    expect(fileCreateRequest(name, folder, rel)).toEqual(expected);
  });

  it('maps transfer progress into 8..100 and holds below 100 until accepted', () => {
    expect(transferProgress(0, 10)).toBe(0);
    expect(transferProgress(10, 10)).toBe(99);
    expect(overallProgress(0)).toBe(8);
    expect(overallProgress(99)).toBe(99);
    expect(overallProgress(100)).toBe(100);
    expect(overallProgress(50)).toBe(54);
  });

  it('hashes with SHA-256 as lower-case hex', async () => {
    expect(await sha256Hex(new TextEncoder().encode('abc'))).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'
    );
  });

  it('creates the file, sends the bytes with their hash and reports 1, 5, 8, ..., 100', async () => {
    storeTokens('A1', 'R1', false);
    const fetch = stub([{ body: { file_id: 'F9' } }]);
    const sent = [];
    class FakeXhr {
      constructor() {
        this.headers = {};
        this.upload = {};
        sent.push(this);
      }
      open(method, url) {
        this.method = method;
        this.url = url;
      }
      setRequestHeader(name, value) {
        this.headers[name] = value;
      }
      send(body) {
        this.body = body;
        this.upload.onprogress?.({ lengthComputable: true, loaded: 1, total: 2 });
        this.upload.onprogress?.({ lengthComputable: false, loaded: 2, total: 0 });
        this.upload.onprogress?.({ lengthComputable: true, loaded: 2, total: 2 });
        this.status = 200;
        this.responseText = '{"file_id":"F9","logical_name":"a.txt"}';
        this.onload();
      }
    }
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const progress = [];
    const file = fakeFile('abc', 'a.txt');
    const answer = await uploadFile(file, 'fo1', '', (p) => progress.push(p));
    expect(answer).toEqual({ file_id: 'F9', logical_name: 'a.txt' });
    expect(progress).toEqual([1, 5, 8, 54, 99, 100]);
    expect(JSON.parse(fetch.calls[0].body)).toEqual({ logical_name: 'a.txt', client_path: 'a.txt', folder_id: 'fo1' });
    expect(sent[0].method).toBe('PUT');
    expect(sent[0].url).toBe('/api/v1/sync/files/F9/content');
    expect(sent[0].headers['X-Content-SHA256']).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    expect(sent[0].headers['Content-Type']).toBe('application/octet-stream');
    expect(sent[0].body).toBeInstanceOf(Uint8Array);
  });

  it('a refused content upload refreshes once, and a refused refresh signs out', async () => {
    storeTokens('A1', 'R1', false);
    stub([{ body: { file_id: 'F1' } }, { status: 401, body: {} }]);
    class RefusingXhr {
      constructor() {
        this.upload = {};
      }
      open() {}
      setRequestHeader() {}
      send() {
        this.status = 400;
        this.responseText = '{"error":"token expired"}';
        this.onload();
      }
    }
    vi.stubGlobal('XMLHttpRequest', RefusingXhr);
    await expect(uploadFile(fakeFile('x', 'x.txt'))).rejects.toThrow('token expired');
    expect(loads).toEqual(['/login']);
  });

  it('a network failure of the content upload reads "unggah gagal"', async () => {
    storeTokens('A1', 'R1', false);
    stub([{ body: { file_id: 'F1' } }]);
    class BrokenXhr {
      constructor() {
        this.upload = {};
      }
      open() {}
      setRequestHeader() {}
      send() {
        this.onerror();
      }
    }
    vi.stubGlobal('XMLHttpRequest', BrokenXhr);
    await expect(uploadFile(fakeFile('x', 'x.txt'))).rejects.toThrow('unggah gagal');
    expect(loads).toEqual([]);
  });

  /** An XMLHttpRequest whose content step answers with the given status and body. */
  const answeringXhr = (status, responseText) =>
    class {
      constructor() {
        this.upload = {};
      }
      open() {}
      setRequestHeader() {}
      send() {
        this.status = status;
        this.responseText = responseText;
        this.onload();
      }
    };

  it.each([
    ['a refused content step', 500, '{"error":"penyimpanan penuh"}', 'penyimpanan penuh', { ok: true }],
    ['a refused content step whose clean-up is refused too', 413, '', 'HTTP 413', { status: 500, body: { error: 'x' } }],
    ['a refused content step whose clean-up meets a dropped connection', 400, '{"error":"checksum tidak cocok"}', 'checksum tidak cocok', { networkError: true }]
  ])('%s removes the entry the same call created and still fails with the upload\'s own error', async (_, status, text, message, cleanup) => {
    storeTokens('A1', 'R1', false);
    const fetch = stub([{ body: { file_id: 'F 7' } }, cleanup]);
    vi.stubGlobal('XMLHttpRequest', answeringXhr(status, text));
    await expect(uploadFile(fakeFile('x', 'x.txt'), 'fo1')).rejects.toThrow(message);
    expect(fetch.calls.map((c) => `${c.method} ${c.url}`)).toEqual(['POST /api/v1/sync/files', 'DELETE /api/v1/sync/files/F%207']);
    expect(fetch.calls[1].headers.get('Authorization')).toBe('Bearer A1');
    expect(fetch.pending()).toBe(0);
  });

  it('removes nothing when the create step itself fails or names no entry', async () => {
    storeTokens('A1', 'R1', false);
    const refused = stub([{ status: 403, body: { error: 'kuota habis' } }]);
    await expect(uploadFile(fakeFile('x', 'x.txt'))).rejects.toThrow('kuota habis');
    expect(refused.calls.length).toBe(1);
    const nameless = stub([{ body: {} }]);
    vi.stubGlobal('XMLHttpRequest', answeringXhr(404, '{"error":"tidak ditemukan"}'));
    await expect(uploadFile(fakeFile('x', 'x.txt'))).rejects.toThrow('tidak ditemukan');
    expect(nameless.calls.length).toBe(1);
  });
});

afterEach(() => vi.unstubAllGlobals());

describe('the reason of a forced sign-out', () => {
  it('is kept across the page load for the sign-in page, once, and only as a sign-out code', async () => {
    const { takeSignOutNotice, SIGNOUT_NOTICE_KEY } = await import('$lib/api/signOutNotice.js');
    storeTokens('A1', 'R1', true);
    forceLogout({ code: 'E-AUTH-003' });
    expect(loads).toEqual(['/login']);
    expect(takeSignOutNotice()).toEqual({ code: 'E-AUTH-003', message: '' });
    expect(takeSignOutNotice()).toBeNull();
    // A sign-out without a reason leaves none; a kept value that is no sign-out code is not shown.
    resetLogoutFlag();
    forceLogout();
    expect(takeSignOutNotice()).toBeNull();
    sessionStorage.setItem(SIGNOUT_NOTICE_KEY, JSON.stringify({ code: 'OK', message: 'Selamat' }));
    expect(takeSignOutNotice()).toBeNull();
  });
});

describe('failureText', () => {
  it.each([
    ['an empty 500', { status: 500, body: '' }, ''],
    ['a JSON 500 without a message', { status: 500, body: {} }, ''],
    ['a 409 with its message', { status: 409, body: { error: 'otomatisasi sedang dipakai' } }, 'otomatisasi sedang dipakai'],
    ['a plain-text 502', { status: 502, body: 'Bad Gateway' }, 'Bad Gateway']
  ])('of %s', async (_, answer, expected) => {
    const { failureText } = await import('$lib/api/failureText.js');
    stub([answer]);
    const error = await apiRequest('/api/v1/ai/automations/x', { method: 'DELETE' }).catch((e) => e);
    expect(failureText(error)).toBe(expected);
  });

  it('of a lost upload connection and of the page\'s own errors', async () => {
    const { failureText } = await import('$lib/api/failureText.js');
    const { ApiRequestError } = await import('$lib/api/client.js');
    expect(failureText(new ApiRequestError('unggah gagal', 0, null))).toBe('');
    expect(failureText(new Error('Tidak ada folder Drive untuk unggah lampiran'))).toBe('Tidak ada folder Drive untuk unggah lampiran');
    expect(failureText(null)).toBe('');
  });
});
