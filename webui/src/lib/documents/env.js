// What the document builders take from their surroundings (clock, randomness, fetch), in one place
// so tests can pin dates and serve the letter's images.

const defaults = {
  /** @type {() => Date} */
  now: () => new Date(),
  /** @type {() => number} */
  random: () => Math.random(),
  /** @type {(input: string, init?: object) => Promise<Response>} */
  fetch: (input, init) => globalThis.fetch(input, init)
};
let current = { ...defaults };

/** Replaces some of the surroundings; `configureDocuments()` with no argument restores the real ones. */
export function configureDocuments(overrides) {
  current = overrides ? { ...current, ...overrides } : { ...defaults };
}

export const now = () => current.now();
export const random = () => current.random();
export const fetchResource = (input, init) => current.fetch(input, init);

/** Today in Indonesian long form, as the "id-ID" locale writes it (19 Desember 2026). */
export function indonesianDate(date = now()) {
  return new Intl.DateTimeFormat('id-ID', { day: 'numeric', month: 'long', year: 'numeric' }).format(date);
}

/**
 * The bytes of a file the desktop program serves (the logo, the signature), fetched with a plain
 * GET; null when the fetch fails or the answer is not a success.
 * @returns {Promise<Uint8Array | null>}
 */
export async function fetchBytes(path) {
  try {
    const answer = await fetchResource(path);
    if (!answer || !answer.ok) return null;
    return new Uint8Array(await answer.arrayBuffer());
  } catch {
    return null;
  }
}

export function bytesToBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
