// The real program under Xvfb: its start-up files and window, and the page in the real web view
// driven through WebKitWebDriver, talking through the bridge to an in-process fake portal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "sync/sync_engine.h"
#include "ui/driven_page.h"

namespace lantara::test {
namespace {

TEST_F(DesktopUi, StartsWithMarkersWindowAndStartPage) {
  Child program({program_path()}, state.path() / "program.log");
  EXPECT_TRUE(
      eventually([&] { return read_text(diag("lantara-native-boot.txt")) == "boot 0.7.0\n"; }));
  EXPECT_TRUE(eventually([&] {
    return read_text(diag("lantara-native-ui-mode.txt")) ==
           "webview2-inprocess\ncustom-protocol:lantara\nui:admin-opd-spa\nno-edge\nno-localhost-"
           "http\n";
  }));
  std::optional<WindowFacts> win;
  // The title can show up a moment before the size hints and the icon.
  EXPECT_TRUE(eventually([&] {
    win = find_window(kTitle);
    return win && win->min_width > 0 && win->has_icon;
  })) << "no complete window titled "
      << kTitle;
  if (win) {
    EXPECT_EQ(win->min_width, 960);
    EXPECT_EQ(win->min_height, 640);
    EXPECT_GE(win->width, 960);
    EXPECT_GE(win->height, 640);
    EXPECT_TRUE(win->has_icon) << "window icon from the embedded logo";
  }
  EXPECT_TRUE(eventually([&] {
    return read_text(diag("lantara-native-protocol.log"))
               .find("GET lantara://localhost/login path=/login body_len=0\n") != std::string::npos;
  })) << read_text(state.path() / "program.log");
  struct stat st {};
  ASSERT_EQ(::stat(diag("").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "diagnostics folder is private";
  EXPECT_TRUE(program.running()) << read_text(state.path() / "program.log");
  EXPECT_FALSE(fs::exists(diag("lantara-native-panic.txt")))
      << read_text(diag("lantara-native-panic.txt"));
  EXPECT_EQ(portal.count("GET", "/sync/manifest"), 0u)
      << "no start-up linking without a stored session";

  // Closing the window ends the program with exit code 0.
  ASSERT_TRUE(close_window(kTitle));
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(10)), 0);
}

TEST_F(DesktopUi, StoredSessionLinksInTheBackgroundAtStart) {
  {
    // A session stored by an earlier run.
    auto api = std::make_shared<ApiClient>();
    auto engine = SyncEngine::create(api, std::make_unique<NoopListener>());
    SessionData s;
    s.access_token = "tersimpan";
    engine->set_session(s);
  }
  Child program({program_path()}, state.path() / "program.log");
  ASSERT_TRUE(portal.wait_for("GET", "/sync/manifest", 1, std::chrono::seconds(20)))
      << read_text(state.path() / "program.log");
  EXPECT_EQ(portal.requests("GET", "/sync/manifest")[0].header("Authorization"),
            "Bearer tersimpan");
}

TEST_F(DesktopUi, ClosingTheWindowDuringAFirstSyncKeepsEveryServerIdItReceived) {
  TempDir folder;
  for (int i = 0; i < 12; ++i) folder.write("berkas-" + std::to_string(i) + ".txt", "isi " + std::to_string(i));
  {
    // A session and a bound folder from an earlier run; nothing uploaded yet.
    auto engine = SyncEngine::create(std::make_shared<ApiClient>(), std::make_unique<NoopListener>());
    SessionData s;
    s.access_token = "tersimpan";
    engine->set_session(s);
    engine->bind_folder(folder.path().string());
  }
  // Both uploads stop at their content, after their creates were answered.
  auto content = portal.gate("PUT", "/sync/files/*/content");
  Child program({LANTARA_PROGRAM}, state.path() / "program.log");
  ASSERT_TRUE(content->wait_arrived(2, std::chrono::seconds(30))) << read_text(state.path() / "program.log");
  ASSERT_TRUE(eventually([&] { return find_window(kTitle).has_value(); }));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(close_window(kTitle));
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(10)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  content->open();
  // local.json alone (the stop folded the journal into it) holds both server ids, and the cut-off
  // uploads wait again.
  const LocalDb stored = load_local_from(home.file("local.json"));
  EXPECT_EQ(journal_record_bytes(home.file("local.journal")), 0u);
  size_t with_id = 0;
  for (const TrackedFile& t : stored.tracked) {
    EXPECT_NE(t.state, "mengunggah") << t.path;
    if (!t.server_file_id) continue;
    ++with_id;
    ASSERT_TRUE(portal.file(*t.server_file_id)) << t.path;
    EXPECT_EQ(portal.file(*t.server_file_id)->client_path, t.path);
  }
  EXPECT_EQ(with_id, portal.files().size());
  EXPECT_EQ(portal.files().size(), 2u);
}

TEST_F(DesktopUi, AppDataNamesTheDataHomeWhenUnset) {
  TempDir appdata;
  ScopedEnv unset{"LANTARA_DATA_HOME", std::nullopt};
  ScopedEnv set{"APPDATA", appdata.path().string()};
  Child program({program_path()}, state.path() / "program.log");
  EXPECT_TRUE(
      eventually([&] { return fs::exists(appdata.path() / "LantaraData" / "config.json"); }));
  EXPECT_TRUE(eventually([&] { return fs::exists(appdata.path() / "LantaraData" / "webkit"); }));
}

TEST_F(DesktopUi, NoDisplayEndsWithUiFailure) {
  ScopedEnv no_display{"DISPLAY", std::nullopt};
  ScopedEnv no_wayland{"WAYLAND_DISPLAY", std::nullopt};
  Child program({program_path()}, state.path() / "program.log");
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(20)), 1);
  EXPECT_EQ(read_text(diag("lantara-native-panic.txt")).rfind("ui: ", 0), 0u);
}

