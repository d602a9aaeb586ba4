// What a previewer or converter made from a file runs in the app's own origin, where the tokens
// live: it is cleaned with DOMPurify, and only web and mail links survive.

// Previewers show embedded pictures through blob: and data: addresses; links are checked apart.
const URI_PATTERN = /^(?:(?:https?|mailto|blob):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

/** @type {Promise<any> | null} */
let purifier = null;
export function loadPurifier() {
  purifier ??= import('dompurify').then((mod) => mod.default(window));
  return purifier;
}

// Relative and fragment links go too: inside the app they would steer its own router.
function linkAllowed(href) {
  return /^\s*(?:https?|mailto):/i.test(href);
}

/** Keeps only http, https and mailto links, each opening apart from the app. @param {ParentNode} root */
export function restrictLinks(root) {
  for (const link of root.querySelectorAll('a, area')) {
    for (const name of ['href', 'xlink:href']) {
      const value = link.getAttribute(name);
      if (value === null) continue;
      if (linkAllowed(value)) {
        link.setAttribute('target', '_blank');
        link.setAttribute('rel', 'noopener noreferrer');
      } else {
        link.removeAttribute(name);
      }
    }
  }
}

const PURIFY_OPTIONS = { ALLOWED_URI_REGEXP: URI_PATTERN, ADD_ATTR: ['target'], FORBID_TAGS: ['form', 'base'] };

/** @param {string} html @returns {Promise<string>} */
export async function cleanHtml(html) {
  const purify = await loadPurifier();
  const fragment = purify.sanitize(String(html ?? ''), { ...PURIFY_OPTIONS, RETURN_DOM_FRAGMENT: true });
  restrictLinks(fragment);
  const box = document.createElement('div');
  box.append(fragment);
  return box.innerHTML;
}

/** Cleans what a previewer rendered into element, in place, so its own listeners stay. @param {Element} element */
export async function cleanTree(element) {
  const purify = await loadPurifier();
  for (const child of [...element.children]) purify.sanitize(child, { ...PURIFY_OPTIONS, IN_PLACE: true });
  restrictLinks(element);
}
