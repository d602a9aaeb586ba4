import { describe, expect, it } from 'vitest';
import { chosenOpds, matchingOpds, toggleChoice } from '$lib/components/opdChoice.js';
import {
  accountDisplayName,
  accountOpdName,
  addAccountRequest,
  editForm,
  editPhotoRefusal,
  editRequests,
  orderAccounts,
  ownAccount,
  ownOpds,
  roleWord
} from '$lib/settings/accounts.js';
import {
  apiKeyRequest,
  createKeyProblem,
  detailValue,
  editKeyProblem,
  emptyKeyForm,
  formatKeyDate,
  keyFormFrom,
  keyOpdText,
  liveKeys,
  scopeLabel
} from '$lib/settings/apiKeys.js';

const OPDS = [
  { id: 'opd-dik', nama: 'Dinas Pendidikan', aktif: true },
  { id: 'opd-bkd', nama: 'Badan Keuangan Daerah', aktif: true },
  { id: 'opd-kes', nama: 'Dinas Kesehatan', aktif: false }
];
const ADMIN = { id: 'u1', role: 'admin', username: 'admin', display_name: 'Administrator', name: 'Administrator', avatar_b64: '' };
const OPD_USER = {
  id: 'u2', role: 'opd', username: 'dik', display_name: 'Operator Dik', name: 'Operator Dik', opd_id: 'opd-dik',
  opd: { nama: 'Dinas Pendidikan (lama)', aktif: true }, avatar_b64: 'data:image/png;base64,AAAA'
};

describe('accounts list', () => {
  it('lists administrators first, then OPD accounts, in server order, without other roles', () => {
    const items = [
      { id: 'a', role: 'opd' }, { id: 'b', role: 'admin' }, { id: 'c', role: 'viewer' },
      { id: 'd', role: 'opd' }, { id: 'e', role: 'admin' }, null
    ];
    expect(orderAccounts(items).map((a) => a.id)).toEqual(['b', 'e', 'a', 'd']);
    expect(orderAccounts(undefined)).toEqual([]);
  });

  it.each([
    [{ display_name: 'Admin Satu', name: 'x' }, [], 'Admin Satu'],
    [{ display_name: '', name: 'Nama' }, [], 'Nama'],
    [{}, [], '-'],
    [{ opd_id: 'opd-dik', opd: { nama: 'Lama' } }, OPDS, 'Dinas Pendidikan'],
    [{ opd_id: 'opd-x', opd: { nama: 'Dari akun' } }, OPDS, 'Dari akun'],
    [{ opd_id: 'opd-x', display_name: 'Tampilan' }, OPDS, 'Tampilan'],
    [{ opd_id: 'opd-x' }, OPDS, '-']
  ])('OPD name of %j is %s', (account, opds, name) => {
    expect(accountOpdName(account, opds)).toBe(name);
  });

  it.each([
    [{ role: 'opd', opd_id: 'opd-bkd', display_name: 'Operator' }, 'Badan Keuangan Daerah'],
    [{ role: 'opd', opd_id: 'opd-x', username: 'op.x' }, 'op.x'],
    [{ role: 'admin', opd_id: 'opd-bkd', display_name: 'Kepala' }, 'Kepala'],
    [{ role: 'admin', username: 'root' }, 'root']
  ])('display name of %j is %s', (account, name) => {
    expect(accountDisplayName(account, OPDS)).toBe(name);
  });

  it('words the role', () => {
    expect([roleWord('admin'), roleWord('opd'), roleWord(undefined)]).toEqual(['Admin', 'OPD', 'OPD']);
  });

  it.each([
    [{ aktif: false, opd: { id: 'o', aktif: true } }, false],
    [{ opd: { id: 'o', aktif: false } }, false],
    [{}, true]
  ])('own account %j is active: %s', (me, aktif) => {
    expect(ownAccount(me).aktif).toBe(aktif);
  });

  it('falls back to the own OPD only when it has an id', () => {
    expect(ownOpds({ opd: { id: 'o', nama: 'Dinas' } })).toEqual([{ id: 'o', nama: 'Dinas' }]);
    expect(ownOpds({ opd: { nama: 'Dinas' } })).toEqual([]);
    expect(ownOpds(null)).toEqual([]);
  });
});

