import { describe, expect, it } from 'vitest';
import { AVATAR_MAX_BYTES, avatarProblem, isAvatarSource, readAsDataUrl } from '$lib/profile/avatar.js';
import { cardBody, cardKeys, parseDashboard, readDashboardText, DASHBOARD_KEY } from '$lib/profile/dashboardItems.js';
import { BUILTIN_DASHBOARD_URL, dashboardUrlFrom } from '$lib/profile/dashboardLink.js';
import { formatQuotaSize, profileDisplayName, quotaPercent, quotaText } from '$lib/profile/quota.js';

describe('formatQuotaSize', () => {
  it.each([
    [undefined, '0 B'],
    [null, '0 B'],
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 ** 2 - 1, '1024.0 KB'],
    [1024 ** 2, '1.0 MB'],
    [10.25 * 1024 ** 2, '10.3 MB'],
    [1024 ** 3, '1.00 GB'],
    [5 * 1024 ** 3, '5.00 GB'],
    [1024 ** 4, '1.00 TB'],
    [3.5 * 1024 ** 5, '3584.00 TB'],
    ['2048', '2.0 KB']
  ])('%s bytes read %s', (bytes, shown) => {
    expect(formatQuotaSize(bytes)).toBe(shown);
  });
});

describe('quotaText', () => {
  it.each([
    [{ used_bytes: 1536, quota_bytes: 1024 ** 3, quota_unlimited: false }, '1.5 KB dari 1.00 GB'],
    [{ used_bytes: 1536, quota_bytes: 1024 ** 3 }, '1.5 KB terpakai · tanpa batas'],
    [{ used_bytes: 1536, quota_bytes: 1024 ** 3, quota_unlimited: null }, '1.5 KB terpakai · tanpa batas'],
    [{ used_bytes: 0, quota_unlimited: 0 }, '0 B terpakai · tanpa batas'],
    [{ used_bytes: 0, quota_unlimited: true }, '0 B terpakai · tanpa batas'],
    [{ quota_unlimited: false }, '0 B dari 0 B'],
    [null, '0 B terpakai · tanpa batas']
  ])('%j reads %s', (opd, shown) => {
    expect(quotaText(opd)).toBe(shown);
  });

  it.each([
    [{ used_bytes: 256, quota_bytes: 1024, quota_unlimited: false }, 25],
    [{ used_bytes: 4096, quota_bytes: 1024, quota_unlimited: false }, 100],
    [{ used_bytes: 256, quota_bytes: 0, quota_unlimited: false }, null],
    [{ used_bytes: 256, quota_bytes: 1024 }, null]
  ])('the bar of %j is %s %%', (opd, percent) => {
    expect(quotaPercent(opd)).toBe(percent);
  });
});

describe('profileDisplayName', () => {
  it.each([
    [{ opd: { nama: 'Dinas Pendidikan' }, display_name: 'Operator', name: 'N' }, 'Dinas Pendidikan'],
    [{ opd: { nama: '' }, display_name: 'Operator', name: 'N' }, 'Operator'],
    [{ display_name: '', name: 'Nama Saja' }, 'Nama Saja'],
    [{}, ''],
    [null, '']
  ])('%j shows %s', (user, shown) => {
    expect(profileDisplayName(user)).toBe(shown);
  });
});

describe('avatar rule', () => {
  it.each([
    [{ type: 'image/png', size: AVATAR_MAX_BYTES }, null],
    [{ type: 'image/png', size: AVATAR_MAX_BYTES + 1 }, 'size'],
    [{ type: 'image/jpeg', size: 0 }, null],
    [{ type: '', size: 10 }, 'type'],
    [{ type: 'application/pdf', size: 10 }, 'type'],
    // The type is checked first: a large non-image is refused as not an image.
    [{ type: 'text/plain', size: AVATAR_MAX_BYTES * 2 }, 'type']
  ])('%j → %s', (file, problem) => {
    expect(avatarProblem(file)).toBe(problem);
  });

  it('reads a file as a base64 data URL', async () => {
    const url = await readAsDataUrl(new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' }));
    expect(url).toBe('data:image/png;base64,iVBORw==');
  });

  it.each([
    ['data:image/png;base64,iVBORw==', true],
    ['data:image/svg+xml;base64,PHN2Zz4=', true],
    ['https://tracker.example/pixel.gif', false],
    ['javascript:alert(1)', false],
    ['', false],
    [null, false]
  ])('%s is a usable photo source: %s', (value, usable) => {
    expect(isAvatarSource(value)).toBe(usable);
  });
});

describe('dashboard storage', () => {
  it.each([
    [null, []],
    ['', []],
    ['{}', []],
    ['"teks"', []],
    ['42', []],
    ['tidak json', []],
    ['[]', []],
    ['[{"id":"a","title":"A"}]', [{ id: 'a', title: 'A' }]]
  ])('%j reads as %j', (text, items) => {
    expect(parseDashboard(text)).toEqual(items);
  });

  it('reads the stored text and survives storage that refuses access', () => {
    const store = { getItem: (key) => (key === DASHBOARD_KEY ? '[1]' : null) };
    expect(readDashboardText(store)).toBe('[1]');
    expect(readDashboardText({ getItem: () => { throw new Error('SecurityError'); } })).toBeNull();
    expect(readDashboardText(null)).toBeNull();
  });

  const long = 'x'.repeat(5000);
  it.each([
    [{ chart: { labels: ['a'], datasets: [] } }, 'chart'],
    [{ chart: { labels: [] }, canvas: { content: long } }, 'text'],
    [{ chart: null, canvas: { content: 'ringkasan' } }, 'text'],
    [{ canvas: { content: '' } }, 'none'],
    [{ canvas: { content: 42 } }, 'none'],
    [{}, 'none'],
    [null, 'none']
  ])('card %j shows %s', (item, kind) => {
    expect(cardBody(item).kind).toBe(kind);
  });

  it('cuts a long canvas text to its first 1200 characters, keeping line breaks', () => {
    const body = cardBody({ canvas: { content: `baris 1\nbaris 2\n${long}` } });
    expect(body.kind === 'text' && body.text.length).toBe(1200);
    expect(body.kind === 'text' && body.text.startsWith('baris 1\nbaris 2\n')).toBe(true);
  });

  it('keys cards by id, keeping them unique', () => {
    expect(cardKeys([{ id: 'a' }, { id: 'b' }, { id: 'a' }, {}, { id: 7 }])).toEqual(['a', 'b', 'a~1', '#3', '7']);
  });
});

describe('dashboard link setting', () => {
  it.each([
    [undefined, BUILTIN_DASHBOARD_URL],
    ['  ', BUILTIN_DASHBOARD_URL],
    ['https://dasbor.wirosa.go.id/', 'https://dasbor.wirosa.go.id'],
    ['http://127.0.0.1:9000', 'http://127.0.0.1:9000'],
    ['javascript:alert(1)', BUILTIN_DASHBOARD_URL],
    ['bukan alamat', BUILTIN_DASHBOARD_URL]
  ])('%s → %s', (value, url) => {
    expect(dashboardUrlFrom(value)).toBe(url);
  });
});
