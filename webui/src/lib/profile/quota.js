// How the profile shows who the user is and how much of the OPD's storage is used.

const UNITS = [
  { limit: 1024 ** 2, div: 1024, digits: 1, unit: 'KB' },
  { limit: 1024 ** 3, div: 1024 ** 2, digits: 1, unit: 'MB' },
  { limit: 1024 ** 4, div: 1024 ** 3, digits: 2, unit: 'GB' }
];

/** A byte count as "1.5 KB", "5.00 GB"; missing, zero or negative counts read "0 B". */
export function formatQuotaSize(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return '0 B';
  if (n < 1024) return `${n} B`;
  for (const step of UNITS) {
    if (n < step.limit) return `${(n / step.div).toFixed(step.digits)} ${step.unit}`;
  }
  return `${(n / 1024 ** 4).toFixed(2)} TB`;
}

/**
 * The OPD's quota line. Only an explicit false limits the quota: the portal leaves the flag out
 * for OPDs that were never given a limit.
 * @param {{used_bytes?: number, quota_bytes?: number, quota_unlimited?: unknown} | null | undefined} opd
 */
export function quotaText(opd) {
  const used = formatQuotaSize(opd?.used_bytes ?? 0);
  if (opd?.quota_unlimited !== false) return `${used} terpakai · tanpa batas`;
  return `${used} dari ${formatQuotaSize(opd?.quota_bytes ?? 0)}`;
}

/** How much of the quota is used, 0–100, or null when the quota is unlimited or unknown. */
export function quotaPercent(opd) {
  if (opd?.quota_unlimited !== false) return null;
  const quota = Number(opd?.quota_bytes);
  if (!Number.isFinite(quota) || quota <= 0) return null;
  const used = Math.max(0, Number(opd?.used_bytes) || 0);
  return Math.min(100, Math.round((used / quota) * 100));
}

function text(value) {
  return typeof value === 'string' ? value : '';
}

/** The name the profile shows: the OPD's name, else the user's display name, else the name. */
export function profileDisplayName(user) {
  return text(user?.opd?.nama) || text(user?.display_name) || text(user?.name);
}