describe('add dialog', () => {
  it.each([
    [{ role: 'opd', name: 'Dinas', username: '', password: 'x' }, 'E-AUTH-001', 'Username dan password wajib'],
    [{ role: 'opd', name: 'Dinas', username: '   ', password: 'x' }, 'E-AUTH-001', 'Username dan password wajib'],
    [{ role: 'opd', name: 'Dinas', username: 'u', password: '' }, 'E-AUTH-001', 'Username dan password wajib'],
    [{ role: 'admin', name: '  ', username: 'u', password: 'p' }, 'E-ADM-004', 'Nama wajib']
  ])('refuses %j', (form, code, message) => {
    expect(addAccountRequest(form)).toEqual({ refusal: { code, message } });
  });

  it('creates an OPD with its account, and an administrator, with keys in order', () => {
    const opd = addAccountRequest({ role: 'opd', name: ' Dinas Perhubungan ', username: ' dishub ', password: ' rahasia ' });
    expect(opd).toEqual({ request: { method: 'POST', path: '/api/v1/opds/with-account', body: { nama: 'Dinas Perhubungan', username: 'dishub', password: ' rahasia ' } } });
    expect(Object.keys(/** @type {any} */ (opd).request.body)).toEqual(['nama', 'username', 'password']);
    const admin = addAccountRequest({ role: 'admin', name: 'Sekretariat', username: 'sekda', password: '   ' });
    expect(JSON.stringify(/** @type {any} */ (admin).request.body)).toBe(
      '{"username":"sekda","password":"   ","role":"admin","display_name":"Sekretariat","name":"Sekretariat","must_change_password":false}'
    );
  });
});

describe('edit dialog', () => {
  it('fills from the account', () => {
    expect(editForm(OPD_USER, OPDS)).toEqual({ name: 'Dinas Pendidikan', username: 'dik', password: '', photo: 'data:image/png;base64,AAAA' });
    expect(editForm({ role: 'opd', opd_id: 'opd-x' }, OPDS).name).toBe('-');
    expect(editForm({ role: 'admin', name: 'Nama' }, OPDS)).toEqual({ name: 'Nama', username: '', password: '', photo: '' });
  });

  it.each([
    [{ type: 'text/plain', size: 5 }, 'File harus gambar'],
    [{ type: '', size: 5 }, 'File harus gambar'],
    [{ type: 'image/png', size: 280001 }, 'Foto maksimal 280 KB'],
    [{ type: 'image/png', size: 280000 }, null]
  ])('photo %j → %s', (file, message) => {
    const refusal = editPhotoRefusal(file);
    expect(refusal?.message ?? null).toBe(message);
    if (refusal) expect(refusal.code).toBe('E-ADM-002');
  });

  const plan = (account, form, asAdmin = true) => editRequests(account, { ...editForm(account, OPDS), ...form }, OPDS, asAdmin);
  const users = '/api/v1/users/u2';

  it.each([
    ['name only', { name: 'Dinas Pendidikan dan Kebudayaan' }, [
      ['/api/v1/opds/opd-dik', { nama: 'Dinas Pendidikan dan Kebudayaan' }],
      [users, { display_name: 'Dinas Pendidikan dan Kebudayaan', name: 'Dinas Pendidikan dan Kebudayaan' }]
    ]],
    ['name and user name', { name: 'Disdikbud', username: ' disdikbud ' }, [
      [users, { username: 'disdikbud' }],
      ['/api/v1/opds/opd-dik', { nama: 'Disdikbud' }],
      [users, { display_name: 'Disdikbud', name: 'Disdikbud' }]
    ]],
    ['nothing changed', {}, [[users, { display_name: 'Dinas Pendidikan', name: 'Dinas Pendidikan' }]]],
    ['password of spaces is ignored', { password: '   ' }, [[users, { display_name: 'Dinas Pendidikan', name: 'Dinas Pendidikan' }]]],
    ['password and a removed photo', { password: ' baru ', photo: '' }, [
      [users, { password: 'baru', avatar_b64: '' }],
      [users, { display_name: 'Dinas Pendidikan', name: 'Dinas Pendidikan' }]
    ]]
  ])('an OPD account, %s', (_, form, expected) => {
    const result = /** @type {any} */ (plan(OPD_USER, form));
    expect(result.requests.map((r) => [r.path, r.body])).toEqual(expected);
    expect(result.requests.every((r) => r.method === 'PATCH')).toBe(true);
  });

  it('sends one PATCH for an administrator account, the name last', () => {
    const result = /** @type {any} */ (plan(ADMIN, { name: 'Admin Utama', username: 'root', photo: 'data:image/png;base64,BBBB' }));
    expect(result.requests).toHaveLength(1);
    expect(JSON.stringify(result.requests[0].body)).toBe(
      '{"username":"root","avatar_b64":"data:image/png;base64,BBBB","display_name":"Admin Utama","name":"Admin Utama"}'
    );
    // An absent stored photo and an empty one are the same photo.
    expect(/** @type {any} */ (plan({ ...ADMIN, avatar_b64: undefined }, {})).requests[0].body).toEqual({ display_name: 'Administrator', name: 'Administrator' });
  });

  it('refuses an empty name and sends nothing for an OPD account without its OPD', () => {
    expect(plan(ADMIN, { name: '  ' })).toEqual({ refusal: { code: 'E-ADM-002', message: 'Nama wajib' } });
    expect(plan({ ...OPD_USER, opd_id: '' }, { name: 'Baru' })).toEqual({ requests: [] });
  });

  it('lets a user who is not an administrator change only the own account through /me', () => {
    expect(plan(OPD_USER, { name: 'Nama lain' }, false)).toEqual({ requests: [] });
    expect(plan(OPD_USER, { name: '', username: 'baru', password: 'p' }, false)).toEqual({
      requests: [{ method: 'PATCH', path: '/api/v1/me', body: { username: 'baru', password: 'p' } }]
    });
  });
});

