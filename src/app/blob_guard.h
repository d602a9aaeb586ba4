#pragma once
// Script run in every frame at document start. WebKitGTK crashes the whole program inside
// webkit_uri_scheme_request_get_http_body when a fetch body on a custom scheme is a Blob, File or
// FormData holding a file (and XHR sends a Blob as an empty body). The script turns such bodies
// into bytes before they leave the page, so no page can crash the program that way.

namespace lantara {

extern const char* const kBlobGuardScript;

}  // namespace lantara
