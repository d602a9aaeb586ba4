/*
 * Sends one blocking HTTP request through libcurl and turns the outcome into either a response or
 * a classified failure. A client owns a share object for connections, DNS entries and TLS
 * sessions, while each thread keeps its own easy handle per client, joined to that share. During a
 * send, libcurl calls the static callbacks below, which meet in one Transfer on the sender's
 * stack: headers decide which answer is final, and only that answer's body is kept or passed to
 * the sink. Flags the callbacks leave there later explain why libcurl stopped. A transfer that
 * breaks after the final headers still yields a response, marked incomplete.
 */
#include "api/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "util/env.h"
#include "util/os_error.h"
#include "util/text.h"

namespace lantara {
namespace {

// Global libcurl set-up must happen once per process and before other libcurl use; every client
// passes through this flag while building its Shared.
std::once_flag g_curl_init;

}  // namespace

// Owned jointly by the client and by each thread handle made for it, so it is cleaned up only when
// the last of them lets go.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  // Cleared by the client's destructor, possibly on another thread than those that hold handles,
  // hence atomic. It only marks the handles as ready to be dropped.
  std::atomic<bool> alive{true};

  // The lock callbacks and their user pointer are set before any kind of data is shared. Since
  // libcurl keeps `this`, the object must not move; it is only ever held through a shared_ptr.
  Shared() {
    std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share = curl_share_init();
    if (!share) throw std::runtime_error("http client");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() { curl_share_cleanup(share); }

  // libcurl names the kind of data it is about to touch, and each kind has its own mutex, so work
  // on DNS entries does not wait for TLS sessions. The lock outlives this call and is released by
  // the matching unlock callback, which is why no scoped guard is used.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[data].unlock();
  }
};

namespace {

// One easy handle per thread and client. The handle keeps its Shared alive, because an easy
// handle must be cleaned up before the share it uses.
struct ThreadHandle {
  CURL* easy = nullptr;
  std::shared_ptr<HttpClient::Shared> shared;
  // True while a send runs on this handle. Only the owning thread reads or writes it, so it needs
  // no atomic.
  bool busy = false;
  ThreadHandle() = default;
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  // The destructor body runs before the members are destroyed, so the easy handle is gone before
  // `shared` can release the share.
  ~ThreadHandle() {
    if (easy) curl_easy_cleanup(easy);
  }
};

struct ThreadHandles {
  std::unordered_map<const void*, std::unique_ptr<ThreadHandle>> by_client;

  // Gives this thread's handle for the client, made on first use, or null when libcurl cannot
  // create one.
  ThreadHandle* get(const std::shared_ptr<HttpClient::Shared>& shared) {
    // Drop handles of clients that are gone, so a thread that outlives many clients stays small.
    for (auto it = by_client.begin(); it != by_client.end();) {
      // A busy handle is kept even if its client is gone, because a send further up this thread's
      // stack is still using it.
      if (!it->second->shared->alive.load() && !it->second->busy)
        it = by_client.erase(it);
      else
        ++it;
    }
    // The address is a sound key: an entry holds its Shared alive, so a new client cannot get the
    // same address while the old entry exists.
    auto& slot = by_client[shared.get()];
    if (!slot) {
      slot = std::make_unique<ThreadHandle>();
      slot->easy = curl_easy_init();
      slot->shared = shared;
      if (!slot->easy) {
        by_client.erase(shared.get());
        return nullptr;
      }
    }
    return slot.get();
  }
};

thread_local ThreadHandles t_handles;

// State of a single send, reached by the callbacks through their user pointer. It lives on the
// stack of send, which blocks until libcurl is done with it.
struct Transfer {
  CURL* easy = nullptr;
  const SendOptions* opts = nullptr;
  HttpResponse resp;
  bool in_final = false;  // the final answer's headers are complete
  bool sink_stopped = false;
  // Stays 0 unless reading the upload file failed; send then reports this error instead of
  // libcurl's general "aborted" code.
  int read_errno = 0;
  FILE* body_file = nullptr;
  // Content-Length is fixed when the request begins: a file that shrinks would leave the server
  // waiting for bytes that never come (until the time-out), one that grows would be cut off.
  curl_off_t body_size = 0;
  // Bytes handed to libcurl since the last rewind. It must match the file position, as on_read
  // derives the bytes left from it.
  curl_off_t body_sent = 0;
  bool body_changed = false;
  // Headers of the answer now being read. They move to resp only once that answer proves final, so
  // headers of a redirect or a 1xx answer do not mix with it.
  HttpHeaders pending_headers;
};

// Tells whether an answer is a mere step to another one. A 304, or a 302 without a Location value,
// is not, so its headers and body are delivered to the caller.
bool is_followed_redirect(long code, const HttpHeaders& headers) {
  if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308) return false;
  for (const auto& [k, v] : headers)
    if (equals_ci(k, "location") && !v.empty()) return true;
  return false;
}

