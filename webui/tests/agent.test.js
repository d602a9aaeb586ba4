import { afterEach, describe, expect, it, vi } from 'vitest';
import { scriptedFetch } from './support/fetch.js';

// The agent origin is a build setting: each case loads the modules afresh under its own setting.
async function agentWith(origin) {
  vi.resetModules();
  if (origin !== undefined) vi.stubEnv('VITE_LANTARA_AGENT_ORIGIN', origin);
  return import('$lib/agent/agent.js');
}

function stub(answers) {
  const fetch = scriptedFetch(answers);
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('outside the desktop without a configured agent', () => {
  it('sends nothing anywhere: no tokens, no health probe, no pick', async () => {
    const agent = await agentWith(undefined);
    const fetch = stub([]);
    expect(agent.agentBase()).toBe('');
    await expect(agent.sendSessionToAgent({ access_token: 'A', refresh_token: 'R' })).resolves.toBe(false);
    await expect(agent.agentHealth()).resolves.toBeNull();
    await expect(agent.pickLocalFolder()).resolves.toEqual({ ok: false, error: 'Agen desktop tidak aktif' });
    await expect(agent.pickLocalFiles()).resolves.toEqual({ ok: false, error: 'Agen desktop tidak aktif' });
    expect(fetch.calls).toHaveLength(0);
  });
});

describe('with an agent origin configured at build time', () => {
  it('puts the origin in front of the plain local paths', async () => {
    const agent = await agentWith('http://127.0.0.1:17865/');
    expect(agent.agentUrl('/pick-folder')).toBe('http://127.0.0.1:17865/pick-folder');
    expect(agent.agentUrl('/pick-file')).toBe('http://127.0.0.1:17865/pick-file');
    expect(agent.agentUrl('/health')).toBe('http://127.0.0.1:17865/health');
  });

  it('hands over the pair as JSON without a bearer; a missing refresh token is left out', async () => {
    const agent = await agentWith('http://127.0.0.1:17865');
    const fetch = stub([{ body: { ok: true } }, { status: 400, body: {} }, { networkError: true }]);
    await expect(agent.sendSessionToAgent({ access_token: 'A', refresh_token: null })).resolves.toBe(true);
    expect(fetch.calls[0].url).toBe('http://127.0.0.1:17865/session');
    expect(fetch.calls[0].method).toBe('POST');
    expect(fetch.calls[0].headers.get('Content-Type')).toBe('application/json');
    expect(fetch.calls[0].headers.has('Authorization')).toBe(false);
    // The desktop's own proof header would only make a browser preflight elsewhere.
    expect(fetch.calls[0].headers.has('X-Lantara-Page')).toBe(false);
    expect(JSON.parse(fetch.calls[0].body)).toEqual({ access_token: 'A' });
    await expect(agent.sendSessionToAgent({ access_token: 'A', refresh_token: 'R' })).resolves.toBe(false);
    expect(JSON.parse(fetch.calls[1].body)).toEqual({ access_token: 'A', refresh_token: 'R' });
    await expect(agent.sendSessionToAgent({ access_token: 'A' })).resolves.toBe(false);
  });

  it('health: the JSON of a 2xx answer, else null', async () => {
    const agent = await agentWith('http://127.0.0.1:17865');
    stub([{ body: { ok: true, version: '0.7.0' } }, { status: 500, body: { ok: true } }, { body: 'nope' }, { networkError: true }]);
    await expect(agent.agentHealth()).resolves.toEqual({ ok: true, version: '0.7.0' });
    await expect(agent.agentHealth()).resolves.toBeNull();
    await expect(agent.agentHealth()).resolves.toBeNull();
    await expect(agent.agentHealth()).resolves.toBeNull();
  });

  it('health: a desktop slower than the time limit counts as absent', async () => {
    const agent = await agentWith('http://127.0.0.1:17865');
    vi.useFakeTimers();
    stub([
      (url, init) =>
        new Promise((resolve, reject) => {
          init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
          setTimeout(() => resolve(new Response('{"ok":true}')), 2000);
        })
    ]);
    const result = agent.agentHealth();
    await vi.advanceTimersByTimeAsync(801);
    await expect(result).resolves.toBeNull();
  });

  it.each([
    ['cancelled', { status: 200, body: { cancelled: true, error: 'dibatalkan', ok: false } }, { ok: false, error: 'dibatalkan' }],
    ['refused with message', { status: 500, body: { ok: false, message: 'sibuk', error: 'x' } }, { ok: false, error: 'sibuk' }],
    ['ok false with error', { status: 200, body: { ok: false, error: 'rusak' } }, { ok: false, error: 'rusak' }],
    ['500 not JSON', { status: 500, statusText: 'Internal Server Error', body: '<html>' }, { ok: false, error: 'Internal Server Error' }],
    ['500 not JSON, no status text', { status: 500, body: '<html>' }, { ok: false, error: 'gagal' }],
    ['JSON null body', { status: 500, body: 'null' }, { ok: false, error: 'gagal' }],
    ['200 without path', { status: 200, body: {} }, { ok: true, path: undefined }],
    ['folder picked', { status: 200, body: { ok: true, path: '/home/a/Dok' } }, { ok: true, path: '/home/a/Dok' }]
  ])('folder pick: %s', async (_name, answer, expected) => {
    const agent = await agentWith('http://127.0.0.1:17865');
    const fetch = stub([answer]);
    await expect(agent.pickLocalFolder()).resolves.toEqual(expected);
    expect(fetch.calls[0].method).toBe('POST');
    expect(fetch.calls[0].body).toBeUndefined();
  });

  it('file pick: the picked paths, an empty list when missing, and a dead agent', async () => {
    const agent = await agentWith('http://127.0.0.1:17865');
    stub([{ body: { ok: true, paths: ['/a', '/b'] } }, { body: { ok: true } }, { networkError: true }]);
    await expect(agent.pickLocalFiles()).resolves.toEqual({ ok: true, paths: ['/a', '/b'] });
    await expect(agent.pickLocalFiles()).resolves.toEqual({ ok: true, paths: [] });
    await expect(agent.pickLocalFiles()).resolves.toEqual({ ok: false, error: 'Agen desktop tidak aktif' });
  });
});
