// One-sheet Excel export: rows from a Markdown table, tab- or comma-separated lines.
import { isTableSeparator, splitTableRow } from './markdown.js';

/** Text → rows of cell texts. */
export function parseSheetRows(text) {
  const lines = String(text ?? '').replace(/\r\n/g, '\n').split('\n');
  /** @type {string[][]} */
  const rows = [];
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (line.trim() === '') continue;
    if (line.includes('|') && i + 1 < lines.length && isTableSeparator(lines[i + 1])) {
      rows.push(splitTableRow(line));
      i += 2;
      while (i < lines.length && lines[i].includes('|') && !isTableSeparator(lines[i])) rows.push(splitTableRow(lines[i++]));
      i -= 1;
    } else if (line.includes('\t')) rows.push(line.split('\t'));
    else if (line.includes(',')) rows.push(line.split(',').map((cell) => cell.trim()));
    else rows.push([line.trim()]);
  }
  return rows.length ? rows : [['']];
}

// A plain decimal: no leading zero (but "0" and "0.x"), no exponent, no thousands marks. Identity,
// staff and phone numbers (NIK, NIP, 0812...) must stay text, or the sheet corrupts them.
const PLAIN_DECIMAL = /^-?(?:0|[1-9]\d*)(?:\.\d+)?$/;
const MAX_SIGNIFICANT_DIGITS = 15;

/** @returns {{ t: 's', v: string } | { t: 'n', v: number } | { t: 'n', v: number, f: string }} */
export function sheetCell(text) {
  const value = String(text ?? '');
  if (/^\s*=/.test(value)) return { t: 'n', v: 0, f: value.replace(/^\s*=/, '').trim() };
  const trimmed = value.trim();
  if (PLAIN_DECIMAL.test(trimmed)) {
    const significant = trimmed.replace(/^-/, '').replace('.', '').replace(/^0+/, '');
    if (significant.length <= MAX_SIGNIFICANT_DIGITS) return { t: 'n', v: Number(trimmed) };
  }
  return { t: 's', v: value };
}

/**
 * Worksheet names may not hold : / ? * [ ] \, start or end with an apostrophe, be "History" or
 * be longer than 31 characters; the writer refuses the whole file otherwise.
 */
export function sheetName(title) {
  const name = String(title ?? '')
    .replace(/[:\\/?*[\]]/g, ' ')
    .trim()
    .slice(0, 31)
    .replace(/^[\s']+|[\s']+$/g, '');
  return name === '' || name.toLowerCase() === 'history' ? 'Sheet1' : name;
}

/** (title, text) → the XLSX file contents. */
export async function buildXlsx(title, text) {
  const XLSX = await import('@e965/xlsx');
  const rows = parseSheetRows(text);
  /** @type {Record<string, any>} */
  const sheet = {};
  let width = 1;
  rows.forEach((row, r) => {
    width = Math.max(width, row.length);
    row.forEach((cell, c) => {
      sheet[XLSX.utils.encode_cell({ r, c })] = sheetCell(cell);
    });
  });
  sheet['!ref'] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: rows.length - 1, c: width - 1 } });
  // Columns as wide as their longest short cell, so names are not cut off on screen or in print.
  sheet['!cols'] = Array.from({ length: width }, (_, c) => {
    const longest = Math.max(0, ...rows.map((row) => (row.length > 1 ? String(row[c] ?? '').length : 0)));
    return { wch: Math.min(50, Math.max(8, longest + 2)) };
  });
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, sheetName(title));
  const data = XLSX.write(book, { type: 'array', bookType: 'xlsx' });
  return new Blob([data], { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' });
}