// libcurl calls this once per header line. A status line starts a new block, and the blank line
// ends it and decides whether the answer is final: a 100 is passed over, as is a 302 with a
// Location when redirects are followed, and the 200 after them is kept.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    t->pending_headers.clear();
    t->in_final = false;
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 &&
        (!t->opts->follow_redirects || !is_followed_redirect(code, t->pending_headers))) {
      t->in_final = true;
      t->resp.status = static_cast<int>(code);
      t->resp.headers = std::move(t->pending_headers);
      t->pending_headers.clear();
      // Runs before any of the final body arrives, so the caller can prepare its sink from the
      // status and headers.
      if (t->opts->on_headers) t->opts->on_headers(t->resp.status, t->resp.headers);
    }
    return line.size();
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    // The name keeps the case the server sent, so lookups must ignore case. "Content-Type:
    // text/html\r\n" gives "Content-Type" and "text/html".
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    t->pending_headers.emplace_back(std::string(name), std::string(value));
  }
  return line.size();
}

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (!t->in_final) return len;  // body of an answer that is not the final one
  // With sink_only_success, the body of a 404 is collected in resp.body although a sink is set, so
  // an error text does not end up in the caller's download.
  bool to_sink = t->opts->sink && (!t->opts->sink_only_success ||
                                   (t->resp.status >= 200 && t->resp.status <= 299));
  if (to_sink) {
    if (!t->opts->sink(std::string_view(data, len))) {
      // Returning fewer bytes than offered makes libcurl fail with a plain write error; the flag
      // lets send report it as a cancellation.
      t->sink_stopped = true;
      return 0;
    }
  } else {
    t->resp.body.append(data, len);
  }
  return len;
}

// Feeds the upload and checks the file against the size announced. With a body_size of 10 and room
// for 4 it returns 4, 4 and 2 bytes; the last call also probes for an 11th byte and aborts if
// there is one. If the file ends after 7 bytes, the next read gets 0 with 3 left and aborts too.
size_t on_read(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t room = size * n;
  const auto left = static_cast<size_t>(std::max<curl_off_t>(0, t->body_size - t->body_sent));
  size_t got = std::fread(buf, 1, std::min(room, left), t->body_file);
  if (got == 0 && std::ferror(t->body_file)) {
    t->read_errno = errno ? errno : EIO;
    return CURL_READFUNC_ABORT;
  }
  t->body_sent += static_cast<curl_off_t>(got);
  const bool short_read = got == 0 && left > 0;
  bool grew = false;
  if (!short_read && t->body_sent == t->body_size) {
    // The last bytes: anything after them means the file grew on the way.
    char probe;
    grew = std::fread(&probe, 1, 1, t->body_file) == 1;
  }
  if (short_read || grew) {
    t->body_changed = true;
    return CURL_READFUNC_ABORT;
  }
  return got;
}

// libcurl rewinds the body to send it again: to where a 307 or 308 leads, or on a fresh
// connection when a reused one turned out dead. Without this such a send fails outright.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0 || offset > t->body_size) return CURL_SEEKFUNC_CANTSEEK;
  if (fseeko(t->body_file, static_cast<off_t>(offset), SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
  // Without this reset, a body sent again from the start would seem to have no bytes left.
  t->body_sent = offset;
  return CURL_SEEKFUNC_OK;
}

// libcurl calls this regularly, also while no data moves, so a raised flag ends a stalled transfer
// too. A non-zero result aborts with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->opts->cancel && t->opts->cancel->load()) ? 1 : 0;
}

