// "Pilih folder" and "Pilih file": the desktop binds local folders or files for realtime sync.
// The page only checks that the desktop is there, hands it the session and asks for its picker.
import { agentHealth, pickLocalFiles, pickLocalFolder, sendSessionToAgent } from '../agent/agent.js';
import { getAccessToken, getRefreshToken } from '../api/tokens.js';
import { notifyError, notifyOk } from '../notices/notices.js';

const TEXTS = {
  folder: {
    absent: 'Buka aplikasi desktop Lantara Data untuk ikat folder lokal (sinkron realtime).',
    done: 'Folder lokal terikat. Perubahan disinkron realtime.'
  },
  file: {
    absent: 'Buka aplikasi desktop Lantara Data untuk ikat berkas lokal (sinkron realtime).',
    done: 'Berkas lokal terikat. Perubahan disinkron realtime.'
  }
};

/** The agent calls, replaceable in tests. */
export const bindAgent = { agentHealth, sendSessionToAgent, pickLocalFolder, pickLocalFiles };

/** @param {'folder' | 'file'} kind @param {() => any} reload @returns {Promise<boolean>} bound */
async function bindLocal(kind, reload) {
  const health = await bindAgent.agentHealth(800);
  if (!health || health.ok !== true) {
    notifyError('E-ADM-013', TEXTS[kind].absent);
    return false;
  }
  const access = getAccessToken();
  if (access) {
    const refresh = getRefreshToken();
    await bindAgent.sendSessionToAgent(refresh ? { access_token: access, refresh_token: refresh } : { access_token: access });
  }
  /** @type {{ok: boolean, error?: string}} */
  const picked = kind === 'folder' ? await bindAgent.pickLocalFolder() : await bindAgent.pickLocalFiles();
  if (!picked.ok) {
    const error = String(picked.error ?? '');
    // A cancelled dialog ("dibatalkan") is the user's own choice: nothing to say.
    if (error.trim() !== '' && !error.toLowerCase().includes('batal')) notifyError('E-ADM-013', error);
    return false;
  }
  notifyOk(TEXTS[kind].done);
  await reload();
  return true;
}

export const bindLocalFolder = (reload) => bindLocal('folder', reload);
export const bindLocalFiles = (reload) => bindLocal('file', reload);
