// The drive's state and its loading, item actions and selection. One instance lives with the main
// page (so the open folder, the selection and the thumbnails survive view switches) and is shared
// with the drive's components through the Svelte context (`setDrive` / `getDrive`).
//
// Extension points for the parts of the drive built on top of this module:
// - `setPreviewController` — the full file preview: `openFullPreview` and `clearPreview` go
//   through it, and it keeps `previewOpen` / `infoOpen` / `previewFileId` up to date.
// - `onFolderLoaded(listener)` — told after every folder load that applied (uploads, sync toast).
// - `reloadCurrent()`, `folder`, `files`, `isOpdUser` — what uploads and binds need.
import { getContext, setContext } from 'svelte';
import { fetchFileContent, saveFileAs } from '../api/client.js';
import { getAccessToken } from '../api/tokens.js';
import { notifyError, notifyOk } from '../notices/notices.js';
import { driveApi } from './driveApi.js';
import { isAuthLikeError } from './format.js';
import { mergeIds, toggleId } from './marquee.js';
import { ThumbnailCache } from './thumbnails.svelte.js';

/**
 * @typedef {import('./driveApi.js').DriveFolder} DriveFolder
 * @typedef {import('./driveApi.js').DriveFile} DriveFile
 * @typedef {{open: (file: DriveFile) => void, clear: () => void}} PreviewController
 * @typedef {'new-folder' | 'rename-folder' | 'rename-file'} PromptMode
 * @typedef {{open: boolean, mode: PromptMode | '', title: string, value: string, target: any}} PromptState
 */

const CONTEXT_KEY = Symbol('drive');

/** Makes the drive state available to the components below the caller. @param {DriveState} drive */
export function setDrive(drive) {
  setContext(CONTEXT_KEY, drive);
  return drive;
}

/** @returns {DriveState} */
export function getDrive() {
  return getContext(CONTEXT_KEY);
}

const DELETE_DONE = 'Penghapusan permanen selesai';

export class DriveState {
  /** @type {DriveFolder[]} */ roots = $state([]);
  /** @type {DriveFolder | null} */ ownRoot = $state(null);
  /** @type {DriveFolder | null} */ folder = $state(null);
  /** @type {Array<Partial<DriveFolder> & {id: string, name: string}>} */ path = $state([]);
  /** @type {DriveFolder[]} */ folders = $state([]);
  /** @type {DriveFile[]} */ files = $state([]);
  loading = $state(true);
  busy = $state(false);

  /** The item whose details are shown (and the previewed file). */
  /** @type {DriveFile | null} */ selectedFile = $state(null);
  /** @type {DriveFolder | null} */ selectedFolder = $state(null);
  detailOpen = $state(false);

  /** Kept by the preview controller. */
  previewOpen = $state(false);
  infoOpen = $state(false);
  /** @type {string | null} */ previewFileId = $state(null);

  /** @type {PromptState} */
  prompt = $state({ open: false, mode: '', title: '', value: '', target: null });
  /** @type {DriveFile | null} */ pendingFileDelete = $state(null);
  /** @type {DriveFolder | null} */ pendingFolderDelete = $state(null);
  bulkConfirmOpen = $state(false);

  /** Ordered id lists of the multi-selection. */
  /** @type {string[]} */ selectedFileIds = $state([]);
  /** @type {string[]} */ selectedFolderIds = $state([]);
  selectMode = $state(false);

  thumbnails;
  #api;
  #role;
  #hasToken;
  #onAddress;
  #download;
  /** @type {PreviewController | null} */ #preview = null;
  /** @type {Set<(listing: {folder: DriveFolder, folders: DriveFolder[], files: DriveFile[]}) => void>} */
  #listeners = new Set();
  /** Only the newest load may change the listing: an older answer arriving late is dropped. */
  #loadSeq = 0;

  /**
   * @param {{
   *   role?: () => 'admin' | 'opd' | null,
   *   api?: typeof driveApi,
   *   fetchContent?: (fileId: string) => Promise<Blob>,
   *   download?: (fileId: string, name: string) => Promise<void>,
   *   hasToken?: () => boolean,
   *   onAddressChange?: () => void,
   *   thumbnailUrls?: {createUrl?: (blob: Blob) => string, revokeUrl?: (url: string) => void}
   * }} [options]
   *   role: the session's role ("admin" or not); onAddressChange: writes the drive's address
   */
  constructor({
    role = () => 'opd',
    api = driveApi,
    fetchContent = (id) => fetchFileContent(id),
    download = saveFileAs,
    hasToken = () => getAccessToken() !== '',
    onAddressChange = () => {},
    thumbnailUrls = undefined
  } = {}) {
    this.#api = api;
    this.#role = role;
    this.#hasToken = hasToken;
    this.#onAddress = onAddressChange;
    this.#download = download;
    this.thumbnails = new ThumbnailCache(fetchContent, thumbnailUrls);
  }

