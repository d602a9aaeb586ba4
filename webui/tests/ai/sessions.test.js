import { describe, expect, it } from 'vitest';
import {
  SESSIONS_KEY,
  archived,
  chatAddress,
  fallbackTitle,
  lateReplyRecord,
  readSessions,
  removed,
  renamed,
  restoreTarget,
  saveChatRecord,
  saveDraftRecord,
  wantsTitle,
  withTitle,
  writeSessions
} from '$lib/ai/sessions.js';

const chat = (id, messages = [], extra = {}) => ({
  id, messages, canvasDoc: null, lastChart: null, projects: [], activeProjectId: '', draftInput: '', draftAttachments: [], ...extra
});
const qa = (q, a) => [{ role: 'user', content: q }, { role: 'assistant', content: a }];

/** A storage that keeps at most `limit` characters, throwing as browsers do beyond it. */
function memoryStorage(limit = Infinity) {
  const data = new Map();
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem(k, v) {
      if (String(v).length > limit) {
        const error = new Error('quota');
        error.name = 'QuotaExceededError';
        throw error;
      }
      data.set(k, String(v));
    },
    removeItem: (k) => data.delete(k)
  };
}

describe('stored list', () => {
  it('reads a missing, broken or non-list store as empty and normalises messages', () => {
    const s = memoryStorage();
    expect(readSessions(s)).toEqual([]);
    s.setItem(SESSIONS_KEY, '{oops');
    expect(readSessions(s)).toEqual([]);
    s.setItem(SESSIONS_KEY, '{"a":1}');
    expect(readSessions(s)).toEqual([]);
    s.setItem(SESSIONS_KEY, JSON.stringify([{ id: 'a', messages: [{ role: 'user', content: 'x [file:f.pdf](F)' }] }]));
    expect(readSessions(s)[0].messages[0]).toEqual({ role: 'user', content: 'x', attachments: [{ id: 'F', name: 'f.pdf', kind: 'drive' }] });
  });

  it('writes only the first 40 records, archived ones counting, and keeps the page list whole', () => {
    const s = memoryStorage();
    let list = Array.from({ length: 40 }, (_, i) => ({ id: `c${i}`, title: `t${i}`, messages: [], archived: i === 3 }));
    list = saveChatRecord(list, chat('new', qa('Halo', 'Hai')), { now: 5 }).list;
    expect(list).toHaveLength(41);
    writeSessions(s, list);
    const stored = JSON.parse(s.getItem(SESSIONS_KEY));
    expect(stored).toHaveLength(40);
    expect(stored[0].id).toBe('new');
    expect(stored.map((r) => r.id)).not.toContain('c39');
    expect(stored.find((r) => r.id === 'c3').archived).toBe(true);
  });

  it('on a full storage sheds the canvas copies and old versions, and reports when even that fails', () => {
    const canvas = { kind: 'markdown', title: 'A', content: 'x'.repeat(3000) };
    const record = {
      id: 'a',
      title: 'A',
      messages: [{ role: 'user', content: 'q' }, { role: 'assistant', content: 'a', canvas }],
      canvasProjects: [{ id: 'p', kind: 'markdown', title: 'A', versionIndex: 1, versions: [
        { content: 'y'.repeat(3000), title: 'A', at: 1 }, { content: 'v2', title: 'A', at: 2 }
      ] }]
    };
    const roomy = memoryStorage(2000);
    expect(writeSessions(roomy, [record])).toBe('slimmed');
    const kept = JSON.parse(roomy.getItem(SESSIONS_KEY))[0];
    expect(kept.messages).toEqual([{ role: 'user', content: 'q' }, { role: 'assistant', content: 'a' }]);
    expect(kept.canvasProjects[0]).toMatchObject({ versionIndex: 0, versions: [{ content: 'v2' }] });

    const tiny = memoryStorage(10);
    expect(writeSessions(tiny, [record])).toBe('full');
    const refusing = { getItem: () => null, setItem: () => { throw new Error('SecurityError'); }, removeItem() {} };
    expect(writeSessions(refusing, [record])).toBe('unavailable');
  });
});

