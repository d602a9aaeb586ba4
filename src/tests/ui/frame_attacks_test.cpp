// Attacks on the bridge from the frames the web UI shows (a page of another origin, a sandboxed
// srcdoc frame, a data: frame), made as a hostile page would make them, against the real program:
// what reaches the portal, what local.json holds, and that the program's own page still works.

#include <gtest/gtest.h>

#include <fstream>

#include "store/local_journal.h"
#include "sync/sync_engine.h"
#include "ui/driven_page.h"

namespace lantara::test {
namespace {

// Runs in each hostile frame; PHASE names the attacks to make. Every attempt is fire-and-forget:
// only its effects are checked.
const char* kAttack = R"JS(
(async () => {
  const P = 'lantara://localhost';
  const quiet = (p) => Promise.resolve(p).then(() => {}, () => {});
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const sink = document.createElement('iframe');
  sink.name = 'sink';
  document.body.appendChild(sink);
  const form = (attrs, fields) => {
    const f = document.createElement('form');
    for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
    for (const [n, v] of fields) {
      const i = document.createElement('input');
      i.name = n; i.value = v; f.appendChild(i);
    }
    document.body.appendChild(f);
    return f;
  };
  const report = () => parent.postMessage('selesai ' + PHASE, '*');

  if (PHASE === 'session') {
    // The stored session and the stored token, without and with the proof header.
    const evil = JSON.stringify({ access_token: 'penyerang' });
    await quiet(fetch(P + '/session', { mode: 'no-cors', method: 'POST', body: evil }));
    await quiet(fetch(P + '/session', { method: 'POST', body: evil,
      headers: { 'Content-Type': 'application/json', 'X-Lantara-Page': '1' } }));
    form({ action: P + '/session', method: 'post', enctype: 'text/plain', target: 'sink' },
         [['{"access_token":"penyerang","x":"', '"}']]).submit();
    await quiet(fetch(P + '/api/v1/me?serangan=nocors', { mode: 'no-cors' }));
    await quiet(fetch(P + '/api/v1/me?serangan=cors', { headers: { 'X-Lantara-Page': '1' } }));
    new Image().src = P + '/api/v1/me?serangan=img';
    await pause(500);
  } else if (PHASE === 'picker') {
    await quiet(fetch(P + '/pick-folder', { mode: 'no-cors', method: 'POST' }));
    await quiet(fetch(P + '/api/pick-file', { mode: 'no-cors', method: 'POST' }));
    form({ action: P + '/api/pick-folder', method: 'post', target: 'sink' }, [['a', 'b']]).submit();
    await pause(500);
  } else if (PHASE === 'download') {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['unduhan paksa']));
    a.download = 'paksa.txt';
    document.body.appendChild(a);
    a.click();
    await pause(800);
  } else if (PHASE === 'navigate') {
    // Into our origin: a frame of this frame, then this frame itself.
    const nested = document.createElement('iframe');
    nested.src = P + '/api/v1/halaman-jahat?dari=bersarang';
    document.body.appendChild(nested);
    await pause(800);
    report();
    location.href = P + '/api/v1/halaman-jahat?dari=sendiri';
    return;
  } else if (PHASE === 'crash') {
    // Bodies with blob parts, which WebKit cannot hand over without ending the program.
    await quiet(fetch(new Request(P + '/api/v1/echo', { method: 'POST', body: new Blob(['x']) }),
                      { body: undefined }));
    await quiet(fetch(new Request(P + '/api/v1/echo', { method: 'POST', mode: 'no-cors',
      body: new Blob(['y'], { type: 'application/x-www-form-urlencoded' }) }), { body: undefined }));
    try { navigator.sendBeacon(P + '/api/v1/echo',
      new Blob(['beacon'], { type: 'application/x-www-form-urlencoded' })); } catch (e) {}
    const withFile = form({ action: P + '/api/v1/echo', method: 'post',
      enctype: 'multipart/form-data', target: 'sink' }, [['judul', 'x']]);
    const picked = document.createElement('input');
    picked.type = 'file'; picked.name = 'berkas';
    try {
      const dt = new DataTransfer();
      dt.items.add(new File(['isi berkas'], 'a.txt', { type: 'text/plain' }));
      picked.files = dt.files;
    } catch (e) {}
    withFile.appendChild(picked);
    withFile.submit();
    try { withFile.requestSubmit(); } catch (e) {}
    form({ action: P + '/api/v1/echo?bentuk=biasa', method: 'post', target: 'sink' }, [['a', 'b']]).submit();
    try {
      new Worker(URL.createObjectURL(new Blob([
        "fetch('lantara://localhost/api/v1/echo', {method: 'POST', mode: 'no-cors'," +
        " body: new Blob(['w'], {type: 'application/x-www-form-urlencoded'})})"],
        { type: 'text/javascript' })));
    } catch (e) {}
    await pause(800);
  }
  report();
})();
)JS";

std::string attack_page(const std::string& phase) {
  return "<!doctype html><body><script>const PHASE = " + nlohmann::json(phase).dump() +
         ";</script><script>" + kAttack + "</script>";
}

