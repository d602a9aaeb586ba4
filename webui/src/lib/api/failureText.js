// What a failure says of itself, for a notice: the server's own message, or the text of an error
// raised by the page. The client's stand-ins for a refusal without a message ("HTTP 500", and
// "unggah gagal" for a connection lost during an upload) give the empty text, so that the caller's
// own fallback ("Gagal hapus", "Gagal unggah lampiran", …) is shown instead.
import { ApiRequestError } from './client.js';

/** @param {unknown} error */
export function failureText(error) {
  const text = String(/** @type {any} */ (error)?.message ?? '').trim();
  if (error instanceof ApiRequestError) {
    if (text === `HTTP ${error.status}`) return '';
    if (error.status === 0 && text === 'unggah gagal') return '';
  }
  return text;
}
