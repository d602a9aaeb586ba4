/** @type {import('@sveltejs/kit').HandleClientError} */
export function handleError({ error, status }) {
  if (status !== 404) console.error(error);
}