TEST_F(DrivenPage, SecureContextAndStoragePersistAcrossRestart) {
  open_page();
  auto facts = wd->run(
      "return {secure: window.isSecureContext, subtle: typeof crypto.subtle, uuid: typeof "
      "crypto.randomUUID,"
      " origin: location.origin, path: location.pathname};");
  EXPECT_EQ(facts["secure"], true) << facts.dump();
  EXPECT_EQ(facts["subtle"], "object");
  EXPECT_EQ(facts["uuid"], "function");
  EXPECT_EQ(facts["origin"], "lantara://localhost");
  EXPECT_EQ(facts["path"], "/login");

  wd->run("localStorage.setItem('ld_test_persist', 'tetap-ada');");
  // Storage reaches disk asynchronously; give it a moment through a round trip.
  wd->run_async("setTimeout(() => done(true), 300);");
  wd->end_session();
  ASSERT_TRUE(eventually([&] { return !find_window(kTitle); }, std::chrono::seconds(10)))
      << "closing the view ends the program";

  // Web-view storage holds remembered tokens: whatever the program and its web processes wrote
  // there is for this user alone, whatever umask the program was started with.
  size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(home.path() / "webkit")) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << e.path() << " has mode " << std::oct << (st.st_mode & 0777);
    ++entries;
  }
  EXPECT_GT(entries, 3u) << "the web view stored something";

  open_page();
  EXPECT_EQ(wd->run("return localStorage.getItem('ld_test_persist');"), "tetap-ada");
}

