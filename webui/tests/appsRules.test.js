import { describe, expect, it, vi } from 'vitest';
import { appFormError, appFrameUrl, isSafeAppUrl, parseHostFragments, usesEmbedProxy } from '$lib/apps/appUrl.js';
import { createSessionKeeper } from '$lib/apps/sessionKeeper.js';

describe('only http and https application addresses are framed or opened', () => {
  it.each([
    ['https://sipd.wirosakab.go.id/perencanaan', true],
    ['http://10.1.2.3:8080/app', true],
    ['  https://aplikasi.wirosakab.go.id  ', true],
    ['HTTPS://APLIKASI.WIROSAKAB.GO.ID/', true],
    ['javascript:alert(document.cookie)', false],
    ['JaVaScRiPt:alert(1)', false],
    ['  javascript:alert(1)', false],
    ['\tjava\nscript:alert(1)', false],
    ['java\u0000script:alert(1)', false],
    ['\u0001javascript:alert(1)', false],
    ['javascript&#58;alert(1)', false],
    ['&#106;avascript:alert(1)', false],
    ['javascript&colon;alert(1)', false],
    ['data:text/html,<script>alert(1)</script>', false],
    ['DATA:text/html;base64,PHNjcmlwdD4=', false],
    ['vbscript:msgbox(1)', false],
    ['file:///etc/passwd', false],
    ['blob:https://x.example/1', false],
    ['//evil.example/app', false],
    ['/api/v1/anything', false],
    ['https://', false],
    ['', false],
    [null, false],
    [42, false]
  ])('%j → %s', (address, safe) => {
    expect(isSafeAppUrl(address)).toBe(safe);
  });

  it('frames nothing for an unsafe address, also one that would go through the proxy', () => {
    const options = { base: '', token: 'T', fragments: ['sipd'] };
    expect(appFrameUrl({ id: 'a', url: 'javascript:alert(1)//sipd' }, options)).toBeNull();
    expect(appFrameUrl({ id: 'a', url: 'data:text/html,sipd' }, options)).toBeNull();
    expect(appFrameUrl({ id: 'a', url: 'not an address' }, options)).toBeNull();
  });

  it.each([
    [{ name: 'E-Kinerja', url: 'https://kinerja.wirosakab.go.id' }, ''],
    [{ name: '  ', url: 'https://kinerja.wirosakab.go.id' }, 'Nama dan URL wajib'],
    [{ name: 'E-Kinerja', url: '   ' }, 'Nama dan URL wajib'],
    [{ name: 'E-Kinerja', url: 'javascript:alert(1)' }, 'URL harus diawali http:// atau https://'],
    [{ name: 'E-Kinerja', url: 'kinerja.wirosakab.go.id' }, 'URL harus diawali http:// atau https://']
  ])('form check of %j', (fields, problem) => {
    expect(appFormError(fields)).toBe(problem);
  });
});

describe('embed proxy', () => {
  const fragments = ['sipd', 'simpeg', 'lpse'];

  it.each([
    ['https://sipd.kemendagri.go.id/x', true],
    ['https://portal-SIMPEG.wirosakab.go.id', true],
    ['https://e-lpse.example/', true],
    ['https://aplikasi.wirosakab.go.id/sipd', false],
    ['not an address', false]
  ])('%s through the proxy: %s', (address, proxied) => {
    expect(usesEmbedProxy(address, fragments)).toBe(proxied);
  });

  it('addresses the proxy with the path only and the encoded token', () => {
    const app = { id: '0b7c1e9a-2f4d-4c1b-9a7e-3d2f1c0b9a8e', url: 'https://sipd.wirosakab.go.id/renja/2027?tahun=2027#top' };
    expect(appFrameUrl(app, { base: '', token: 'a b+c', fragments })).toBe(
      '/api/v1/apps/0b7c1e9a-2f4d-4c1b-9a7e-3d2f1c0b9a8e/embed/renja/2027?token=a%20b%2Bc'
    );
    expect(appFrameUrl({ id: 'x', url: 'https://simpeg.wirosakab.go.id' }, { base: 'https://portal.example', token: 'T', fragments })).toBe(
      'https://portal.example/api/v1/apps/x/embed/?token=T'
    );
    expect(appFrameUrl({ id: 'x', url: 'https://kinerja.wirosakab.go.id/a?b=1' }, { base: '', token: 'T', fragments })).toBe(
      'https://kinerja.wirosakab.go.id/a?b=1'
    );
  });

  it('reads the build setting as comma-separated fragments, defaults when empty', () => {
    expect(parseHostFragments(' SIPD , ,ekin ')).toEqual(['sipd', 'ekin']);
    expect(parseHostFragments('')).toHaveLength(3);
    expect(parseHostFragments(undefined)).toHaveLength(3);
  });
});

describe('session keep-alive', () => {
  it('refreshes at once, then every minute, one timer at a time, none after stop', async () => {
    vi.useFakeTimers();
    const calls = [];
    const request = vi.fn(async (path, init) => {
      calls.push([path, JSON.parse(init.body)]);
      return { last_session_at: `t${calls.length}` };
    });
    const seen = [];
    const keeper = createSessionKeeper({ request, now: () => 1234 });
    await keeper.start('a', (at) => seen.push(['a', at]));
    expect(calls).toEqual([['/api/v1/apps/a/session/refresh', { keep: true, at: 1234 }]]);
    await vi.advanceTimersByTimeAsync(60000);
    expect(calls).toHaveLength(2);
    await keeper.start('b', (at) => seen.push(['b', at]));
    await vi.advanceTimersByTimeAsync(120000);
    expect(calls.map(([path]) => path)).toEqual([
      '/api/v1/apps/a/session/refresh',
      '/api/v1/apps/a/session/refresh',
      '/api/v1/apps/b/session/refresh',
      '/api/v1/apps/b/session/refresh',
      '/api/v1/apps/b/session/refresh'
    ]);
    keeper.stop();
    await vi.advanceTimersByTimeAsync(180000);
    expect(calls).toHaveLength(5);
    expect(seen[0]).toEqual(['a', 't1']);
    vi.useRealTimers();
  });

  it('starts no timer when stopped while the first refresh was under way, and ignores failures', async () => {
    vi.useFakeTimers();
    let release;
    const request = vi.fn(() => new Promise((_, fail) => (release = () => fail(new Error('down')))));
    const keeper = createSessionKeeper({ request });
    const started = keeper.start('a', () => {});
    keeper.stop();
    release();
    await started;
    expect(keeper.running).toBe(false);
    await vi.advanceTimersByTimeAsync(120000);
    expect(request).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
  });
});
