// The fake portal's areas, one module each. An area is made from the shared context:
//   make(context) → { name, handle(req, res, path, { body, raw, user, query }), reset?() }
// handle answers the request and returns anything but false, or returns false to pass it on.
// context: { send, parseJson, accounts, account, settings, files, demo, areas }.
// An area may also have open(req, res, path, { query, tokenValid }) for routes reached without a token
// (frames cannot send one); it is asked first.
// Optional: ready (a promise the portal waits for before it listens), readPace(method, path) (ms
// of pause after each chunk of a request body), both read by the core.
// Add an area by importing its maker here and adding it to the list. Areas answer in list order:
// uploads watches and bends drive requests, so it stays ahead of the drive; users keeps its OPDs in
// the mail area's list, so it comes after mail.

import { makeAi } from './ai.mjs';
import { makeAppsArea } from './apps.mjs';
import { makeDriveArea } from './drive.mjs';
import { makeKeys } from './keys.mjs';
import { makeMailArea } from './mail.mjs';
import { makeUploadsArea } from './uploads.mjs';
import { makeUsers } from './users.mjs';
import { makeWa } from './wa.mjs';

export const AREAS = [makeUploadsArea, makeMailArea, makeAppsArea, makeDriveArea, makeUsers, makeKeys, makeAi, makeWa];
