// The HTTP client and the update check against a real local server (plain and TLS).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "tests/update/local_update_server.h"
#include "update/http_client.h"
#include "update/update_check.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
using testing::BodyBytes;
using testing::LocalUpdateServer;
namespace fs = std::filesystem;

// KALVEN_SOURCE_DIR is a compile-time macro, so the script is found in the source tree wherever
// the test binary runs.
const fs::path kScript = fs::path(KALVEN_SOURCE_DIR) / "tests" / "update" / "update_test_server.py";

// Answer and JsonAnswer build one server config entry: raw text under body, or a JSON value under
// json.
Json::Value Answer(const char* body) {
  Json::Value a;
  a["body"] = body;
  return a;
}

Json::Value JsonAnswer(const Json::Value& json) {
  Json::Value a;
  a["json"] = json;
  return a;
}

// The product object the update check parses; deviceId defaults to 7, which the tests expect back
// in UpdateAnswer.deviceId.
Json::Value Product(const char* name, const Json::Value& version, const char* versionName = "", int deviceId = 7) {
  Json::Value v;
  v["name"] = name;
  v["version"] = version;
  v["version_name"] = versionName;
  v["path"] = "https://downloads.example/file.bin";
  v["device_id"] = deviceId;
  return v;
}

// The outcome of one request: result, buffer text, last error.
struct Sent {
  int result;
  std::string text;
  long lastError;
};

Sent Post(const std::string& url, const std::string& body, size_t capacity = kUpdateAnswerBufferSize,
          const HttpCancelCheck& cancel = {}) {
  // The buffer starts zeroed, so the text taken below stops at the terminating zero the client
  // writes.
  std::vector<char> buffer(capacity, '\0');
  const int n = SendHttpRequest("POST", url, body.data(), body.size(), buffer.data(), buffer.size(), false, cancel);
  return {n, std::string(buffer.data()), GetHttpLastError()};
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because a later setenv may invalidate the pointer getenv returns; a
    // null value unsets the variable.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again rather than left with the test's
    // value.
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings are global, so each test starts from the defaults; proxy variables are cleared so
    // requests go straight to the server unless a test sets them.
    ResetHttpClientSettings();
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(v);
  }
};

TEST_F(HttpClientTest, SendsTheBodyAsGivenWithItsHeadersAndCopiesTheAnswer) {
  Json::Value config;
  config["default"] = Answer("{\"name\":\"x\"}");
  LocalUpdateServer server(kScript, config);
  ASSERT_TRUE(server.Running());
  // The form body with its terminating zero byte, and an empty body.
  const std::string withZero("app_key=K&version=1\0", 20);
  for (const std::string& body : {withZero, std::string()}) {
    const Sent s = Post(server.Url() + "/api/updates", body);
    // 12 is the length of {"name":"x"}, the number of answer bytes copied.
    EXPECT_EQ(s.result, 12);
    EXPECT_EQ(s.text, "{\"name\":\"x\"}");
    // back() is the request just made, since the log grows by one line per request.
    const Json::Value r = server.Requests().back();
    EXPECT_EQ(r["method"].asString(), "POST");
    EXPECT_EQ(r["path"].asString(), "/api/updates");
    EXPECT_EQ(r["headers"]["Content-Length"].asString(), std::to_string(body.size()));
    EXPECT_EQ(r["headers"]["Content-Type"].asString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(r["headers"]["Accept"].asString(), "application/prs.Imbra.v1+json");
    EXPECT_EQ(BodyBytes(r), body);
  }
  // The method is accepted in any case and sent in capitals; any other method is refused.
  std::vector<char> buffer(64, '\0');
  // A null body with length zero is accepted for GET.
  EXPECT_EQ(SendHttpRequest("get", server.Url() + "/x", nullptr, 0, buffer.data(), buffer.size(), false), 12);
  EXPECT_EQ(server.Requests().back()["method"].asString(), "GET");
  // The refused PUT must not reach the server, so the logged count must stay unchanged.
  const size_t before = server.Requests().size();
  EXPECT_EQ(SendHttpRequest("PUT", server.Url() + "/x", nullptr, 0, buffer.data(), buffer.size(), false), -1);
  EXPECT_EQ(GetHttpLastError(), kHttpErrorInvalidParameter);
  EXPECT_EQ(server.Requests().size(), before);
}

TEST_F(HttpClientTest, NoServerOrNoUsableAddressGivesNoLinkServer) {
  // A closed port, text that is no URL, and the ftp and file schemes all end the same way: result
  // 0, buffer text NO_LINK_SERVER and a nonzero error code.
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/api/updates",
                                 std::string("not a url"), std::string("ftp://127.0.0.1/x"), std::string("file:///etc/passwd")}) {
    const Sent s = Post(url, "a=1");
    EXPECT_EQ(s.result, 0) << url;
    EXPECT_EQ(s.text, "NO_LINK_SERVER") << url;
    EXPECT_NE(s.lastError, 0) << url;
  }
}