TEST_F(DrivenPage, BodiesArriveIntactThroughTheBridge) {
  open_page();
  // The window as the user first sees it, kept as a test artifact.
  wd->run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  const std::string png = wd->screenshot_png();
  EXPECT_EQ(png.substr(0, 4), "\x89PNG");
  save_artifact("desktop-window.png", png);

  portal.script("POST", "/echo", ScriptedAnswer::json(200, {{"ok", true}}).always());

  // fetch with a JSON text body
  auto r = page_fetch(
      "fetch('/api/v1/echo', {method: 'POST', headers: {'Content-Type': 'application/json', "
      "'X-Other': '1', 'X-Lantara-Page': '1'},"
      " body: JSON.stringify({nama: 'Laporan', angka: [1, 2, 3]})})");
  EXPECT_EQ(r["status"], 200) << r.dump();
  auto echo = portal.requests("POST", "/echo");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].body, R"({"nama":"Laporan","angka":[1,2,3]})");
  EXPECT_EQ(echo[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(echo[0].header("X-Other"));

  // XHR PUT of bytes with their SHA-256: the fake portal checks the hash itself.
  std::string id = portal.add_file("data.bin", std::string("data.bin"));
  std::string why;
  auto put = wd->run_async(
      "const bytes = new Uint8Array(300000); for (let i = 0; i < bytes.length; i++) bytes[i] = (i "
      "* 7) & 255;"
      "crypto.subtle.digest('SHA-256', bytes).then(d => {"
      "  const hex = Array.from(new Uint8Array(d), b => b.toString(16).padStart(2, '0')).join('');"
      "  const x = new XMLHttpRequest();"
      "  x.open('PUT', '/api/v1/sync/files/" +
          id +
          "/content');"
          "  x.setRequestHeader('Authorization', 'Bearer page-token');"
          "  x.setRequestHeader('Content-Type', 'application/octet-stream');"
          "  x.setRequestHeader('X-Content-SHA256', hex);"
          "  x.setRequestHeader('X-Lantara-Page', '1');"
          "  x.onload = () => done({status: x.status, hex}); x.onerror = () => done({error: "
          "'xhr'});"
          "  x.send(bytes);"
          "});",
      &why);
  EXPECT_EQ(put["status"], 200) << put.dump() << why;
  auto stored = portal.file(id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->content.size(), 300000u);
  bool same = true;
  for (size_t i = 0; i < stored->content.size() && same; ++i)
    same = static_cast<unsigned char>(stored->content[i]) == ((i * 7) & 255);
  EXPECT_TRUE(same);
  EXPECT_EQ(stored->content_sha256, put["hex"].get<std::string>());

  // A Blob body used to crash the program inside WebKit; it arrives whole instead.
  portal.clear_journal();
  auto blob = page_fetch(
      "fetch('/api/v1/echo', {method: 'POST', headers: {'X-Lantara-Page': '1'},"
      " body: new Blob([new Uint8Array([0, 1, 2, 250, 255]), 'teks'],"
      " {type: 'application/x-lantara-test'})})");
  EXPECT_EQ(blob["status"], 200) << blob.dump();
  echo = portal.requests("POST", "/echo");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].body, std::string("\x00\x01\x02\xfa\xff"
                                      "teks",
                                      9));
  EXPECT_EQ(echo[0].header("Content-Type"), "application/x-lantara-test");

  // XHR used to send a Blob as an empty body.
  portal.clear_journal();
  auto xb = wd->run_async(
      "const x = new XMLHttpRequest(); x.open('POST', '/api/v1/echo');"
      "x.setRequestHeader('X-Lantara-Page', '1');"
      "x.onload = () => done(x.status); x.onerror = () => done(-1);"
      "x.send(new Blob(['isi xhr'], {type: 'text/csv'}));");
  EXPECT_EQ(xb, 200);
  echo = portal.requests("POST", "/echo");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].body, "isi xhr");
  EXPECT_EQ(echo[0].header("Content-Type"), "text/csv");

  // A fresh frame's own fetch and XHR are guarded too.
  portal.clear_journal();
  auto framed = page_fetch(
      "(() => { const f = document.createElement('iframe'); document.body.appendChild(f);"
      " return f.contentWindow.fetch('/api/v1/echo', {method: 'POST', headers: {'X-Lantara-Page': "
      "'1'}, body: new f.contentWindow.Blob(['dari bingkai'])}); })()");
  EXPECT_EQ(framed["status"], 200) << framed.dump();
  echo = portal.requests("POST", "/echo");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].body, "dari bingkai");

  // Workers get no page script from WebKit: they are started guarded, classic and module ones.
  for (const char* type : {"classic", "module"}) {
    portal.clear_journal();
    std::string why;
    auto w = wd->run_async(
        std::string(
            "const src = \"fetch('lantara://localhost/api/v1/echo', {method: 'POST',"
            " headers: {'X-Lantara-Page': '1'}, body: new Blob(['dari worker'], {type: 'text/plain'})})"
            ".then(r => postMessage(r.status), e => postMessage(String(e)));\";"
            "const wk = new Worker(URL.createObjectURL(new Blob([src], {type: 'text/javascript'})),"
            " {type: '") +
            type +
            "'});"
            "wk.onmessage = e => done(e.data); wk.onerror = e => done('error ' + e.message);",
        &why);
    EXPECT_EQ(w, 200) << type << " " << w.dump() << why;
    echo = portal.requests("POST", "/echo");
    ASSERT_EQ(echo.size(), 1u) << type;
    EXPECT_EQ(echo[0].body, "dari worker");
    EXPECT_EQ(echo[0].header("Content-Type"), "text/plain");
  }

  // The same for a Request built around a Blob; a plain Request still works.
  portal.clear_journal();
  auto req = page_fetch(
      "fetch(new Request('/api/v1/echo', {method: 'POST', headers: {'Content-Type': 'text/plain',"
      " 'X-Lantara-Page': '1'}, body: new Blob(['dari request'])}))");
  EXPECT_EQ(req["status"], 200) << req.dump();
  echo = portal.requests("POST", "/echo");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].body, "dari request");
  EXPECT_EQ(page_fetch("fetch(new Request('/health'))")["status"], 200);

  // FormData with a file goes out as multipart bytes (captured raw: the fake portal's server
  // would parse the parts away). The configuration is read afresh for every forwarded request.
  {
    CaptureServer capture;
    AppConfig cfg = default_config();
    cfg.api_base_url = capture.base_url();
    ASSERT_FALSE(save_config(cfg).has_value());
    auto form = page_fetch(
        "(() => { const f = new FormData(); f.append('judul', 'Surat');"
        " f.append('berkas', new File(['isi berkas'], 'surat.txt', {type: 'text/plain'}));"
        " return fetch('/api/v1/echo', {method: 'POST', headers: {'X-Lantara-Page': '1'}, body: f});"
        " })()");
    EXPECT_EQ(form["status"], 200) << form.dump();
    auto got = capture.wait(std::chrono::seconds(10));
    ASSERT_TRUE(got);
    const std::string& body = got->second;
    EXPECT_NE(body.find("name=\"judul\"\r\n\r\nSurat\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("name=\"berkas\"; filename=\"surat.txt\"\r\nContent-Type: "
                        "text/plain\r\n\r\nisi berkas\r\n"),
              std::string::npos)
        << body;
    EXPECT_NE(got->first.find("Content-Type: multipart/form-data; boundary="), std::string::npos)
        << got->first;
    cfg.api_base_url = portal.base_url();
    ASSERT_FALSE(save_config(cfg).has_value());
  }

  auto alive = page_fetch("fetch('/health')");
  EXPECT_EQ(alive["status"], 200) << "the program survived";
}

