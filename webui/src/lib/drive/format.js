// How the drive writes sizes, dates and folder names.

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

/** Bytes as "1023 B", "1.5 KB", "2.0 MB", "1.00 GB"; missing, zero or negative gives "0 B". */
export function formatSize(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return '0 B';
  if (n < KB) return `${Math.round(n)} B`;
  if (n < MB) return `${(n / KB).toFixed(1)} KB`;
  if (n < GB) return `${(n / MB).toFixed(1)} MB`;
  return `${(n / GB).toFixed(2)} GB`;
}

const DATE_FORMAT = new Intl.DateTimeFormat('id-ID', {
  day: '2-digit',
  month: 'short',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit'
});

/** A date-time text in local Indonesian form; missing or not a date gives "-". */
export function formatDate(text) {
  if (text === undefined || text === null || text === '') return '-';
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return '-';
  return DATE_FORMAT.format(date);
}

/** The label of a root folder for an administrator: its OPD, else its owner, else its name. */
export function folderLabel(folder) {
  return folder?.opd_nama || folder?.owner_username || folder?.name || '';
}

/** The size shown for a folder: `size_bytes`, else `used_bytes`, else 0. */
export function folderSize(folder) {
  return Number(folder?.size_bytes) || Number(folder?.used_bytes) || 0;
}

/** Failures that the sign-out of the API client already handles: no notice for them. */
export function isAuthLikeError(error) {
  const text = String(error?.message ?? error ?? '').toLowerCase();
  return ['token', '401', 'unauthorized', 'sesi', 'jwt'].some((word) => text.includes(word));
}