describe('API keys', () => {
  it('words scopes and OPDs', () => {
    expect(['all', 'multi', 'one', undefined, 'x'].map(scopeLabel)).toEqual(['Semua', 'Beberapa', 'Satu', 'Satu', 'Satu']);
  });

  it.each([
    [{ scope_mode: 'all', opd_names: ['A'] }, 'Semua OPD'],
    [{ scope_mode: 'multi', opd_names: ['', 'Dinas Kesehatan'], opd_ids: ['a', 'b'] }, 'Dinas Kesehatan'],
    [{ scope_mode: 'multi', opd_names: ['', ''], opd_ids: ['a', 'b'] }, 'a, b'],
    [{ scope_mode: 'one', opd_names: ['Dinas A', 'Dinas B'] }, 'Dinas A, Dinas B'],
    [{ scope_mode: 'one' }, '-']
  ])('OPD text of %j is %s', (key, shown) => {
    expect(keyOpdText(key)).toBe(shown);
  });

  it.each([
    [undefined, '-'], [null, '-'], ['', '-'], [[], '-'], [['a', 'b'], 'a, b'], [true, 'ya'], [false, 'tidak'], [0, '0'], ['teks', 'teks']
  ])('detail value %j reads %s', (value, shown) => {
    expect(detailValue(value)).toBe(shown);
  });

  it.each([
    ['', '-'], [undefined, '-'], ['bukan tanggal', '-'], ['2026-03-05T08:00:00Z', '05 Mar 2026']
  ])('date %j reads %s', (value, shown) => {
    expect(formatKeyDate(value)).toBe(shown);
  });

  it('leaves revoked keys out', () => {
    const keys = [
      { id: 'a' }, { id: 'b', revoked_at: '2026-01-02T00:00:00Z' }, { id: 'c', revoked_at: null }, { id: 'd', revoked_at: '' }, null
    ];
    expect(liveKeys(keys).map((k) => k.id)).toEqual(['a', 'c', 'd']);
    expect(liveKeys([{ id: 'x', revoked_at: '2026-01-01' }])).toEqual([]);
  });

  it('starts the create form empty with the first OPD chosen', () => {
    expect(emptyKeyForm(OPDS)).toEqual({ name: '', scope: 'one', opdId: 'opd-dik', opdIds: [], panelOpen: false, search: '', username: '', password: '', ai: 'tolak' });
    expect(emptyKeyForm([]).opdId).toBe('');
  });

  it.each([
    ['one, first OPD', { scope: 'one' }, { name: 'API key', scope_mode: 'one', opd_ids: ['opd-dik'] }],
    ['one, none chosen', { scope: 'one', opdId: '' }, { scope_mode: 'one', opd_ids: [] }],
    ['multi in the order chosen', { scope: 'multi', opdIds: ['opd-kes', 'opd-dik'] }, { opd_ids: ['opd-kes', 'opd-dik'] }],
    ['multi with none', { scope: 'multi' }, { opd_ids: [] }],
    ['all', { scope: 'all', opdIds: ['opd-kes'] }, { scope_mode: 'all', opd_ids: [] }],
    ['trimmed name and user, password as typed', { name: '  SIMPEG  ', username: ' bot ', password: ' p ', ai: 'izin' },
      { name: 'SIMPEG', username: 'bot', password: ' p ', allow_ai_chat: true }]
  ])('request for %s', (_, change, expected) => {
    const body = apiKeyRequest({ ...emptyKeyForm(OPDS), ...change });
    expect(body).toMatchObject({ user_ids: [], ...expected });
    expect(Object.keys(body)).toEqual(['name', 'scope_mode', 'opd_ids', 'user_ids', 'username', 'password', 'allow_ai_chat']);
  });

  it('fills the edit form from a listed key', () => {
    const form = keyFormFrom({ name: 'Bot', scope_mode: 'multi', opd_ids: ['opd-bkd', 'opd-kes'], username: 'bot', allow_ai_chat: true }, OPDS);
    expect(form).toEqual({ name: 'Bot', scope: 'multi', opdId: 'opd-bkd', opdIds: ['opd-bkd', 'opd-kes'], panelOpen: false, search: '', username: 'bot', password: '', ai: 'izin' });
    expect(keyFormFrom({}, OPDS)).toMatchObject({ name: '', scope: 'one', opdId: 'opd-dik', ai: 'tolak' });
    expect(keyFormFrom({}, [])).toMatchObject({ opdId: '' });
  });

  it.each([
    [{ username: '  ', password: 'p' }, 'Username dan password API key wajib', 'Username API key wajib'],
    [{ username: 'bot', password: '' }, 'Username dan password API key wajib', null],
    [{ username: 'bot', password: '  ' }, null, null]
  ])('checks %j', (form, createProblem, editProblem) => {
    expect(createKeyProblem(form)).toBe(createProblem);
    expect(editKeyProblem(form)).toBe(editProblem);
  });
});

