// @vitest-environment-options {"url": "http://lantara.localhost/grid"}
import { describe, expect, it, vi } from 'vitest';
import { scriptedFetch } from './support/fetch.js';
import { agentBase, agentUrl, droppedFileContent, droppedFolderFiles, pickLocalFiles, sendSessionToAgent } from '$lib/agent/agent.js';
import { apiBase, isDesktopHost, isDesktopLocation, PAGE_PROOF_HEADER } from '$lib/api/origins.js';
import { apiRequest, fetchFileContent, refreshTokens } from '$lib/api/client.js';
import { storeTokens } from '$lib/api/tokens.js';

describe('inside the desktop', () => {
  it('recognises the desktop scheme by host or protocol', () => {
    expect(isDesktopHost()).toBe(true);
    expect(isDesktopLocation({ hostname: 'LANTARA.localhost', protocol: 'http:' })).toBe(true);
    expect(isDesktopLocation({ hostname: 'app.lantara.localhost', protocol: 'https:' })).toBe(true);
    expect(isDesktopLocation({ hostname: 'localhost', protocol: 'lantara:' })).toBe(true);
    expect(isDesktopLocation({ hostname: 'xlantara.localhost', protocol: 'http:' })).toBe(false);
    expect(isDesktopLocation({ hostname: '127.0.0.1', protocol: 'http:' })).toBe(false);
    expect(isDesktopLocation(null)).toBe(false);
  });

  it('sends API and agent calls to the page origin, the pickers under /api', async () => {
    expect(apiBase()).toBe('');
    expect(agentBase()).toBe('');
    expect(agentUrl('/pick-folder')).toBe('/api/pick-folder');
    expect(agentUrl('/pick-file')).toBe('/api/pick-file');
    expect(agentUrl('/session')).toBe('/session');
    const fetch = scriptedFetch([{ body: { ok: true } }, { body: { ok: true, paths: ['/x'] } }]);
    vi.stubGlobal('fetch', fetch);
    await expect(sendSessionToAgent({ access_token: 'A', refresh_token: 'R' })).resolves.toBe(true);
    await expect(pickLocalFiles()).resolves.toEqual({ ok: true, paths: ['/x'] });
    expect(fetch.calls.map((c) => c.url)).toEqual(['/session', '/api/pick-file']);
  });

  // The desktop adds the stored session, hands over tokens and opens pickers only for requests
  // that carry this header: every call of the page that may need it sends it.
  it('sends the page proof on every API and agent call', async () => {
    storeTokens('A', 'R', true);
    const fetch = scriptedFetch([
      { body: { ok: true } },
      { body: { ok: true } },
      { body: { ok: true, path: '/d' } },
      { body: { id: 1 } },
      { body: { access_token: 'B', refresh_token: 'R2' } },
      { body: 'isi' }
    ]);
    vi.stubGlobal('fetch', fetch);
    await sendSessionToAgent({ access_token: 'A' });
    await pickLocalFiles();
    const { pickLocalFolder } = await import('$lib/agent/agent.js');
    await pickLocalFolder();
    await apiRequest('/api/v1/me', { headers: { 'X-Other': '1' } });
    await refreshTokens();
    await fetchFileContent('f1');
    expect(fetch.calls).toHaveLength(6);
    for (const call of fetch.calls) expect(call.headers.get(PAGE_PROOF_HEADER), call.url).toBe('1');
    expect(fetch.calls[3].headers.get('X-Other')).toBe('1');
  });

  it('asks the program for a dropped folder\'s files and their content with the page proof; a folder it does not hold is null', async () => {
    const fetch = scriptedFetch([
      { body: { ok: true, files: [{ id: 0, rel: 'Laporan/2024/a.xlsx', size: 3 }] } },
      { body: 'isi' },
      { status: 404, body: { error: 'folder tidak ada' } },
      { status: 404, body: 'not found' }
    ]);
    vi.stubGlobal('fetch', fetch);
    await expect(droppedFolderFiles('Laporan')).resolves.toEqual([{ id: 0, rel: 'Laporan/2024/a.xlsx', size: 3 }]);
    expect(await (await droppedFileContent(0)).text()).toBe('isi');
    await expect(droppedFolderFiles('Arsip')).resolves.toBeNull();
    await expect(droppedFileContent(7)).rejects.toThrow();
    expect(fetch.calls.map((c) => [c.method, c.url])).toEqual([
      ['POST', '/dropped-folder'],
      ['GET', '/dropped-file?id=0'],
      ['POST', '/dropped-folder'],
      ['GET', '/dropped-file?id=7']
    ]);
    expect(JSON.parse(fetch.calls[0].body)).toEqual({ name: 'Laporan' });
    for (const call of fetch.calls) expect(call.headers.get(PAGE_PROOF_HEADER), call.url).toBe('1');
  });
});
