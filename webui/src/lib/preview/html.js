// Escaping and the cleaning of HTML files shown in the preview frame.

export function escapeHtml(text) {
  return String(text ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

/**
 * Removes what would act on its own in a shown page: scripts, refresh redirects, event handler
 * attributes and javascript: addresses. The frame that shows the result runs no script either.
 */
export function sanitizePreviewHtml(html) {
  return String(html ?? '')
    .replace(/<script\b[\s\S]*?<\/script\s*>/gi, '')
    .replace(/<meta\b[^>]*?http-equiv\s*=\s*(["']?)refresh\1[^>]*>/gi, '')
    .replace(/\s+on[\w-]*\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi, '')
    .replace(/javascript\s*:/gi, 'void:');
}
