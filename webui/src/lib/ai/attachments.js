// Composer attachments: naming of pasted and dropped files, their upload into the Drive (each
// item matched by its own local id, never by name) and where they go: an OPD user's own root,
// an administrator's chosen folder.
import { uploadFile } from '../api/client.js';
import { sortCaught } from '../drive/caughtDrop.js';
import { ensureRoot, fetchRoots } from '../drive/driveApi.js';
import { guessMime, isDriveAttachment, isImageAttachment } from './wire.js';

const GUID_NAME = /^\{?[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}?$/i;

export const NO_ROOT = 'Tidak ada folder Drive untuk unggah lampiran';
export const NO_ADMIN_FOLDER = 'Pilih folder Drive tujuan lampiran terlebih dahulu';
export const FOLDER_NOT_ATTACHED = 'Folder tidak bisa dilampirkan. Lampirkan file-nya satu per satu.';

const random6 = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0');

export function localAttachmentId(source, now = Date.now()) {
  return `${source}-${now}-${random6()}`;
}

/** The name a file is stored under: screenshots and GUID-named drops get a readable one. */
export function attachmentFileName(file, source, now = Date.now()) {
  const name = String(file?.name ?? '').trim();
  if (name && !GUID_NAME.test(name) && name !== 'image.png' && name !== 'blob') return name;
  const type = String(file?.type ?? '');
  const subtype = type.includes('/') ? type.slice(type.indexOf('/') + 1).replace(/[^A-Za-z0-9]/g, '') : '';
  const ext = subtype || (source === 'paste' ? 'png' : 'bin');
  return `${source === 'paste' ? 'tempel' : 'unggah'}-${now}.${ext}`;
}

/** @param {File} file  @param {string} source */
export function localAttachment(file, source, now = Date.now()) {
  const name = attachmentFileName(file, source, now);
  const renamed = name === file.name ? file : new File([file], name, { type: file.type || guessMime(name), lastModified: file.lastModified });
  const mime = renamed.type || guessMime(name);
  const blobUrl = URL.createObjectURL(renamed);
  const item = { id: localAttachmentId(source, now), name, kind: source, mime, blobUrl, file: renamed, preview: '' };
  if (mime.startsWith('image/') || isImageAttachment(item)) item.preview = blobUrl;
  return item;
}

/**
 * Where local files are uploaded. An OPD user's own root (made when missing); an administrator
 * has no root of their own, and the first root listed is another OPD's: the chosen folder only.
 * @param {'admin' | 'opd' | null} role  @param {string} chosenFolderId
 */
export async function attachmentTarget(role, chosenFolderId) {
  if (role === 'admin') {
    if (!chosenFolderId) throw new Error(NO_ADMIN_FOLDER);
    return chosenFolderId;
  }
  let root = (await fetchRoots())[0];
  if (!root) {
    const made = await ensureRoot().catch(() => null);
    if (made && typeof made === 'object') root = (await fetchRoots())[0] ?? made;
  }
  if (!root?.id) throw new Error(NO_ROOT);
  return root.id;
}

/**
 * Uploads the local items one after another; the first failure fails the call. Returns the list
 * with each uploaded item replaced by its Drive attachment, in the same positions.
 * @param {any[]} items  @param {() => Promise<string>} target
 */
export async function uploadAttachments(items, target, upload = uploadFile) {
  const needsUpload = (a) => a.file && !isDriveAttachment(a);
  let folderId = '';
  if (items.some(needsUpload)) folderId = await target();
  const out = [];
  for (const item of items) {
    const blobUrl = item.blobUrl || (item.file && !item.preview ? URL.createObjectURL(item.file) : item.preview);
    if (!needsUpload(item)) {
      out.push(isDriveAttachment(item) ? { ...item, kind: 'drive' } : item);
      continue;
    }
    const answer = await upload(item.file, folderId, item.name);
    out.push({
      id: String(answer?.file_id ?? ''),
      localId: item.id,
      name: answer?.logical_name || item.name,
      kind: 'drive',
      preview: item.preview,
      blobUrl,
      mime: item.mime || item.file.type || guessMime(item.name)
    });
  }
  return out;
}

/** Replaces draft items by their uploaded forms, matched by the local id each carried. */
export function mergeUploaded(draft, uploaded) {
  const byLocal = new Map(uploaded.filter((u) => u.localId).map((u) => [u.localId, u]));
  return draft.map((item) => {
    const done = byLocal.get(item.id);
    if (!done) return item;
    const { localId, ...attachment } = done;
    return attachment;
  });
}

/**
 * What the desktop's drop catcher took, as attachable files: a dropped folder arrives there as an
 * unreadable stand-in of its name, and a folder is no attachment, so those are named apart.
 * @param {File[]} files
 * @returns {Promise<{files: File[], folders: string[]}>}
 */
export async function caughtAttachmentFiles(files) {
  const { items, folders } = await sortCaught(files, { listFolder: async () => null });
  return { files: items.map((item) => /** @type {{file: File}} */ (item).file), folders };
}
