// The WhatsApp desk's records (the portal mixes key styles) and its calls.
import { apiRequest } from '../api/client.js';

export const WHATSAPP_POLL_MS = 5000;

export const waChatId = (chat) => String(chat?.id || chat?.chatId || '');
export const waChatName = (chat) => String(chat?.name || chat?.pushName || waChatId(chat) || 'Chat');
export const waMessageText = (message) => String(message?.body || message?.text || '').trim();

/** A list answer: the list itself, or under `items`, or under the given key. */
export function listOf(answer, key) {
  if (Array.isArray(answer)) return answer;
  if (Array.isArray(answer?.items)) return answer.items;
  if (Array.isArray(answer?.[key])) return answer[key];
  return [];
}

export function contactLine(contact) {
  const parts = [contact.jabatan || '-', contact.bidang || '-', contact.phone ?? ''];
  if (contact.gmail) parts.push(contact.gmail);
  return parts.join(' · ');
}

/** The contact body as typed, fields in their fixed order. */
export function contactBody(form) {
  const f = (k) => (typeof form[k] === 'string' ? form[k] : '');
  return JSON.stringify({ nama: f('nama'), jabatan: f('jabatan'), bidang: f('bidang'), phone: f('phone'), gmail: f('gmail'), notes: f('notes') });
}

export const wa = {
  status: () => apiRequest('/api/v1/wa/status'),
  qr: () => apiRequest('/api/v1/wa/qr'),
  start: () => apiRequest('/api/v1/wa/start', { method: 'POST', body: '{}' }),
  chats: async () => listOf(await apiRequest('/api/v1/wa/chats'), 'chats'),
  messages: async (chatId) => listOf(await apiRequest(`/api/v1/wa/messages?chatId=${encodeURIComponent(chatId)}`), 'messages'),
  send: (chatId, text) => apiRequest('/api/v1/wa/send', { method: 'POST', body: JSON.stringify({ chatId, text }) }),
  contacts: async (search) => {
    const q = String(search ?? '').trim();
    const answer = await apiRequest(`/api/v1/wa/contacts${q ? `?q=${encodeURIComponent(q)}` : ''}`);
    return Array.isArray(answer?.items) ? answer.items : [];
  },
  createContact: (form) => apiRequest('/api/v1/wa/contacts', { method: 'POST', body: contactBody(form) }),
  updateContact: (id, form) => apiRequest(`/api/v1/wa/contacts/${encodeURIComponent(id)}`, { method: 'PUT', body: contactBody(form) }),
  deleteContact: (id) => apiRequest(`/api/v1/wa/contacts/${encodeURIComponent(id)}`, { method: 'DELETE' })
};
