// What the drive does with file content beyond listing it: the full preview of a file, uploads
// dropped onto the drive with their queue and the network state, and the guard against reloading
// while uploads run. One instance lives with the main page, so the queue survives view switches.
import { get } from 'svelte/store';
import { fetchFileContent } from '../api/client.js';
import { isDesktopHost } from '../api/origins.js';
import { notifyError } from '../notices/notices.js';
import { createPreviewRunner } from '../preview/previewRun.js';
import { cleanHtml } from '../preview/safeHtml.js';
import { fileDetailBar } from '../shell/stores.js';
import { driveApi } from './driveApi.js';
import { FOLDER_DROP_TEXT, sortCaught } from './caughtDrop.js';
import { collectDropped } from './dropCollect.js';
import { isReloadKey, runDrop } from './uploadDrop.js';
import { createUploadQueue } from './uploadQueue.js';

/**
 * @typedef {import('./driveState.svelte.js').DriveState} DriveState
 * @typedef {import('./driveApi.js').DriveFile} DriveFile
 * @typedef {import('../preview/buildPreview.js').PreviewResult} PreviewResult
 */

/** A failure that already signed the user out needs no notice of its own. */
function isSessionFailure(error) {
  return error?.status === 401;
}

export class DriveTransfers {
  /** @type {PreviewResult | null} */ previewResult = $state(null);
  previewLoading = $state(false);
  previewName = $state('');
  guardOpen = $state(false);
  /** Whether drops are taken through a file input laid over the drive (the desktop's web view). */
  desktop = isDesktopHost();

  queue = createUploadQueue({ online: typeof navigator === 'undefined' || navigator.onLine !== false });
  #drive;
  #runner;
  #writeAddress;
  #reload;

  /**
   * @param {DriveState} drive
   * @param {{fetchContent?: (id: string) => Promise<Blob>, writeAddress?: () => void,
   *   reloadPage?: () => void}} [options]
   */
  constructor(drive, { fetchContent = (id) => fetchFileContent(id), writeAddress = () => {}, reloadPage = () => window.location.reload() } = {}) {
    this.#drive = drive;
    this.#runner = createPreviewRunner({ fetch: fetchContent });
    this.#writeAddress = writeAddress;
    this.#reload = reloadPage;
    drive.setPreviewController({ open: (file) => void this.openFullPreview(file), clear: () => this.clearPreview() });
  }

  // ---- full preview -----------------------------------------------------------------------

  /** @param {DriveFile} file */
  async openFullPreview(file) {
    const drive = this.#drive;
    drive.selectedFile = file;
    drive.selectedFolder = null;
    drive.infoOpen = false;
    this.#runner.clear();
    this.previewResult = null;
    this.previewName = file.logical_name;
    drive.previewFileId = file.file_id;
    drive.previewOpen = true;
    this.previewLoading = true;
    fileDetailBar.set({
      name: file.logical_name,
      onback: () => this.closeFullPreview(),
      // The same download as the item menu's, which raises no notice when it fails.
      ondownload: () => void drive.download(file),
      oninfo: () => this.toggleInfoPanel()
    });
    const outcome = await this.#runner.run({ id: file.file_id, name: file.logical_name, hasContent: Boolean(file.content_sha256) });
    if (outcome.status === 'stale') return;
    if (outcome.status === 'shown') {
      const result = outcome.result;
      // Markdown and RTF come out of escaped text already; cleaned once more for the app's origin.
      if (result.html) result.html = await cleanHtml(result.html);
      if (drive.previewFileId !== file.file_id || !drive.previewOpen) return;
      this.previewResult = result;
    } else if (!isSessionFailure(outcome.error)) {
      notifyError('E-ADM-006');
    }
    this.previewLoading = false;
    this.#writeAddress();
  }

  closeFullPreview() {
    this.clearPreview();
    this.#drive.selectedFile = null;
    this.#drive.selectedFolder = null;
    this.#writeAddress();
  }

  toggleInfoPanel() {
    const drive = this.#drive;
    if (!drive.previewOpen || !drive.selectedFile) return;
    drive.selectedFolder = null;
    drive.detailOpen = true;
    drive.infoOpen = !drive.infoOpen;
  }

  clearPreview() {
    const drive = this.#drive;
    this.#runner.clear();
    this.previewResult = null;
    this.previewLoading = false;
    const wasOpen = drive.previewOpen;
    drive.previewOpen = false;
    drive.infoOpen = false;
    drive.previewFileId = null;
    // Closed first, so that the bar's own reaction below sees nothing left to close.
    if (wasOpen || get(fileDetailBar) !== null) fileDetailBar.set(null);
  }

  /** A toolbar button that drops the file-detail bar closes the preview with it. */
  watchDetailBar() {
    return fileDetailBar.subscribe((bar) => {
      if (bar === null && this.#drive.previewOpen) this.closeFullPreview();
    });
  }

  // ---- drops and uploads --------------------------------------------------------------------

  /** @param {DataTransfer | {items?: any, files?: any} | null} data @param {string | null} [folderId] */
  async handleDrop(data, folderId = null) {
    const target = this.#dropTarget(folderId);
    if (!target) return;
    await this.#upload(await collectDropped(data), target);
  }

  /** Files the desktop's drop catcher took. @param {File[]} files @param {string | null} [folderId] */
  async handleCaught(files, folderId = null) {
    const target = this.#dropTarget(folderId);
    if (!target) return;
    const { items, folders } = await sortCaught(files);
    // Said, not skipped in silence; the loose files of the same drop still go up.
    if (folders.length > 0) notifyError('E-ADM-012', FOLDER_DROP_TEXT);
    await this.#upload(items, target);
  }

  /** @param {string | null} folderId */
  #dropTarget(folderId) {
    const target = folderId ?? this.#drive.folder?.id ?? null;
    if (!target) notifyError('E-ADM-011');
    return target;
  }

  /** @param {import('./uploadDrop.js').DroppedItem[]} items @param {string} target */
  async #upload(items, target) {
    if (items.length === 0) return;
    await runDrop(
      { items, folderId: target },
      { queue: this.queue, folderApi: driveApi, reload: () => this.#drive.reloadCurrent() }
    );
  }

  // ---- page-wide listeners: network state and the reload guard ---------------------------

  listen() {
    const online = () => this.queue.setOnline(true);
    const offline = () => this.queue.setOnline(false);
    /** @param {KeyboardEvent} event */
    const keys = (event) => {
      if (!isReloadKey(event)) return;
      // Neither engine's reload is relied on: the page reloads itself, or asks first.
      event.preventDefault();
      if (this.queue.size > 0 && this.#drive.isOpdUser) this.guardOpen = true;
      else this.#reload();
    };
    window.addEventListener('online', online);
    window.addEventListener('offline', offline);
    window.addEventListener('keydown', keys, true);
    const unwatch = this.watchDetailBar();
    return () => {
      window.removeEventListener('online', online);
      window.removeEventListener('offline', offline);
      window.removeEventListener('keydown', keys, true);
      unwatch();
    };
  }

  confirmReload() {
    this.queue.clear();
    this.guardOpen = false;
    this.#reload();
  }

  cancelReload() {
    this.guardOpen = false;
  }
}