describe('saving the open chat and drafts', () => {
  it('does nothing without messages; bump moves first, no bump keeps place and time', () => {
    expect(saveChatRecord([], chat('a'))).toBeNull();
    let list = [{ id: 'x', title: 'X', messages: [], updated: 1 }, { id: 'a', title: 'A', messages: [], updated: 2, created: 2 }];
    let saved = saveChatRecord(list, chat('a', qa('Apa kabar hari ini', 'Baik sekali terima kasih')), { bump: false, now: 9 });
    expect(saved.list.map((r) => r.id)).toEqual(['x', 'a']);
    expect(saved.record).toMatchObject({ updated: 2, created: 2, title: 'Baik sekali terima kasih Apa kabar hari' });
    saved = saveChatRecord(saved.list, chat('a', qa('q', 'a')), { now: 10 });
    expect(saved.list.map((r) => r.id)).toEqual(['a', 'x']);
    expect(saved.record.updated).toBe(10);
  });

  it('keeps a renamed or generated title and stores only drive draft attachments', () => {
    const list = [{ id: 'a', title: 'Nama saya', titleCustom: true, messages: [] }];
    const uuid = '3f2a1c4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b';
    const saved = saveChatRecord(list, chat('a', qa('q', 'a'), {
      draftInput: 'sisa',
      draftAttachments: [{ id: uuid, name: 'a.pdf', kind: 'local', blobUrl: 'blob:1' }, { id: 'local-1', name: 'b.pdf', kind: 'local' }]
    }));
    expect(saved.record.title).toBe('Nama saya');
    expect(saved.record.draftAttachments).toEqual([{ id: uuid, name: 'a.pdf', kind: 'drive', mime: 'application/pdf' }]);
    expect(saved.record.draftInput).toBe('sisa');
  });

  it('titles a draft-only chat by its text or "Draf" and always moves it first', () => {
    expect(saveDraftRecord([], chat('a'))).toBeNull();
    expect(saveDraftRecord([], chat('a'), { idWasSet: true }).record.title).toBe('Draf');
    const long = 'Tolong buatkan surat undangan rapat koordinasi anggaran tahun 2026';
    let { list, record } = saveDraftRecord([{ id: 'z', messages: [] }], chat('a', [], { draftInput: `  ${long}` }), { now: 3 });
    expect(record.title).toBe(long.slice(0, 48));
    expect(list.map((r) => r.id)).toEqual(['a', 'z']);
    list = renamed(list, 'a', '  Rapat  ', 4);
    ({ list, record } = saveDraftRecord(list, chat('a', [], { draftInput: 'lain' })));
    expect(record).toMatchObject({ title: 'Rapat', titleCustom: true });
    ({ list } = saveDraftRecord([list[1], list[0]], chat('a', [], { draftInput: 'lain' })));
    expect(list[0].id).toBe('a');
  });

  it('keeps the stored messages of a draft save', () => {
    const list = [{ id: 'a', title: 'Lama', messages: qa('q', 'a') }];
    const { record } = saveDraftRecord(list, chat('a', [], { draftInput: 'baru' }));
    expect(record.messages).toHaveLength(2);
    expect(record.title).toBe('Lama');
  });
});

describe('titles', () => {
  it.each([
    [qa('Halo', 'Selamat pagi, ada yang bisa saya bantu'), 'Selamat pagi, ada yang Halo'],
    [qa('Berapa total anggaran dinas pendidikan tahun depan ya', 'Rp 5 miliar'), 'Rp 5 miliar Berapa total anggaran'],
    [qa('Bagaimana menyusun laporan keuangan daerah yang baik dan benar', 'Pertama susun neraca'), 'Pertama susun neraca Bagaimana menyusun laporan'],
    [[{ role: 'user', content: 'x'.repeat(45) }, { role: 'assistant', content: 'a b c d e f' }], 'a b c d x'.replace('x', 'x'.repeat(45)).slice(0, 48)],
    [[], 'Percakapan']
  ])('fallbackTitle %#', (messages, title) => {
    expect(fallbackTitle(messages)).toBe(title);
  });

  it('asks for a title once per chat, only with an answer', () => {
    expect(wantsTitle(undefined)).toBe(false);
    expect(wantsTitle({ messages: [{ role: 'user', content: 'q' }] })).toBe(false);
    const record = { id: 'a', messages: qa('q', 'a') };
    expect(wantsTitle(record)).toBe(true);
    const [titled] = withTitle([record], 'a', 'Judul', 7);
    expect(titled).toMatchObject({ title: 'Judul', titleGenerated: true, updated: 7 });
    expect(wantsTitle(titled)).toBe(false);
    expect(wantsTitle({ ...record, titleCustom: true })).toBe(false);
  });
});

describe('late answers, archive and delete', () => {
  it('puts a late answer into its own chat, once, with its canvas', () => {
    const list = [{ id: 'b', messages: [] }, { id: 'a', title: '', messages: [{ role: 'user', content: 'q' }], canvasProjects: [{ id: 'p' }] }];
    const answer = { message: 'Jawab', canvas: { kind: 'html', title: 'T', content: '<p>x</p>' } };
    const late = lateReplyRecord(list, 'a', 'Jawab', answer, [], { now: 5, clean: (t) => t.toUpperCase() });
    expect(late.list[0].id).toBe('a');
    expect(late.record.messages).toEqual([{ role: 'user', content: 'q' }, { role: 'assistant', content: 'Jawab' }]);
    expect(late.record.canvasDoc).toEqual({ kind: 'html', title: 'T', content: '<P>X</P>' });
    expect(late.record).toMatchObject({ title: 'Jawab', updated: 5, canvasProjects: [{ id: 'p' }] });
    const again = lateReplyRecord(late.list, 'a', 'Jawab', answer, []);
    expect(again.record.messages).toHaveLength(2);
  });

  it('uses the snapshot when the record has no messages yet', () => {
    const late = lateReplyRecord([{ id: 'a', messages: [] }], 'a', 'J', {}, [{ role: 'user', content: 'snap' }]);
    expect(late.record.messages.map((m) => m.content)).toEqual(['snap', 'J']);
  });

  it('drops the late answer of a chat that was deleted meanwhile', () => {
    const list = removed([{ id: 'a', messages: qa('q', 'a') }, { id: 'b', messages: [] }], 'a');
    expect(lateReplyRecord(list, 'a', 'J', {}, qa('q', 'a'))).toBeNull();
  });

  it('archives and restores in place', () => {
    const list = [{ id: 'a', messages: [] }, { id: 'b', messages: [] }];
    const next = archived(list, 'b', true, 3);
    expect(next.map((r) => r.id)).toEqual(['a', 'b']);
    expect(next[1]).toMatchObject({ archived: true, updated: 3 });
    expect(archived(next, 'b', false, 4)[1].archived).toBe(false);
  });
});

