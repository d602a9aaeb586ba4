// The rules for profile photos: images only, and small enough to travel inside a JSON body.

/** The largest photo file accepted, in bytes of the file itself (before base64). */
export const AVATAR_MAX_BYTES = 280000;

/**
 * Why a chosen file cannot be a photo: 'type' (not an image, also when the type is unknown),
 * 'size' (above AVATAR_MAX_BYTES) or null when it can.
 * @param {{type?: string, size?: number} | null | undefined} file
 * @returns {'type' | 'size' | null}
 */
export function avatarProblem(file) {
  if (!String(file?.type ?? '').startsWith('image/')) return 'type';
  if (Number(file?.size ?? 0) > AVATAR_MAX_BYTES) return 'size';
  return null;
}

/**
 * The file's content as a data URL (what the portal stores as `avatar_b64`).
 * @param {Blob} file
 * @returns {Promise<string>}
 */
export function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('bukan teks')));
    reader.onerror = () => reject(reader.error ?? new Error('baca gagal'));
    reader.readAsDataURL(file);
  });
}

/** Whether a stored photo can be used as an image source: only base64 image data URLs are. */
export function isAvatarSource(value) {
  return typeof value === 'string' && /^data:image\/[a-z0-9.+-]+;base64,/i.test(value);
}
