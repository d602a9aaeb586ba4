// Browsing the Drive folder by folder inside a picker (the mail's attachment picker, the AI
// page's file and folder picker): the roots, then each folder's listing as the portal sends it.
import { failureText } from '../api/failureText.js';
import { uniqueKeys } from '../components/listKeys.js';
import { notifyError } from '../notices/notices.js';
import { fetchFolderContents, fetchRoots } from './driveApi.js';

const hasId = (record) => record?.id !== undefined && record.id !== null && String(record.id) !== '';

/**
 * @param {{code: string, rootsFailed: string, folderFailed: string, onRootsFailed?: () => void,
 *   api?: {fetchRoots: typeof fetchRoots, fetchFolderContents: typeof fetchFolderContents}}} options
 */
export function createFolderBrowser({ code, rootsFailed, folderFailed, onRootsFailed, api = { fetchRoots, fetchFolderContents } }) {
  const view = $state({
    loading: false,
    /** @type {any[]} */ roots: [],
    /** @type {any[]} */ folders: [],
    /** @type {any[]} */ files: [],
    /** @type {any[]} */ path: [],
    /** The folder shown, null at home. @type {any} */ current: null
  });
  const keys = $derived({
    path: uniqueKeys(view.path, (folder) => folder.id),
    folders: uniqueKeys(view.folders, (folder) => folder.id),
    files: uniqueKeys(view.files, (file) => file.file_id ?? file.id)
  });
  // The user's latest step (a folder, home, the picker opened again): an answer to an earlier one
  // arrives too late to be shown, and a folder chosen from it would not be the one on screen.
  let step = 0;

  function showHome() {
    view.current = null;
    view.path = [];
    view.folders = view.roots;
    view.files = [];
  }

  async function loadRoots() {
    const mine = ++step;
    view.loading = true;
    view.current = null;
    view.path = [];
    try {
      const answer = await api.fetchRoots();
      if (mine !== step) return;
      view.roots = answer;
      showHome();
    } catch (error) {
      if (mine !== step) return;
      notifyError(code, failureText(error) || rootsFailed);
      onRootsFailed?.();
    } finally {
      if (mine === step) view.loading = false;
    }
  }

  /** Home from the roots already read. */
  function home() {
    step += 1;
    view.loading = false;
    showHome();
  }

  /** @param {any} folder  a row of a listing or of the path */
  async function openFolder(folder) {
    // A folder without an id cannot be asked for; its row stays inert.
    if (!hasId(folder)) return;
    const mine = ++step;
    view.loading = true;
    try {
      const listing = await api.fetchFolderContents(folder.id);
      if (mine !== step) return;
      view.folders = listing.folders;
      view.files = listing.files;
      view.path = listing.path;
      // An answer without its folder record still names the folder that was opened.
      view.current = listing.folder ?? folder;
    } catch (error) {
      if (mine !== step) return;
      notifyError(code, failureText(error) || folderFailed);
    } finally {
      if (mine === step) view.loading = false;
    }
  }

  return {
    view,
    get keys() {
      return keys;
    },
    loadRoots,
    home,
    openFolder
  };
}

/** A file without an id cannot be picked: choosing it does nothing. @param {any} file */
export const pickable = (file) => String(file?.file_id ?? file?.id ?? '') !== '';