describe('OPD choice', () => {
  it('matches names by the trimmed, lower-cased search', () => {
    expect(matchingOpds(OPDS, '  DINAS ').map((o) => o.id)).toEqual(['opd-dik', 'opd-kes']);
    expect(matchingOpds(OPDS, '')).toHaveLength(3);
    expect(matchingOpds(OPDS, 'tidak ada')).toEqual([]);
  });

  it('keeps the choice order while chips follow the OPD list', () => {
    let ids = [];
    for (const id of ['opd-kes', 'opd-dik', 'opd-bkd', 'opd-dik']) ids = toggleChoice(ids, id);
    expect(ids).toEqual(['opd-kes', 'opd-bkd']);
    expect(chosenOpds(OPDS, ids).map((o) => o.id)).toEqual(['opd-bkd', 'opd-kes']);
  });

  it('leaves an OPD without id unchosen', () => {
    const opds = [...OPDS, { id: '', nama: 'Tanpa Id Satu' }, { id: '', nama: 'Tanpa Id Dua' }];
    for (const id of ['', undefined, null]) expect(toggleChoice(['opd-kes'], id)).toEqual(['opd-kes']);
    expect(chosenOpds(opds, toggleChoice([], '')).map((o) => o.nama)).toEqual([]);
  });
});
