import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import CornerToast from '$lib/notices/CornerToast.svelte';
import { noticeBottom } from '$lib/notices/placement.js';
import {
  NOTICE_EVENT,
  classifyAiError,
  errorCodes,
  errorMessages,
  formatNotice,
  notifyError,
  notifyOk,
  onNotice
} from '$lib/notices/notices.js';

describe('codes and texts', () => {
  it('has a default text for every code of the key table', () => {
    expect(Object.keys(errorMessages)).toHaveLength(28);
    for (const code of Object.values(errorCodes)) expect(errorMessages[code]).toBeTruthy();
    expect(errorCodes.LOGIN_EMPTY).toBe('E-AUTH-001');
    expect(errorMessages['E-ADM-015']).toBe('Foto terlalu besar (maks 280 KB)');
  });

  it.each([
    ['E-ADM-012', 'Gagal unggah', '[E-ADM-012] Gagal unggah'],
    ['E-ADM-013', '  a  b\n c  ', '[E-ADM-013] a b c'],
    ['OK', '', '[OK]'],
    ['OK', undefined, '[OK]'],
    ['OK', '   ', '[OK]']
  ])('formatNotice(%s, %j)', (code, text, expected) => {
    expect(formatNotice(code, text)).toBe(expected);
  });

  it.each([
    [new Error('Run ID missing'), 'E-AI-004', 'AI run ID hilang'],
    ['validation_error: x', 'E-AI-002', 'AI stream gagal'],
    ['Cursor Stream closed', 'E-AI-002', 'AI stream gagal'],
    ['{"error":"boom"}', 'E-AI-001', 'AI gagal'],
    [null, 'E-AI-001', 'AI gagal'],
    [{ message: null }, 'E-AI-001', 'AI gagal']
  ])('classifyAiError(%j)', (value, code, message) => {
    expect(classifyAiError(value)).toEqual({ code, message });
  });
});

describe('raising notices', () => {
  it('notifyError uses the trimmed message, else the default, else the generic text', () => {
    const seen = [];
    const stop = onNotice((n) => seen.push(n));
    notifyError('E-ADM-012');
    notifyError('E-ADM-013', '  sendiri ');
    notifyError('E-XYZ-999', '   ');
    notifyOk('Tersimpan');
    stop();
    notifyOk('after');
    expect(seen).toEqual([
      { kind: 'error', code: 'E-ADM-012', message: 'Gagal unggah', ms: 10000 },
      { kind: 'error', code: 'E-ADM-013', message: 'sendiri', ms: 10000 },
      { kind: 'error', code: 'E-XYZ-999', message: 'Terjadi kesalahan', ms: 10000 },
      { kind: 'ok', code: 'OK', message: 'Tersimpan', ms: 10000 }
    ]);
  });
});

describe('CornerToast', () => {
  let toast;
  beforeEach(() => {
    vi.useFakeTimers();
    toast = mount(CornerToast, { target: document.body });
    flushSync();
  });
  afterEach(() => {
    unmount(toast);
    vi.useRealTimers();
  });

  const shown = () => document.querySelector('[data-testid="corner-toast"]');

  it('replaces a notice at once and keeps the newest for ten seconds from its own arrival', () => {
    notifyError('E-ADM-012');
    flushSync();
    expect(shown().textContent).toBe('[E-ADM-012] Gagal unggah');
    expect(shown().classList.contains('danger')).toBe(true);
    expect(shown().getAttribute('role')).toBe('status');
    vi.advanceTimersByTime(600);
    notifyOk('Tersimpan');
    flushSync();
    expect(shown().textContent).toBe('[OK] Tersimpan');
    expect(shown().classList.contains('danger')).toBe(false);
    vi.advanceTimersByTime(9500);
    flushSync();
    expect(shown()).not.toBeNull();
    vi.advanceTimersByTime(600);
    flushSync();
    expect(shown()).toBeNull();
  });

  it('shows notice texts as text, never as markup', () => {
    notifyError('E-ADM-001', '<img src=x onerror="window.__owned=1"><b>tebal</b>');
    flushSync();
    expect(shown().querySelector('img, b')).toBeNull();
    expect(shown().textContent).toBe('[E-ADM-001] <img src=x onerror="window.__owned=1"><b>tebal</b>');
  });

  it('survives a malformed event detail and uses ten seconds when ms is missing', () => {
    window.dispatchEvent(new CustomEvent(NOTICE_EVENT, { detail: { kind: 'ok', code: 'OK', message: 'x' } }));
    window.dispatchEvent(new CustomEvent(NOTICE_EVENT, { detail: null }));
    flushSync();
    expect(shown().textContent).toBe('[OK] x');
    vi.advanceTimersByTime(10001);
    flushSync();
    expect(shown()).toBeNull();
  });
});

describe('corner notice placement', () => {
  const view = { width: 1280, height: 800 };
  const notice = { width: 300, height: 44 };
  // The notice's default box in this window: x 964–1264, y 740–784.
  it.each([
    ['nothing marked: 16 px from the foot', [], 16],
    ['a marked region elsewhere', [{ left: 0, top: 700, right: 600, bottom: 800 }], 16],
    ['a composer under the corner: just above it', [{ left: 500, top: 690, right: 1270, bottom: 790 }], 118],
    ['a sheet bar across the width', [{ left: 0, top: 740, right: 1280, bottom: 800 }], 68],
    ['two stacked regions: above both', [{ left: 900, top: 740, right: 1280, bottom: 800 }, { left: 1000, top: 690, right: 1100, bottom: 730 }], 118],
    ['a region ending just where the notice starts', [{ left: 900, top: 700, right: 1280, bottom: 740 }], 16],
    ['an empty (hidden) region', [{ left: 900, top: 740, right: 900, bottom: 740 }], 16],
    ['a region taller than the window allows: kept inside the window', [{ left: 0, top: 20, right: 1280, bottom: 800 }], 740]
  ])('%s', (_, regions, bottom) => {
    expect(noticeBottom(notice, view, regions)).toBe(bottom);
  });

  it('rises above a composer at 360 px, where the notice spans the width', () => {
    const narrow = { width: 360, height: 700 };
    expect(noticeBottom({ width: 328, height: 62 }, narrow, [{ left: 0, top: 610, right: 360, bottom: 700 }])).toBe(98);
  });
});