  /** True unless the session is an administrator's (so also while the role is not known yet). */
  get isOpdUser() {
    return this.#role() !== 'admin';
  }

  // ---- extension points -------------------------------------------------------------------

  /** @param {PreviewController | null} controller */
  setPreviewController(controller) {
    this.#preview = controller;
  }

  /** @param {(listing: {folder: DriveFolder, folders: DriveFolder[], files: DriveFile[]}) => void} listener */
  onFolderLoaded(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Opens a file's full preview (double click, "Buka"); without a preview, shows its details. */
  openFullPreview(file) {
    if (this.#preview) this.#preview.open(file);
    else this.showFileInfo(file);
  }

  clearPreview() {
    this.#preview?.clear();
  }

  // ---- loading ----------------------------------------------------------------------------

  #report(code, error) {
    if (!isAuthLikeError(error)) notifyError(code);
  }

  #clearListing() {
    this.folder = null;
    this.path = [];
    this.folders = [];
    this.files = [];
  }

  /** Administrator: the roots of all OPDs ("Berkas OPD"). */
  async loadRoots() {
    if (!this.#hasToken()) {
      this.loading = false;
      return;
    }
    const seq = ++this.#loadSeq;
    this.loading = true;
    this.#clearListing();
    this.selectedFile = null;
    this.selectedFolder = null;
    this.clearPreview();
    // A selection names items of the listing it was made in.
    this.exitSelectMode();
    try {
      const roots = await this.#api.fetchRoots();
      if (seq !== this.#loadSeq) return;
      this.roots = roots;
      this.#onAddress();
    } catch (error) {
      if (seq === this.#loadSeq) this.#report('E-ADM-001', error);
    } finally {
      if (seq === this.#loadSeq) this.loading = false;
    }
  }

  /** OPD user: the own root, created through ensure-root when the OPD has none yet. */
  async loadOwnRoot() {
    if (!this.#hasToken()) {
      this.loading = false;
      return;
    }
    const seq = ++this.#loadSeq;
    this.loading = true;
    try {
      let root = (await this.#api.fetchRoots())[0] ?? null;
      if (!root) {
        let created = null;
        try {
          created = await this.#api.ensureRoot();
        } catch {
          created = null;
        }
        if (created && typeof created === 'object') root = (await this.#api.fetchRoots())[0] ?? created;
      }
      if (seq !== this.#loadSeq) return;
      this.ownRoot = root;
      this.roots = root ? [root] : [];
      if (!root) {
        this.#clearListing();
        this.exitSelectMode();
        return;
      }
      this.loading = false;
      await this.loadFolder(root.id);
    } catch (error) {
      if (seq === this.#loadSeq) this.#report('E-ADM-001', error);
    } finally {
      if (seq === this.#loadSeq) this.loading = false;
    }
  }

  openOwnRoot() {
    return this.ownRoot ? this.loadFolder(this.ownRoot.id) : this.loadOwnRoot();
  }

  /**
   * Opens a folder. A failure leaves the previous listing and resolves with false.
   * @param {string} id @param {{skipUrl?: boolean}} [options] skipUrl: do not write the address
   * @returns {Promise<boolean>}
   */
  async loadFolder(id, options = {}) {
    if (!this.#hasToken()) {
      this.loading = false;
      return false;
    }
    const seq = ++this.#loadSeq;
    this.loading = true;
    this.selectedFile = null;
    this.clearPreview();
    try {
      const listing = await this.#api.fetchFolder(id);
      if (seq !== this.#loadSeq) return false;
      const sameFolder = this.folder !== null && this.folder.id === listing.folder.id;
      this.folder = listing.folder;
      this.folders = listing.folders;
      this.files = listing.files;
      this.path = listing.path;
      this.selectedFolder = null;
      if (sameFolder) this.#keepListedSelection();
      else this.exitSelectMode();
      void this.thumbnails.load(listing.files);
      if (!options.skipUrl) this.#onAddress();
      for (const listener of this.#listeners) listener(listing);
      return true;
    } catch (error) {
      if (seq === this.#loadSeq) this.#report('E-ADM-010', error);
      return false;
    } finally {
      if (seq === this.#loadSeq) this.loading = false;
    }
  }

  reloadCurrent() {
    if (this.folder) return this.loadFolder(this.folder.id);
    // An administrator has no own root: the place without a folder is the roots.
    return this.isOpdUser ? this.loadOwnRoot() : this.loadRoots();
  }

  /** "Kembali": one level up; from a root an OPD user stays in it, an administrator sees the roots. */
  goBack() {
    if (!this.folder) return;
    if (this.isOpdUser) {
      if (this.path.length > 1) return this.loadFolder(this.path[this.path.length - 2].id);
      return this.openOwnRoot();
    }
    if (this.folder.parent_id) return this.loadFolder(this.folder.parent_id);
    return this.loadRoots();
  }

  /** The breadcrumb's entries: an OPD user's start below the own root. */
  get crumbs() {
    if (this.isOpdUser) return this.path.length > 1 ? this.path.slice(1) : [];
    return this.path;
  }

  // ---- details ----------------------------------------------------------------------------

  showFileInfo(file) {
    this.selectedFile = file;
    this.selectedFolder = null;
    this.clearPreview();
    this.detailOpen = true;
  }

  showFolderInfo(folder) {
    this.selectedFile = null;
    this.clearPreview();
    this.selectedFolder = folder;
    this.detailOpen = true;
  }

  /** Whether the detail panel is shown beside the listing (or the preview). */
  get detailShown() {
    const item = this.selectedFile !== null || this.selectedFolder !== null;
    return item && this.detailOpen && (!this.previewOpen || this.infoOpen);
  }

  /** "Tutup": during a full preview it only hides the panel. */
  closeDetail() {
    if (this.previewOpen) {
      this.infoOpen = false;
      return;
    }
    this.selectedFile = null;
    this.selectedFolder = null;
    this.detailOpen = false;
    this.clearPreview();
  }

  download(file) {
    // A failed download raises no notice.
    return this.#download(file.file_id, file.logical_name).catch(() => {});
  }

  // ---- prompt: new folder, rename ---------------------------------------------------------

  async startNewFolder() {
    if (!this.folder) {
      this.busy = true;
      try {
        await this.loadOwnRoot();
      } finally {
        this.busy = false;
      }
      if (!this.folder) {
        notifyError('E-ADM-011');
        return;
      }
    }
    this.prompt = { open: true, mode: 'new-folder', title: 'Folder baru', value: '', target: null };
  }

  startRename(item) {
    if (item && 'file_id' in item) {
      this.prompt = { open: true, mode: 'rename-file', title: 'Edit nama berkas', value: item.logical_name ?? '', target: item };
    } else if (item) {
      this.prompt = { open: true, mode: 'rename-folder', title: 'Edit nama folder', value: item.name ?? '', target: item };
    }
  }

  closePrompt() {
    this.prompt = { open: false, mode: '', title: '', value: '', target: null };
  }

  /** Sends the prompt's value; an empty (trimmed) value does nothing. */
  async submitPrompt() {
    const { mode, target } = this.prompt;
    const name = String(this.prompt.value ?? '').trim();
    if (!name) return;
    this.closePrompt();
    this.busy = true;
    try {
      if (mode === 'new-folder' && this.folder) {
        await this.#api.createFolder(this.folder.id, name);
        await this.loadFolder(this.folder.id);
      } else if (mode === 'rename-folder' && target && 'owner_user_id' in target) {
        await this.#api.renameFolder(target.id, name);
        await this.reloadCurrent();
      } else if (mode === 'rename-file' && target && 'file_id' in target) {
        await this.#api.renameFile(target.file_id, name);
        await this.reloadCurrent();
      }
    } catch {
      notifyError('E-ADM-002');
    } finally {
      this.busy = false;
    }
  }

  // ---- single deletes ---------------------------------------------------------------------

  askDeleteFile(file) {
    this.pendingFileDelete = file;
  }

  askDeleteFolder(folder) {
    this.pendingFolderDelete = folder;
  }

  cancelDelete() {
    this.pendingFileDelete = null;
    this.pendingFolderDelete = null;
  }

  async confirmDeleteFile() {
    const file = this.pendingFileDelete;
    this.pendingFileDelete = null;
    if (!file) return;
    if (this.selectedFile?.file_id === file.file_id) this.selectedFile = null;
    this.clearPreview();
    this.busy = true;
    try {
      await this.#api.deleteFile(file.file_id);
      this.#dropSelected(file.file_id, null);
      await this.reloadCurrent();
      notifyOk(DELETE_DONE);
    } catch {
      notifyError('E-ADM-003');
    } finally {
      this.busy = false;
    }
  }

  async confirmDeleteFolder() {
    const folder = this.pendingFolderDelete;
    this.pendingFolderDelete = null;
    if (!folder) return;
    if (this.selectedFolder?.id === folder.id) this.selectedFolder = null;
    this.busy = true;
    try {
      await this.#api.deleteFolder(folder.id);
      this.#dropSelected(null, folder.id);
      await this.reloadCurrent();
      notifyOk(DELETE_DONE);
    } catch {
      notifyError('E-ADM-003');
    } finally {
      this.busy = false;
    }
  }

  // ---- selection ----------------------------------------------------------------------------

  /** Replaces both lists; enters select mode when asked and anything is selected. */
  setSelection(files, folders, enter = true) {
    this.selectedFileIds = [...new Set(files)];
    this.selectedFolderIds = [...new Set(folders)];
    if (enter && (this.selectedFileIds.length > 0 || this.selectedFolderIds.length > 0)) this.selectMode = true;
  }

  exitSelectMode() {
    this.selectMode = false;
    this.selectedFileIds = [];
    this.selectedFolderIds = [];
  }

  /** The multi-selection, or the single selected item when the lists are empty. */
  currentSelection() {
    if (this.selectedFileIds.length > 0 || this.selectedFolderIds.length > 0) {
      return { files: [...this.selectedFileIds], folders: [...this.selectedFolderIds] };
    }
    return {
      files: this.selectedFile ? [this.selectedFile.file_id] : [],
      folders: this.selectedFolder ? [this.selectedFolder.id] : []
    };
  }

  /** Applies a marquee's finds: additive merges after the existing ids, else they replace them. */
  applyMarquee(found, additive) {
    if (found.files.length === 0 && found.folders.length === 0) return;
    if (additive) this.setSelection(mergeIds(this.selectedFileIds, found.files), mergeIds(this.selectedFolderIds, found.folders));
    else this.setSelection(found.files, found.folders);
  }

  /** A click on empty space: leaves select mode, or empties the lists. */
  clickEmpty() {
    if (this.selectMode) this.exitSelectMode();
    else {
      this.selectedFileIds = [];
      this.selectedFolderIds = [];
    }
  }

  selectFileItem(file) {
    this.setSelection([file.file_id], []);
    this.selectedFile = file;
    this.selectedFolder = null;
  }

  selectFolderItem(folder) {
    this.setSelection([], [folder.id]);
    this.selectedFolder = folder;
    this.selectedFile = null;
  }

  /** A check box: toggles the item; the last one cleared ends select mode. @param {'file'|'folder'} type */
  toggleChecked(type, id) {
    if (type === 'file') this.selectedFileIds = toggleId(this.selectedFileIds, id);
    else this.selectedFolderIds = toggleId(this.selectedFolderIds, id);
    if (this.selectedFileIds.length === 0 && this.selectedFolderIds.length === 0) this.exitSelectMode();
  }

  /** @param {'file'|'folder'} type */
  isSelected(type, id) {
    if (this.selectMode) return type === 'file' ? this.selectedFileIds.includes(id) : this.selectedFolderIds.includes(id);
    return type === 'file' ? this.selectedFile?.file_id === id : this.selectedFolder?.id === id;
  }

  get selectedCount() {
    return this.selectedFileIds.length + this.selectedFolderIds.length;
  }

  #dropSelected(fileId, folderId) {
    if (fileId !== null) this.selectedFileIds = this.selectedFileIds.filter((id) => id !== fileId);
    if (folderId !== null) this.selectedFolderIds = this.selectedFolderIds.filter((id) => id !== folderId);
  }

  /** After a reload of the same folder, ids that it no longer lists leave the selection. */
  #keepListedSelection() {
    const files = new Set(this.files.map((f) => f.file_id));
    const folders = new Set(this.folders.map((f) => f.id));
    this.selectedFileIds = this.selectedFileIds.filter((id) => files.has(id));
    this.selectedFolderIds = this.selectedFolderIds.filter((id) => folders.has(id));
    if (this.selectMode && this.selectedCount === 0) this.exitSelectMode();
  }

  askBulkDelete() {
    this.bulkConfirmOpen = true;
  }

  cancelBulkDelete() {
    this.bulkConfirmOpen = false;
  }

  /**
   * Deletes the selected files, then the selected folders, one after the other. Each deleted id
   * leaves the selection at once, so after a failure only the failed and the untried stay selected.
   */
  async confirmBulkDelete() {
    this.bulkConfirmOpen = false;
    const files = [...this.selectedFileIds];
    const folders = [...this.selectedFolderIds];
    if (files.length === 0 && folders.length === 0) return;
    this.busy = true;
    let count = 0;
    try {
      try {
        for (const id of files) {
          await this.#api.deleteFile(id);
          count += 1;
          this.#dropSelected(id, null);
        }
        for (const id of folders) {
          await this.#api.deleteFolder(id);
          count += 1;
          this.#dropSelected(null, id);
        }
      } catch {
        notifyError('E-ADM-003');
        await this.reloadCurrent();
        return;
      }
      this.exitSelectMode();
      this.selectedFile = null;
      this.selectedFolder = null;
      this.clearPreview();
      await this.reloadCurrent();
      notifyOk(`${DELETE_DONE} (${count})`);
    } finally {
      this.busy = false;
    }
  }
}