TEST_F(HttpClientTest, AnAnswerLongerThanTheBufferIsCutAndTheBufferStaysTerminated) {
  Json::Value config;
  // The server's answer is 300000 bytes, more than the buffer holds.
  config["default"]["size"] = 300000;
  LocalUpdateServer server(kScript, config);
  ASSERT_TRUE(server.Running());
  // Canary bytes after the part the client is told about must stay untouched.
  std::vector<char> buffer(kUpdateAnswerBufferSize + 16, '#');
  std::fill(buffer.begin(), buffer.begin() + kUpdateAnswerBufferSize, '\0');
  // Only kUpdateAnswerBufferSize bytes are offered to the client, so anything it wrote past them
  // would show up in the canary bytes.
  const int n = SendHttpRequest("POST", server.Url() + "/api/updates", "a", 1, buffer.data(), kUpdateAnswerBufferSize, false);
  // One byte is kept for the terminator, so the count is size - 1, with the last answer byte just
  // before the zero.
  EXPECT_EQ(n, static_cast<int>(kUpdateAnswerBufferSize - 1));
  EXPECT_EQ(buffer[kUpdateAnswerBufferSize - 1], '\0');
  EXPECT_EQ(buffer[kUpdateAnswerBufferSize - 2], 'x');
  for (size_t i = kUpdateAnswerBufferSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
  // The cut is reported through the last error even though data came back.
  EXPECT_EQ(GetHttpLastError(), kHttpErrorResponseTooLarge);
}

TEST_F(HttpClientTest, SlowAndSilentServersEndWithinTheTimeOutsOrWhenCancelled) {
  Json::Value config;
  // hang never answers, and slow sends a 200-byte body with trickle set to 0.3, so neither can
  // complete within the one-second limits set below.
  config["answers"]["hang"]["hang"] = true;
  config["answers"]["slow"]["trickle"] = 0.3;
  config["answers"]["slow"]["body"] = std::string(200, 'y');
  LocalUpdateServer server(kScript, config);
  ASSERT_TRUE(server.Running());
  const std::string url = server.Url() + "/api/updates";
  for (const char* body : {"app_key=hang", "app_key=slow"}) {
    // Each body gets fresh settings so nothing from the previous round carries over.
    ResetHttpClientSettings();
    HttpClientSettings& s = CurrentHttpClientSettings();
    s.connectTimeoutMs = 1000;
    s.sendTimeoutMs = 1000;
    s.receiveTimeoutMs = 1000;
    const auto start = std::chrono::steady_clock::now();
    const Sent sent = Post(url, body);
    const auto took = std::chrono::steady_clock::now() - start;
    // All limits together are 3 s; anything near the default minutes would be a hang.
    EXPECT_LT(took, 15s) << body;
    // Fewer than 200 bytes means the slow body did not arrive in full.
    EXPECT_LT(sent.result, 200) << body;
    EXPECT_NE(sent.lastError, 0) << body;
  }
  // With the default limits, a stop request ends the wait at once.
  ResetHttpClientSettings();
  std::atomic<bool> stop{false};
  // stop is set from another thread after 300 ms; the cancel check passed to Post reads it while
  // the client waits.
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  Post(url, "app_key=hang", kUpdateAnswerBufferSize, [&] { return stop.load(); });
  // The 5 s bound is far below the default limits, so only the cancel check can end the wait this
  // early.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  stopper.join();
}

TEST_F(HttpClientTest, AnUnreachableServerIsTriedAgainThroughTheEnvironmentsProxy) {
  Json::Value config;
  config["default"] = Answer("via proxy");
  LocalUpdateServer proxy(kScript, config);
  ASSERT_TRUE(proxy.Running());
  // Nothing listens on the target port, so the direct try fails and the client falls back to
  // http_proxy.
  const std::string target = "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/api/updates";
  {
    ScopedEnv p("http_proxy", proxy.Url().c_str());
    const Sent s = Post(target, "a=1");
    EXPECT_EQ(s.text, "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // A proxy is asked with the whole address.
    EXPECT_EQ(proxy.Requests()[0]["path"].asString(), target);
    // Hosts the environment exempts are not sent to the proxy.
    ScopedEnv n("no_proxy", "127.0.0.1");
    EXPECT_EQ(Post(target, "a=1").text, "NO_LINK_SERVER");
    EXPECT_EQ(proxy.Requests().size(), 1u);
  }
  // A reachable server is asked directly even with a proxy in the environment.
  LocalUpdateServer direct(kScript, config);
  ScopedEnv p("http_proxy", proxy.Url().c_str());
  // Both servers answer "via proxy" from the same config, so the request counts, not the text,
  // show which one was asked.
  EXPECT_EQ(Post(direct.Url() + "/x", "a=1").text, "via proxy");
  EXPECT_EQ(direct.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST_F(HttpClientTest, HttpsIsRefusedUnlessTheCertificateVerifiesThroughTheNamedAuthority) {
  // The certificate files live in their own folder, removed at the end of the test; the server's
  // folder is removed by its destructor.
  const fs::path folder = testing::MakeTempFolder("tls");
  const testing::TestCertificates certs = testing::MakeTestCertificates(folder);
  ASSERT_TRUE(certs.ok) << "openssl could not make the test certificates";
  Json::Value config;
  config["default"] = Answer("secure");
  LocalUpdateServer server(kScript, config, &certs);
  ASSERT_TRUE(server.Running());
  const std::string url = server.Url(true) + "/api/updates";
  // The flag that once turned checks off turns nothing off.
  for (bool keepChecks : {false, true}) {
    ResetHttpClientSettings();
    CurrentHttpClientSettings().keepCertificateChecks = keepChecks;
    const Sent s = Post(url, "a=1");
    // The server's certificate chains to a CA the client has not been given, so the result is the
    // same as with no server.
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.text, "NO_LINK_SERVER");
  }
  // A failed handshake ends the connection before any request, so the server logs nothing.
  EXPECT_TRUE(server.Requests().empty());
  ResetHttpClientSettings();
  // Naming the test CA file is what makes verification pass.
  CurrentHttpClientSettings().caFile = certs.caFile.string();
  EXPECT_EQ(Post(url, "a=1").text, "secure");
  EXPECT_EQ(server.Requests().size(), 1u);
  fs::remove_all(folder);
}

// ---- the update check -----------------------------------------------------------------

TEST(UpdateTargets, QueryKeysAndVersionTextsFollowTheRow) {
  // The argument is the application's version text, which fills only the last row.
  const std::vector<UpdateTarget> table = UpdateTargetTable("1.2.10");
  ASSERT_EQ(table.size(), 4u);
  // The flag also appears as the number after KALVEN_ in each query key below.
  EXPECT_EQ(table[0].hexVersionFlag, 1);
  EXPECT_EQ(table[1].hexVersionFlag, 1);
  EXPECT_EQ(table[2].hexVersionFlag, 2);
  EXPECT_EQ(table[3].hexVersionFlag, 0);
  EXPECT_TRUE(table[3].IsApplication());
  // 1.2.10 becomes 1210: the dots are dropped and the digits read as one number, as the map at the
  // end also shows.
  EXPECT_EQ(table[3].currentVersion, 1210);
  EXPECT_EQ(table[3].versionName, "V1.2.10");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table[i].currentVersion, 0);
    // A zero current version gives the query key NULL.
    EXPECT_EQ(BuildUpdateQueryKey(table[i]), "NULL");
  }
  UpdateTarget mouse = table[0];
  mouse.currentVersion = 0x0100;
  EXPECT_EQ(BuildUpdateQueryKey(mouse), "KALVEN_1_KV3395_MOUSE_1");
  // Hex rows print four lower-case hex digits after V: 0x0100 gives V0100 and 0x2a gives V002a.
  EXPECT_EQ(CurrentVersionText(mouse), "V0100");
  UpdateTarget pad = table[2];
  pad.currentVersion = 0x2a;
  EXPECT_EQ(BuildUpdateQueryKey(pad), "KALVEN_2_KV1150_MOUSEPAD_1");
  EXPECT_EQ(CurrentVersionText(pad), "V002a");
  EXPECT_EQ(BuildUpdateQueryKey(table[3]), "KALVEN_0_ALL_ENGINE_1");
  // The application row shows its version name instead of a number.
  EXPECT_EQ(CurrentVersionText(table[3]), "V1.2.10");
  // A text with any character other than digits and dots, or an empty text, gives 0.
  for (const auto& [text, number] : std::map<std::string, int>{{"1.0.0", 100}, {"2.11", 211}, {"", 0}, {"1.0-rc", 0}})
    EXPECT_EQ(DisplayVersionNumber(text), number) << text;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, removed in TearDown even when checks failed.
  void SetUp() override { folder_ = testing::MakeTempFolder("upd"); }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(UpdateCheckTest, ServerVersionsAreComparedAsHexOrDecimalPerRow) {
  struct Case {
    const char* key;
    int hex;
    int current;
    Json::Value version;
    int state;
    const char* serverText;
    const char* body;
  };
  // Each case is answered under its own key; dec_number sends the version as a JSON number instead
  // of a string.
  const std::vector<Case> cases = {
      {"hex_equal", 1, 0x0100, "0100", kUpdateUpToDate, "V0100", "app_key=hex_equal&version=100"},
      {"hex_higher", 1, 0x0100, "0101", kUpdateNeeded, "V0101", "app_key=hex_higher&version=100"},
      {"hex_lower", 1, 0x0100, "00ff", kUpdateUpToDate, "V00ff", "app_key=hex_lower&version=100"},
      {"dec_equal", 0, 100, "100", kUpdateUpToDate, "V1.0.1", "app_key=dec_equal&version=100"},
      {"dec_higher", 0, 100, "101", kUpdateNeeded, "V1.0.1", "app_key=dec_higher&version=100"},
      {"dec_number", 0, 100, 101, kUpdateNeeded, "V1.0.1", "app_key=dec_number&version=100"},
      {"dec_garbage", 0, 100, "new!", kUpdateUpToDate, "V1.0.1", "app_key=dec_garbage&version=100"},
      {"huge", 1, 0x0100, "ffffffffffffffffffff", kUpdateNeeded, "Vffffffffffffffffffff", "app_key=huge&version=100"},
  };
  Json::Value config;
  for (const Case& c : cases)
    config["answers"][c.key] = JsonAnswer(Product("Server name", c.version, c.hex ? "" : "V1.0.1"));
  LocalUpdateServer server(kScript, config);
  ASSERT_TRUE(server.Running());
  for (const Case& c : cases) {
    // Hex rows send the current version as hex digits without padding (0x0100 as 100) and decimal
    // rows as a decimal number (100), so every body reads version=100.
    const UpdateAnswer a = CheckForUpdate({server.Url(), ""}, c.key, c.current, c.hex);
    // 00ff is below 0100 and so up to date, a non-numeric decimal version counts as up to date,
    // and twenty f digits, too long for any integer, count as newer.
    EXPECT_EQ(a.state, c.state) << c.key;
    EXPECT_EQ(a.serverVersionText, c.serverText) << c.key;
    EXPECT_EQ(a.name, "Server name") << c.key;
    EXPECT_EQ(a.deviceId, 7) << c.key;
    EXPECT_EQ(a.downloadAddress, "https://downloads.example/file.bin") << c.key;
    EXPECT_EQ(a.currentVersionText, c.hex ? "V0100" : "V100") << c.key;
    const Json::Value r = server.Requests().back();
    EXPECT_EQ(r["path"].asString(), "/api/updates");
    // The body ends in a zero byte that is sent with the rest.
    EXPECT_EQ(BodyBytes(r), std::string(c.body) + std::string(1, '\0')) << c.key;
  }
}

TEST_F(UpdateCheckTest, BadAnswersGiveNoInformationAndOnlyNoLinkCountsAsUnreachable) {
  Json::Value config;
  // Four answers with no usable product: text that is not JSON, an object without a name, a JSON
  // array, and a 200000-byte answer.
  config["answers"]["notjson"] = Answer("<html>gateway</html>");
  config["answers"]["noname"] = JsonAnswer(Json::Value(Json::objectValue));
  config["answers"]["array"] = Answer("[1,2,3]");
  config["answers"]["huge"]["size"] = 200000;
  // A product whose name and path both try to climb out of the download folder.
  Json::Value escaping = Product("../../../escape", "ffff");
  escaping["path"] = "../../../../etc/cron.d/x";
  config["answers"]["escape"] = JsonAnswer(escaping);
  LocalUpdateServer server(kScript, config);
  ASSERT_TRUE(server.Running());
  UpdateTarget target = UpdateTargetTable("1.0.0")[1];
  target.currentVersion = 0x100;
  const fs::path downloads = folder_ / "UpdateData";
  for (const char* key : {"notjson", "noname", "array", "huge"}) {
    UpdateAnswer a = CheckForUpdate({server.Url(), ""}, key, 0x100, 1);
    EXPECT_EQ(a.name, "") << key;
    // unreachable starts true to prove ResolveUpdateAnswer clears it rather than leaving it alone.
    bool unreachable = true;
    a = ResolveUpdateAnswer(target, a, 1, downloads, &unreachable);
    EXPECT_FALSE(unreachable) << key;
    // An answer that says nothing does not make the product "up to date".
    EXPECT_EQ(a.state, kUpdateNoInformation) << key;
    EXPECT_FALSE(IsOfferedState(a.state)) << key;
    // With no name from the server, the row's own name is used.
    EXPECT_EQ(a.name, "KALVEN Keyboard") << key;
    EXPECT_EQ(a.serverVersionText, "") << key;
  }
  // A decimal row answered by the server keeps showing its version by name.
  Json::Value appConfig;
  appConfig["default"] = JsonAnswer(Product("ap", "101", "V1.0.1"));
  LocalUpdateServer appServer(kScript, appConfig);
  const UpdateTarget app = UpdateTargetTable("1.0.0")[3];
  // For the decimal row the current text comes from the table's version name, V1.0.0, not from the
  // number 100.
  const UpdateAnswer answered = ResolveUpdateAnswer(app, CheckForUpdate({appServer.Url(), ""}, "k", 100, 0), 3, downloads, nullptr);
  EXPECT_EQ(answered.state, kUpdateNeeded);
  EXPECT_EQ(answered.currentVersionText, "V1.0.0");
  EXPECT_EQ(answered.serverVersionText, "V1.0.1");
  for (const UpdateServer& nowhere :
       {UpdateServer{"", ""}, UpdateServer{"http://127.0.0.1:" + std::to_string(testing::ClosedPort()), ""}}) {
    UpdateAnswer a = CheckForUpdate(nowhere, "k", 0x100, 1);
    EXPECT_EQ(a.name, kNoLinkServerName);
    // Starts false so the test sees ResolveUpdateAnswer set it.
    bool unreachable = false;
    a = ResolveUpdateAnswer(target, a, 1, downloads, &unreachable);
    EXPECT_TRUE(unreachable);
    EXPECT_EQ(a.state, kUpdateUnreachable);
    EXPECT_FALSE(IsOfferedState(a.state));
  }
  // A hostile name or path never leads the download file out of its folder.
  UpdateAnswer a = ResolveUpdateAnswer(target, CheckForUpdate({server.Url(), ""}, "escape", 0x100, 1), 0, downloads, nullptr);
  // ffff is above 0x100, so an update is needed, but the file name comes from the row's own name,
  // not from the server's name or path.
  EXPECT_EQ(a.state, kUpdateNeeded);
  EXPECT_EQ(a.downloadFile, downloads / "KALVEN Keyboard.exe");
  for (const char* name : {"../x", "a/b", "..", "", "/etc/passwd"})
    EXPECT_TRUE(UpdateDownloadFile(downloads, name).empty()) << name;
  // Nothing but the folder itself was created.
  std::vector<fs::path> made;
  for (const auto& e : fs::recursive_directory_iterator(folder_)) made.push_back(e.path());
  EXPECT_EQ(made, std::vector<fs::path>{downloads});
}

TEST(UpdateStatus, OfferedItemsThenUnreachableTargetsDecideTheOverallStatus) {
  struct Case {
    std::vector<int> states;
    int unreachable;
    int status;
  };
  // The cases show that an available item wins even with unreachable targets, that only all
  // targets unreachable gives the unreachable status, and that an empty list counts as up to date.
  for (const Case& c : std::vector<Case>{{{11, 11, 11}, 3, kUpdateStatusUnreachable},
                                         {{7, 11, 7}, 1, kUpdateStatusNoServer},
                                         {{7, 10, 7}, 0, kUpdateStatusNoServer},
                                         {{7, 7, 7}, 0, kUpdateStatusUpToDate},
                                         {{7, 1, 7}, 2, kUpdateStatusAvailable},
                                         {{8, 7}, 0, kUpdateStatusAvailable},
                                         {{0, 7}, 0, kUpdateStatusUpToDate},
                                         {{}, 0, kUpdateStatusUpToDate}}) {
    EXPECT_EQ(OverallUpdateStatus(c.states, c.unreachable), c.status);
  }
}

TEST_F(UpdateCheckTest, TheDateFileIsCreatedWithTodayAndKeptOtherwise) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // tm_mon counts from 0, so 2 is the third month; noon with tm_isdst -1 keeps the day from
  // shifting, and the text has no leading zeros.
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  EXPECT_EQ(UpdateDateText(std::chrono::system_clock::from_time_t(std::mktime(&t))), "2024-3-5");
  const fs::path file = folder_ / "sub" / "updatetime.config";
  const std::string today = UpdateDateText(std::chrono::system_clock::now());
  // Neither the file nor its sub folder exists yet, so the first call must create both and store
  // today's text.
  EXPECT_EQ(EnsureLastUpdateDate(file), today);
  EXPECT_EQ(ReadLastUpdateDate(file), today);
  ASSERT_TRUE(WriteLastUpdateDate(file, "2020-1-2"));
  EXPECT_EQ(EnsureLastUpdateDate(file), "2020-1-2");
  // A file that is not valid JSON is treated like a missing one: today is returned.
  std::ofstream(file) << "{ broken";
  EXPECT_EQ(EnsureLastUpdateDate(file), today);
}

TEST_F(UpdateCheckTest, TheThreadAsksForEveryTargetInOrderAndStopsOnRequest) {
  std::vector<UpdateTarget> targets = UpdateTargetTable("1.0.0");
  targets[0].currentVersion = 0x100;
  targets[1].currentVersion = 0x100;
  // Dropping row 2 leaves mouse, keyboard and application, asked in that order.
  targets.erase(targets.begin() + 2);
  Json::Value config;
  config["answers"][BuildUpdateQueryKey(targets[0])] = JsonAnswer(Product("m", "0100"));
  config["answers"][BuildUpdateQueryKey(targets[1])] = JsonAnswer(Product("k", "0102"));
  // The application row's key is set to hang, so the pass cannot finish by itself.
  config["answers"][BuildUpdateQueryKey(targets[2])]["hang"] = true;
  LocalUpdateServer server(kScript, config);
  ASSERT_TRUE(server.Running());

  std::mutex lock;
  std::vector<UpdateAnswer> got;
  std::atomic<int> done{-1};
  const fs::path dateFile = folder_ / "updatetime.config";
  {
    CUpdateCheckThread thread;
    ASSERT_TRUE(thread.Start(targets, {server.Url(), ""}, dateFile, folder_ / "UpdateData",
                             [&](size_t i, const UpdateAnswer& a, const std::string& date) {
                               std::lock_guard<std::mutex> g(lock);
                               // Each answer's index must equal the count so far, which proves the
                               // order.
                               EXPECT_EQ(i, got.size());
                               EXPECT_FALSE(date.empty());
                               got.push_back(a);
                             },
                             [&](int unreachable) { done = unreachable; }));
    // The program row's question never gets an answer: the stop request must end it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> g(lock);
        // Waits until both answers arrived and the third request reached the server, so Stop meets
        // the hung request.
        if (got.size() == 2 && server.Requests().size() == 3) break;
      }
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(thread.Running());
    const auto start = std::chrono::steady_clock::now();
    // Stop must return true within its 500 ms budget, with 100 ms slack for scheduling.
    EXPECT_TRUE(thread.Stop(500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);
    EXPECT_FALSE(thread.Running());
  }
  ASSERT_EQ(got.size(), 2u);
  // Mouse is answered with 0100, equal to its own version; keyboard with 0102, above it.
  EXPECT_EQ(got[0].state, kUpdateUpToDate);
  EXPECT_EQ(got[0].name, "KALVEN Mouse");
  EXPECT_EQ(got[1].state, kUpdateNeeded);
  EXPECT_EQ(got[1].serverVersionText, "V0102");
  // A stopped pass does not call the finish callback.
  EXPECT_EQ(done.load(), -1);
  EXPECT_FALSE(ReadLastUpdateDate(dateFile).empty());

  // No server at all: every target is unreachable and the pass ends by itself.
  CUpdateCheckThread thread;
  // With nothing listening every request fails, the pass runs to its end, and the finish callback
  // gets 3.
  ASSERT_TRUE(thread.Start(targets, {"http://127.0.0.1:" + std::to_string(testing::ClosedPort()), ""}, dateFile,
                           folder_ / "UpdateData", [](size_t, const UpdateAnswer&, const std::string&) {},
                           [&](int unreachable) { done = unreachable; }));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (done.load() < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(done.load(), 3);
}

}  // namespace
}  // namespace kalven