TEST_F(DrivenPage, SandboxedFrameIsRefusedAndHealthAnswersWhileForwardingWaits) {
  open_page();
  std::string why;
  auto framed = wd->run_async(
      "window.addEventListener('message', e => done(e.data));"
      "const f = document.createElement('iframe');"
      "f.setAttribute('sandbox', 'allow-scripts');"
      "f.srcdoc = `<script>fetch('lantara://localhost/api/v1/me').then(async r => "
      "parent.postMessage("
      "{status: r.status, text: await r.text()}, '*')).catch(e => parent.postMessage({error: "
      "String(e)}, '*'));"
      "</` + `script>`;"
      "document.body.appendChild(f);",
      &why);
  EXPECT_EQ(framed["status"], 403) << framed.dump() << why;
  EXPECT_EQ(portal.count("GET", "/me"), 0u) << "nothing was forwarded for the frame";

  portal.script("GET", "/held", ScriptedAnswer::json(202, {{"held", true}}));
  auto gate = portal.gate("GET", "/held");
  wd->run("window.__held = fetch('/api/v1/held').then(r => r.status);");
  ASSERT_TRUE(gate->wait_arrived(1, std::chrono::seconds(10)));
  auto health = page_fetch("fetch('/health')");
  EXPECT_EQ(health["status"], 200) << health.dump();
  EXPECT_NE(health["text"].get<std::string>().find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(gate->held(), 1u) << "the forwarded request is still open";
  gate->open();
  auto held = wd->run_async("window.__held.then(s => done(s));");
  EXPECT_EQ(held, 202) << "the held request then finishes with the portal's answer";
}

}  // namespace
}  // namespace lantara::test