describe('the address', () => {
  it.each([
    ['/ai', '', 'c1', '/ai?chat=c1'],
    ['/ai/', '?chat=c1', 'c1', '/ai?chat=c1'],
    ['/ai', '?chat=c1', 'c1', null],
    ['/mail', '', 'c1', '/ai?chat=c1'],
    ['/ai', '?chat=c1', '', '/ai'],
    ['/ai', '', 'a b/&c', '/ai?chat=a%20b%2F%26c']
  ])('chatAddress(%s, %s, %s)', (path, search, id, expected) => {
    expect(chatAddress(path, search, id)).toBe(expected);
  });

  it('restores the address chat first, then the last one of the tab', () => {
    expect(restoreTarget('?chat=x', 'y')).toEqual({ id: 'x', fromAddress: true });
    expect(restoreTarget('', 'y')).toEqual({ id: 'y', fromAddress: false });
    expect(restoreTarget('', null)).toEqual({ id: '', fromAddress: false });
  });
});

describe('chats of several users on one browser', () => {
  const rec = (id, userId) => (userId === undefined ? { id, title: id, messages: [] } : { id, title: id, messages: [], userId });

  it('gives the signed-in user their chats and the unnamed ones, and keeps everyone else\'s apart', async () => {
    const { splitByUser, joinUsers } = await import('$lib/ai/sessions.js');
    const list = [rec('a1', 'u-a'), rec('old'), rec('b1', 'u-b'), rec('a2', 'u-a')];
    const forA = splitByUser(list, 'u-a');
    expect(forA.mine.map((r) => [r.id, r.userId])).toEqual([['a1', 'u-a'], ['old', 'u-a'], ['a2', 'u-a']]);
    expect(forA.others.map((r) => r.id)).toEqual(['b1']);
    expect(forA.claimed).toBe(true);
    expect(splitByUser(list, 'u-b').mine.map((r) => r.id)).toEqual(['old', 'b1']);
    expect(splitByUser(joinUsers(forA.mine, forA.others, 'u-a'), 'u-b').mine.map((r) => r.id)).toEqual(['b1']);
    // Without a known user only the unnamed records show, and nobody takes them.
    const unknown = splitByUser(list, '');
    expect(unknown.mine.map((r) => r.id)).toEqual(['old']);
    expect(unknown.claimed).toBe(false);
    expect(joinUsers([rec('new')], forA.others, 'u-a').map((r) => [r.id, r.userId])).toEqual([['new', 'u-a'], ['b1', 'u-b']]);
  });

  it('takes the unnamed chats for the first user who loads them, for good', async () => {
    const { loadUserSessions } = await import('$lib/ai/sessions.js');
    const s = memoryStorage();
    s.setItem(SESSIONS_KEY, JSON.stringify([rec('old'), rec('b1', 'u-b')]));
    expect(loadUserSessions(s, 'u-a').mine.map((r) => r.id)).toEqual(['old']);
    expect(JSON.parse(s.getItem(SESSIONS_KEY)).map((r) => [r.id, r.userId])).toEqual([['old', 'u-a'], ['b1', 'u-b']]);
    expect(loadUserSessions(s, 'u-c').mine).toEqual([]);
  });

  it('counts the 40-chat cap per user', () => {
    const s = memoryStorage();
    const list = [
      ...Array.from({ length: 41 }, (_, i) => rec(`a${i}`, 'u-a')),
      ...Array.from({ length: 3 }, (_, i) => rec(`b${i}`, 'u-b'))
    ];
    writeSessions(s, list);
    const ids = JSON.parse(s.getItem(SESSIONS_KEY)).map((r) => r.id);
    expect(ids.filter((id) => id.startsWith('a'))).toHaveLength(40);
    expect(ids).not.toContain('a40');
    expect(ids.filter((id) => id.startsWith('b'))).toEqual(['b0', 'b1', 'b2']);
  });
});
