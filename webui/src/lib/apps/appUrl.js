// Which application addresses the page may frame or open, and how a framed one is addressed.
// An application's address is typed by whoever may add apps; anything but http(s) (javascript:,
// data:, ...) would run in this page's origin, where the tokens live, so it is never used.
import { apiBase } from '../api/origins.js';
import { getAccessToken } from '../api/tokens.js';

/** Host-name fragments of outside applications that are shown through the portal's embed proxy. */
export const DEFAULT_EMBED_PROXY_HOST_FRAGMENTS = Object.freeze(['sipd', 'simpeg', 'lpse']);

/** @param {unknown} value comma-separated fragments; empty or absent gives the defaults */
export function parseHostFragments(value) {
  const list = String(value ?? '')
    .split(',')
    .map((part) => part.trim().toLowerCase())
    .filter((part) => part !== '');
  return list.length > 0 ? Object.freeze(list) : DEFAULT_EMBED_PROXY_HOST_FRAGMENTS;
}

export const EMBED_PROXY_HOST_FRAGMENTS = parseHostFragments(import.meta.env?.VITE_LANTARA_EMBED_PROXY_HOSTS);

export const APP_SESSION_REFRESH_MS = 60000;

/** @param {unknown} address @returns {URL | null} */
function parseAbsolute(address) {
  if (typeof address !== 'string') return null;
  try {
    // The same parser the browser uses for a frame source or a link: it drops surrounding spaces
    // and control characters and tabs or line breaks inside, so what is checked is what loads.
    return new URL(address);
  } catch {
    return null;
  }
}

/** True only for an absolute http or https address with a host. */
export function isSafeAppUrl(address) {
  const url = parseAbsolute(address);
  return url !== null && (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
}

/** @param {unknown} address @param {readonly string[]} [fragments] */
export function usesEmbedProxy(address, fragments = EMBED_PROXY_HOST_FRAGMENTS) {
  const url = parseAbsolute(address);
  if (url === null) return false;
  const host = url.hostname.toLowerCase();
  return fragments.some((fragment) => fragment !== '' && host.includes(fragment));
}

/**
 * The frame address of an application, or null when its address may not be loaded at all.
 * @param {{id?: string, url?: string}} app
 * @param {{base?: string, token?: string, fragments?: readonly string[]}} [given]
 */
export function appFrameUrl(app, given = {}) {
  const address = app?.url;
  if (!isSafeAppUrl(address)) return null;
  const fragments = given.fragments ?? EMBED_PROXY_HOST_FRAGMENTS;
  if (!usesEmbedProxy(address, fragments)) return String(address);
  const url = /** @type {URL} */ (parseAbsolute(address));
  const path = url.pathname === '' ? '/' : url.pathname;
  const base = given.base ?? apiBase();
  const token = given.token ?? getAccessToken();
  return `${base}/api/v1/apps/${encodeURIComponent(String(app.id ?? ''))}/embed${path}?token=${encodeURIComponent(token)}`;
}

/**
 * The add and edit form's check; the error text to show, or '' when the fields may be saved.
 * @param {{name: string, url: string}} fields
 */
export function appFormError(fields) {
  const name = String(fields.name ?? '').trim();
  const url = String(fields.url ?? '').trim();
  if (name === '' || url === '') return 'Nama dan URL wajib';
  if (!isSafeAppUrl(url)) return 'URL harus diawali http:// atau https://';
  return '';
}

export const UNSAFE_URL_MESSAGE = 'Alamat aplikasi tidak aman dan tidak dibuka';
