// The view toolbar: one button per view, in this order; the administrator's views are hidden from OPD users.
export const TOOLBAR = Object.freeze([
  { label: 'Dashboard', view: 'dashboard', adminOnly: true },
  { label: 'Kotak Surat', view: 'mail', adminOnly: false },
  { label: 'Daftar', view: 'list', adminOnly: false },
  { label: 'Kotak', view: 'grid', adminOnly: false },
  { label: 'Aplikasi', view: 'apps', adminOnly: false },
  { label: 'AI Agent', view: 'ai', adminOnly: false },
  { label: 'API key', view: 'keys', adminOnly: true },
  { label: 'Profil', view: 'profile', adminOnly: false }
]);

export function toolbarFor(role) {
  return TOOLBAR.filter((entry) => role === 'admin' || !entry.adminOnly);
}
