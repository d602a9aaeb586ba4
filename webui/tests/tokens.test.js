import { beforeEach, describe, expect, it } from 'vitest';
import { clearTokens, getAccessToken, getRefreshToken, storeTokens, tokensRemembered } from '$lib/api/tokens.js';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('token storage', () => {
  it('keeps a remembered pair in localStorage and another in sessionStorage, never both', () => {
    storeTokens('A1', 'R1', true);
    expect([localStorage.getItem('ld_access'), localStorage.getItem('ld_refresh')]).toEqual(['A1', 'R1']);
    expect(tokensRemembered()).toBe(true);
    storeTokens('A2', 'R2', false);
    expect(localStorage.getItem('ld_access')).toBeNull();
    expect([sessionStorage.getItem('ld_access'), sessionStorage.getItem('ld_refresh')]).toEqual(['A2', 'R2']);
    expect(tokensRemembered()).toBe(false);
    expect([getAccessToken(), getRefreshToken()]).toEqual(['A2', 'R2']);
  });

  it('prefers localStorage, and reads empty when nothing is stored', () => {
    expect([getAccessToken(), getRefreshToken()]).toEqual(['', '']);
    sessionStorage.setItem('ld_access', 'S');
    localStorage.setItem('ld_access', 'L');
    expect(getAccessToken()).toBe('L');
  });

  it('stores a missing refresh token as none, never as text', () => {
    storeTokens('A1', undefined, true);
    expect(localStorage.getItem('ld_refresh')).toBeNull();
    storeTokens('A1', null, false);
    expect(sessionStorage.getItem('ld_refresh')).toBeNull();
  });

  it('clears both keys from both storages and leaves other keys alone', () => {
    localStorage.setItem('ld_access', 'L');
    sessionStorage.setItem('ld_refresh', 'S');
    localStorage.setItem('ld_remember', '{"username":"a"}');
    clearTokens();
    expect([getAccessToken(), getRefreshToken()]).toEqual(['', '']);
    expect(localStorage.getItem('ld_remember')).not.toBeNull();
  });
});
