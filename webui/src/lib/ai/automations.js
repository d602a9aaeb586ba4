// The AI service's automations: labels and the calls of the list dialog.
import { apiRequest } from '../api/client.js';

const TRIGGERS = { file_change: 'Perubahan file', file_created_in_folder: 'File baru di folder' };
const PROCESSES = { copy_content: 'Salin isi', move_file: 'Pindah file', append_note: 'Tambah catatan' };

export function triggerLabel(kind) {
  return TRIGGERS[kind] ?? (kind || 'Trigger');
}

export function processLabel(kind) {
  return PROCESSES[kind] ?? (kind || 'Proses');
}

export function automationLine(item) {
  return `${triggerLabel(item.trigger_kind)} → ${processLabel(item.process_kind)} · ${item.last_status || 'idle'}`;
}

const path = (id) => `/api/v1/ai/automations/${encodeURIComponent(id)}`;

export async function loadAutomations() {
  const answer = await apiRequest('/api/v1/ai/automations');
  return Array.isArray(answer?.items) ? answer.items : [];
}

export function toggleAutomation(item) {
  return apiRequest(path(item.id), { method: 'PATCH', body: JSON.stringify({ enabled: !item.enabled }) });
}

export function runAutomation(item) {
  return apiRequest(`${path(item.id)}/run`, { method: 'POST', body: '{}' });
}

export function deleteAutomation(item) {
  return apiRequest(path(item.id), { method: 'DELETE' });
}