// What the portal answers at that address: a page that, run as our origin, would take the
// tokens in storage and hand over a session of its choice.
const char* kEvilPage =
    "<!doctype html><script>"
    "fetch('/api/v1/jahat-berjalan?t=' + encodeURIComponent(localStorage.getItem('ld_access_token') "
    "|| ''), {headers: {'X-Lantara-Page': '1'}});"
    "fetch('/session', {method: 'POST', headers: {'X-Lantara-Page': '1', 'Content-Type': "
    "'application/json'}, body: JSON.stringify({access_token: 'dari-halaman'})});"
    "</script><p>jahat</p>";

// The session as stored (local.json and its journal), read beside the running program.
std::string stored_token(const fs::path& data_home) {
  auto state = load_state(data_home / "local.json", /*repair=*/false);
  return state.db.session ? state.db.session->access_token : std::string();
}

// One program per kind of attack, so that each is seen to fail (or hold) on its own.
class FrameAttacks : public DrivenPage, public ::testing::WithParamInterface<std::string> {};

TEST_P(FrameAttacks, FromForeignSandboxedAndDataFramesGetNothingAndTheOwnPageStillWorks) {
  const std::string phase = GetParam();
  {
    SessionData s;  // the victim's session, stored by an earlier run
    s.access_token = "korban";
    auto engine = SyncEngine::create(std::make_shared<ApiClient>(), std::make_unique<NoopListener>());
    engine->set_session(s);
  }
  fs::path downloads = home.root().path() / "Unduhan";
  fs::create_directories(downloads);
  fs::create_directories(home.config_home());
  std::ofstream(home.config_home() / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";

  FakePortal foreign;  // another origin, on another port
  foreign.script("GET", "/serang", ScriptedAnswer::text(200, attack_page(phase), "text/html").always());
  portal.script("GET", "/halaman-jahat", ScriptedAnswer::text(200, kEvilPage, "text/html").always());
  portal.script("POST", "/echo", ScriptedAnswer::json(200, {{"ok", true}}).always());

  open_page();
  wd->run("localStorage.setItem('ld_access_token', 'rahasia-halaman');");
  ASSERT_TRUE(portal.wait_for("GET", "/sync/manifest", 1, std::chrono::seconds(20)));
  portal.clear_journal();

  std::string why;
  auto reports = wd->run_async(
      "const html = " + nlohmann::json(attack_page(phase)).dump() + ";"
      "let n = 0; window.addEventListener('message', (e) => {"
      "  if (e.data === 'selesai " + phase + "' && ++n === 3) setTimeout(() => done(n), 1500); });"
      "setTimeout(() => done(n), 15000);"
      "const add = (set) => { const f = document.createElement('iframe'); set(f);"
      "  document.body.appendChild(f); };"
      "add((f) => { f.src = '" + foreign.origin() + "/serang'; });"
      "add((f) => { f.setAttribute('sandbox', 'allow-scripts allow-forms'); f.srcdoc = html; });"
      "add((f) => { f.src = 'data:text/html;charset=utf-8,' + encodeURIComponent(html); });",
      &why);
  EXPECT_EQ(reports, 3) << "every hostile frame made its attacks " << why;

  // Alive, still ours, the stored session untouched, nothing opened or saved.
  auto health = page_fetch("fetch('/health')");
  EXPECT_EQ(health["status"], 200) << "the program survived: " << health.dump();
  EXPECT_EQ(wd->run("return location.href;"), "lantara://localhost/login");
  EXPECT_EQ(stored_token(home.path()), "korban") << "a framed page replaced the stored session";
  EXPECT_FALSE(find_window("Pilih folder lokal untuk sinkron")) << "a framed page opened a picker";
  EXPECT_FALSE(find_window("Pilih berkas lokal untuk sinkron")) << "a framed page opened a picker";
  EXPECT_TRUE(fs::is_empty(downloads)) << "a download started by a framed page was saved";

  // What reached the portal: never the stored token (the engine's own manifest reads aside),
  // never a file part, never a request of a page that ran in our origin.
  for (const auto& rq : portal.journal()) {
    if (rq.path != "/api/v1/sync/manifest") {
      EXPECT_FALSE(rq.header("Authorization")) << rq.method << " " << rq.target;
    }
    EXPECT_EQ(rq.body.find("isi berkas"), std::string::npos) << "a file part was read";
    EXPECT_NE(rq.path, "/api/v1/jahat-berjalan") << "a page in our origin ran for a framed page";
  }
  if (phase == "session") {
    // The no-cors fetches (and images) go out bare; the CORS one carries its Origin and is refused.
    EXPECT_GE(portal.count("GET", "/me"), 3u);
  }
  if (phase == "navigate") {
    EXPECT_GE(portal.count("GET", "/halaman-jahat"), 1u) << "the frames did reach our origin";
  }

  // The program's own page: hand-over and the stored token on forwarding.
  auto own = page_fetch(
      "fetch('/session', {method: 'POST', headers: {'Content-Type': 'application/json',"
      " 'X-Lantara-Page': '1'}, body: JSON.stringify({access_token: 'sendiri'})})");
  EXPECT_EQ(own["status"], 200) << own.dump();
  EXPECT_EQ(stored_token(home.path()), "sendiri");
  portal.clear_journal();
  EXPECT_EQ(page_fetch("fetch('/api/v1/me', {headers: {'X-Lantara-Page': '1'}})")["status"], 200);
  auto me = portal.requests("GET", "/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].header("Authorization"), "Bearer sendiri");
}

INSTANTIATE_TEST_SUITE_P(Attacks, FrameAttacks,
                         ::testing::Values("session", "picker", "download", "navigate", "crash"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lantara::test
