// Choosing several OPDs in a combobox with chips: which options match the search, and the
// choice list, which keeps the order in which OPDs were chosen.

/** OPDs whose lower-cased name contains the trimmed, lower-cased search text. */
export function matchingOpds(opds, search) {
  const needle = String(search ?? '').trim().toLowerCase();
  const list = Array.isArray(opds) ? opds : [];
  if (needle === '') return list;
  return list.filter((opd) => String(opd?.nama ?? '').toLowerCase().includes(needle));
}

/** The chosen OPDs as chips, in the order of the OPD list. */
export function chosenOpds(opds, ids) {
  const chosen = new Set(ids);
  return (Array.isArray(opds) ? opds : []).filter((opd) => chosen.has(opd?.id));
}

/**
 * The choice list with the id added at its end, or removed when it was chosen. An OPD without id
 * cannot be a target: choosing it changes nothing (else every OPD without id would look chosen).
 */
export function toggleChoice(ids, id) {
  if (id === undefined || id === null || id === '') return ids;
  return ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];
}