// A first guess from libcurl's code alone. Failed TLS set-up and certificate checks count as
// Connect; send later overrides the kind when a callback recorded a more exact cause.
HttpFailure::Kind classify(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::Kind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM: return HttpFailure::Kind::Connect;
    default: return HttpFailure::Kind::Other;
  }
}

bool has_header(const HttpHeaders& h, std::string_view name) {
  for (const auto& [k, v] : h)
    if (equals_ci(k, name)) return true;
  return false;
}

// libcurl does not copy the header list, so it must outlive curl_easy_perform; the guard frees it
// when send returns, on each path.
struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equals_ci(k, name)) return v;
  return std::nullopt;
}

bool is_http_url(std::string_view url) {
  return starts_with_ci(url, "http://") || starts_with_ci(url, "https://");
}

// Escapes everything outside the unreserved set, so a "/" in the value becomes "%2F" and stays
// within one segment. "a b" gives "a%20b" and ".." gives "%2E%2E", while "a.b" and "..." stay as
// they are.
std::string encode_path_segment(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  // "." and ".." would be read as dot segments and move the request up the path.
  bool all_dots = !s.empty() && s.find_first_not_of('.') == std::string_view::npos && s.size() <= 2;
  std::string out;
  // Unsigned, so that bytes of 0x80 and above index the hex table correctly: 0xC3 gives "%C3".
  for (unsigned char c : s) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '~' || (c == '.' && !all_dots);
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

HttpClient::HttpClient(HttpTimeouts timeouts)
    : timeouts_(timeouts), shared_(std::make_shared<Shared>()) {}

// Does not touch the handles, which belong to other threads. Each thread drops its own on its next
// send through any client, or when it ends.
HttpClient::~HttpClient() { shared_->alive.store(false); }

Expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& req, BodySink sink,
                                                     const std::atomic<bool>* cancel) {
  SendOptions o;
  o.sink = std::move(sink);
  o.cancel = cancel;
  return send(req, o);
}

Expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& req,
                                                     const SendOptions& opts) {
  // Checked before libcurl sees the URL: a file:// or other base must never be read.
  if (!is_http_url(req.url))
    return unexpected(HttpFailure{HttpFailure::Kind::Other,
                                  curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)});

  ThreadHandle* th = t_handles.get(shared_);
  // A nested send on the same thread (from a callback) gets a handle of its own.
  std::unique_ptr<ThreadHandle> temp;
  if (!th || th->busy) {
    temp = std::make_unique<ThreadHandle>();
    temp->easy = curl_easy_init();
    temp->shared = shared_;
    if (!temp->easy) return unexpected(HttpFailure{HttpFailure::Kind::Other, "http client"});
    th = temp.get();
  }
  // Set before any callback can run; the guard clears it on every return, and being declared after
  // `temp` it does so before a temporary handle is destroyed.
  th->busy = true;
  struct BusyReset {
    ThreadHandle* h;
    ~BusyReset() { h->busy = false; }
  } busy_reset{th};

  CURL* h = th->easy;
  // Clears the options of the previous send, whose pointers led to stack objects that no longer
  // exist. Open connections survive the reset.
  curl_easy_reset(h);
  Transfer t;
  t.easy = h;
  t.opts = &opts;

  FILE* file = nullptr;
  // Holds a reference to the pointer, so it closes the file opened further down, whichever return
  // is taken.
  struct FileGuard {
    FILE*& f;
    ~FileGuard() {
      if (f) std::fclose(f);
    }
  } file_guard{file};
  curl_off_t file_size = -1;
  if (req.body_file) {
    file = std::fopen(req.body_file->c_str(), "rbe");
    if (!file) return unexpected(HttpFailure{HttpFailure::Kind::BodySource, os_error_text(errno)});
    std::error_code ec;
    auto sz = std::filesystem::file_size(*req.body_file, ec);
    if (ec) return unexpected(HttpFailure{HttpFailure::Kind::BodySource, os_error_text(ec)});
    file_size = static_cast<curl_off_t>(sz);
    t.body_file = file;
    t.body_size = file_size;
  }

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for time-outs, which would not work in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, opts.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.total.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 90L);
  // Behind a proxy tunnel, the proxy's own "200" to CONNECT would otherwise reach on_header and be
  // taken for the final answer.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default; without this line on_progress would not run and the cancel
  // flag would go unseen.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  // libcurl reads only the lower-case http_proxy (a CGI precaution that does not apply to a
  // desktop program); the upper-case one is honoured here, NO_PROXY still applying.
  if (starts_with_ci(req.url, "http://") && !env_var("http_proxy")) {
    if (auto p = env_var("HTTP_PROXY"); p && !p->empty()) {
      curl_easy_setopt(h, CURLOPT_PROXY, p->c_str());
      auto np = env_var("no_proxy");
      if (!np) np = env_var("NO_PROXY");
      if (np) curl_easy_setopt(h, CURLOPT_NOPROXY, np->c_str());
    }
  }

  const std::string& m = req.method;
  // A POST, PUT or PATCH counts as having a body even when it is empty, so it is sent with a
  // length of 0 rather than as a GET with another name.
  bool has_body = req.body_file || !req.body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
  if (req.body_file) {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, file_size);
    // An upload is a PUT by default. CUSTOMREQUEST replaces only the method word, here and in the
    // branches below, and leaves the handling of the body as set.
    if (m != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (has_body) {
    // libcurl keeps this pointer without copying, so req.body must stay unchanged until the send
    // returns. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    if (m != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "HEAD") {
    // Tells libcurl that no body follows; merely renaming a GET to HEAD would leave it waiting for
    // the bytes Content-Length announces.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (m != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  SlistGuard headers;
  if (!has_header(req.headers, "accept")) headers.add("accept: */*");
  // Removes the "Expect: 100-continue" libcurl may add to larger bodies, which would delay the
  // body while it waits for the server's go-ahead.
  headers.add("Expect:");
  // Without this libcurl would label every body as a form.
  if (has_body && !has_header(req.headers, "content-type")) headers.add("Content-Type:");
  for (const auto& [k, v] : req.headers) {
    // CR or LF would split the line into a second header.
    if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
      continue;
    // An empty value removes the header, including one libcurl would add itself.
    headers.add(v.empty() ? k + ":" : k + ": " + v);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

  CURLcode rc = curl_easy_perform(h);

  if (rc == CURLE_OK) {
    // No header block passed as final, so the last status and headers seen are returned. The body
    // is empty, since on_write discards what comes before a final answer.
    if (!t.in_final) {
      long code = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
      t.resp.status = static_cast<int>(code);
      t.resp.headers = std::move(t.pending_headers);
    }
    return std::move(t.resp);
  }

  HttpFailure f;
  std::string desc = curl_easy_strerror(rc);
  if (errbuf[0]) desc += std::string(": ") + errbuf;
  f.description = desc;
  f.kind = classify(rc);
  // The recorded causes come before the cancel flag, because an abort from on_read ends with the
  // same libcurl code as one from on_progress. The flag counts only with that code, so a time-out
  // stays a time-out even if the user cancels just afterwards.
  if (t.read_errno) {
    f.kind = HttpFailure::Kind::BodySource;
    f.description = os_error_text(t.read_errno);
  } else if (t.body_changed) {
    f.kind = HttpFailure::Kind::BodyChanged;
  } else if (t.sink_stopped || (opts.cancel && opts.cancel->load() &&
                                rc == CURLE_ABORTED_BY_CALLBACK)) {
    f.kind = HttpFailure::Kind::Cancelled;
  }
  // The server has already answered, so its status and headers are kept and the failure travels
  // inside the response. Callers must therefore check body_complete even on a 200. A sink that
  // stops ends up here too, as it is only called after the final headers, with Cancelled in
  // body_failure.
  if (t.in_final) {
    t.resp.body_complete = false;
    t.resp.body_error = f.description;
    t.resp.body_failure = f;
    return std::move(t.resp);
  }
  return unexpected(std::move(f));
}

}  // namespace lantara
