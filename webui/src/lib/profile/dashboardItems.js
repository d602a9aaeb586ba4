// The dashboard's cards, as another page of this origin stores them in local storage.
import { hasChartData } from '../components/chartSpec.js';
import { uniqueKeys } from '../components/listKeys.js';

export const DASHBOARD_KEY = 'ld_ai_dashboard_v1';
export const DASHBOARD_POLL_MS = 2000;
export const EXCERPT_CHARS = 1200;

/** The stored text as a list of cards: anything but a JSON array is no cards at all. */
export function parseDashboard(text) {
  if (typeof text !== 'string' || text === '') return [];
  try {
    const value = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/**
 * The stored text, or null when there is none or storage cannot be read (switched off, refused).
 * @param {Pick<Storage, 'getItem'> | null | undefined} storage
 */
export function readDashboardText(storage) {
  try {
    return storage?.getItem(DASHBOARD_KEY) ?? null;
  } catch {
    return null;
  }
}

/**
 * What a card shows under its title: its chart when the chart has labels, else the first
 * characters of its canvas text, else nothing.
 * @returns {{kind: 'chart', chart: any} | {kind: 'text', text: string} | {kind: 'none'}}
 */
export function cardBody(item) {
  const chart = item?.chart;
  if (hasChartData(chart)) return { kind: 'chart', chart };
  const content = item?.canvas?.content;
  if (typeof content === 'string' && content !== '') return { kind: 'text', text: content.slice(0, EXCERPT_CHARS) };
  return { kind: 'none' };
}

/** A card's key: its id, made unique so that two items sharing an id do not break the list. */
export function cardKeys(items) {
  return uniqueKeys(items, (item) => item?.id);
}

export function cardTitle(item) {
  return typeof item?.title === 'string' ? item.title : '';
}
