// The fake portal's areas, one module each. An area is made from the shared context:
//   make(context) → { name, handle(req, res, path, { body, raw, user, query }), reset?() }
// handle answers the request and returns anything but false, or returns false to pass it on.
// context: { send, parseJson, accounts, account, settings, files, demo, areas }.
// Add an area by importing its maker here and adding it to the list.

export const AREAS = [];
