// Whether the bytes of a file of no known kind are text worth showing.

export const BINARY_SNIFF_BYTES = 8000;

/** @param {Uint8Array} bytes @returns {string | null} the text, or null for a binary file */
export function strictUtf8Text(bytes) {
  const head = bytes.subarray(0, BINARY_SNIFF_BYTES);
  if (head.includes(0)) return null;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}