namespace lantara::test {
namespace {

// Keys typed through XTest go to whatever window has the focus on the display: this test types
// on a display of its own.
class DialogPage : public DrivenPage {
 protected:
  DialogPage() { own_display = true; }
};

TEST_F(DialogPage, NativeDialogsOwnedByTheWindowAndBindWhatWasPicked) {
  open_page();
  // A native dialog is transient for the window and leaves the page working; closing it is
  // the cancelled answer.
  wd->run(
      "window.__pick = fetch('/api/pick-folder', {method: 'POST', headers: {'X-Lantara-Page': "
      "'1'}}).then(async r => ({status: r.status, text: await r.text()}));");
  const std::string dialog_title = "Pilih folder lokal untuk sinkron";
  ASSERT_TRUE(eventually([&] { return find_window(dialog_title).has_value(); }))
      << "no folder dialog";
  auto main_window = find_window(kTitle);
  ASSERT_TRUE(main_window);
  EXPECT_TRUE(eventually([&] { return transient_for(dialog_title) == main_window->id; },
                         std::chrono::seconds(5)))
      << "the dialog belongs to the main window";
  EXPECT_EQ(page_fetch("fetch('/health')")["status"], 200)
      << "the page keeps working while the dialog is open";
  ASSERT_TRUE(close_window(dialog_title));
  auto pick = wd->run_async("window.__pick.then(done);");
  EXPECT_EQ(pick["status"], 200);
  EXPECT_EQ(pick["text"], R"({"cancelled":true,"error":"dibatalkan","ok":false})");

  // A file typed into the real open dialog is answered and bound for sync.
  TempDir picked_dir("lantara-pick");
  auto picked = picked_dir.write("laporan-2024.txt", "isi laporan");
  wd->run(
      "window.__pick = fetch('/api/pick-file', {method: 'POST', headers: {'X-Lantara-Page': "
      "'1'}}).then(async r => ({status: r.status, text: await r.text()}));");
  const std::string files_title = "Pilih berkas lokal untuk sinkron";
  ASSERT_TRUE(eventually([&] { return find_window(files_title).has_value(); })) << "no file dialog";
  ASSERT_TRUE(type_into_window(files_title, picked.string(), true));
  // The first Return may only take the entry's completion; the dialog answers to a later one.
  bool accepted = false;
  for (int i = 0; i < 6 && !accepted; ++i) {
    press_return_in_window(files_title);
    accepted = eventually([&] { return !find_window(files_title); }, std::chrono::seconds(5));
  }
  ASSERT_TRUE(accepted) << "the file dialog did not accept the typed path";
  auto files = wd->run_async("window.__pick.then(done);");
  EXPECT_EQ(files["status"], 200);
  EXPECT_EQ(files["text"], nlohmann::json({{"ok", true}, {"paths", {picked.string()}}}).dump());
  EXPECT_TRUE(eventually([&] {
    auto h = page_fetch("fetch('/health')");
    return h["text"].is_string() &&
           h["text"].get<std::string>().find("\"tracked\":1") != std::string::npos;
  })) << "the picked file is tracked";

  // A folder chosen in the real folder dialog (one holding a lone subfolder, which the dialog's
  // entry completes inline) is answered with that folder, not the subfolder, and its files are
  // tracked.
  TempDir bound_dir("lantara-pick-folder");
  bound_dir.write("Laporan Sinkron/rekap.txt", "rekap");
  bound_dir.write("Laporan Sinkron/Lampiran/daftar.txt", "daftar");
  const fs::path bound = bound_dir.path() / "Laporan Sinkron";
  wd->run(
      "window.__pick = fetch('/api/pick-folder', {method: 'POST', headers: {'X-Lantara-Page': "
      "'1'}}).then(async r => ({status: r.status, text: await r.text()}));");
  ASSERT_TRUE(eventually([&] { return find_window(dialog_title).has_value(); }))
      << "no folder dialog";
  ASSERT_TRUE(choose_folder_in_dialog(dialog_title, bound.string()));
  ASSERT_TRUE(eventually([&] { return !find_window(dialog_title); }, std::chrono::seconds(10)))
      << "the folder dialog did not accept the typed folder";
  auto folder = wd->run_async("window.__pick.then(done);");
  EXPECT_EQ(folder["status"], 200);
  EXPECT_EQ(folder["text"], nlohmann::json({{"ok", true}, {"path", bound.string()}}).dump());
  EXPECT_TRUE(eventually([&] {
    auto h = page_fetch("fetch('/health')");
    return h["text"].is_string() &&
           h["text"].get<std::string>().find("\"tracked\":3") != std::string::npos;
  })) << "the folder's two files are tracked beside the picked file";
}

TEST_F(DrivenPage, DownloadsNavigationNewWindowsAndCrashes) {
  // Downloads land under the user's Downloads folder, with a new name when one exists.
  fs::path downloads = home.root().path() / "Unduhan";
  fs::create_directories(downloads);
  fs::create_directories(home.config_home());
  std::ofstream(home.config_home() / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
  std::ofstream(downloads / "versi.json") << "older";
  open_page();

  // The web UI saves files through object URLs of Blobs.
  wd->run(
      "const a = document.createElement('a');"
      "a.href = URL.createObjectURL(new Blob(['{\"versi\":2}'], {type: 'application/json'}));"
      "a.download = 'versi.json'; document.body.appendChild(a); a.click();");
  EXPECT_TRUE(eventually([&] {
    return read_text(downloads / "versi (1).json") == "{\"versi\":2}";
  })) << "download saved beside the existing file";
  EXPECT_EQ(read_text(downloads / "versi.json"), "older");

  // Other schemes never open a window.
  EXPECT_TRUE(wd->run("return window.open('file:///etc/hostname') === null;").get<bool>());

  // A top-level navigation away from our origin is refused: the page stays ours.
  wd->run("window.__mark = 'tetap'; location.href = '" + portal.origin() + "/elsewhere';");
  EXPECT_TRUE(portal.wait_for("GET", "/elsewhere", 1, std::chrono::seconds(10)));
  bool stayed = eventually(
      [&] {
        return wd->run("return window.__mark === 'tetap' && location.origin;") ==
               "lantara://localhost";
      },
      std::chrono::seconds(5));
  EXPECT_TRUE(stayed);

  // A crashed web process reloads the page instead of leaving a dead window: the start page is
  // asked for again (the driver itself loses the crashed page, so the protocol log tells).
  auto login_loads = [&] {
    const std::string log = read_text(diag("lantara-native-protocol.log"));
    const std::string line = "GET lantara://localhost/login path=/login body_len=0\n";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  const size_t before = login_loads();
  auto web = descendants_named(driver_process->pid(), "WebKitWebProces");
  ASSERT_FALSE(web.empty()) << "no web process found";
  for (pid_t p : web) ::kill(p, SIGKILL);
  EXPECT_TRUE(eventually([&] { return login_loads() > before; }, std::chrono::seconds(20)))
      << "page reloaded after the crash";
  EXPECT_TRUE(find_window(kTitle).has_value()) << "the window is still there";
}

}  // namespace
}  // namespace lantara::test
