/*
 * Sends one GET or POST through libcurl on the calling thread, with settings, time-outs and the
 * last error kept in a thread-local record. SendHttpRequest checks the method and the URL, then
 * sets up an easy handle whose body goes through WriteBody into the caller's buffer. It runs the
 * handle with Perform, which drives a multi handle so the cancel check can be polled between
 * waits. A first attempt that fails to connect before any request byte was sent is repeated once
 * through the environment's proxy. Whether request bytes went out decides between copying the
 * answer and writing the NO_LINK_SERVER marker.
 */
#include "update/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/trace.h"

namespace kalven {
namespace {

// Written into the response when no request bytes reached the server; a small buffer gets only its
// first capacity - 1 characters.
constexpr char kNoLinkServer[] = "NO_LINK_SERVER";
// How often a running transfer looks at its cancel check.
constexpr int kPollMs = 50;

// One record per thread: a change made on one thread never affects requests on another, and
// GetHttpLastError reports only the calling thread's value.
thread_local HttpClientSettings t_settings;

// curl_global_init is not thread-safe, so call_once makes it run exactly once however many threads
// send requests.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// used is also where SendHttpRequest writes the terminating zero afterwards, which the reduced
// capacity keeps inside the caller's buffer.
struct Sink {
  char* buffer;
  size_t capacity;  // bytes that may hold the answer (one less than the caller's buffer)
  size_t used = 0;
  bool tooLarge = false;
};

// Copies as much of each chunk as there is room for. Example: a 100-byte buffer gives capacity 99;
// after 90 bytes, a 20-byte chunk copies 9, sets tooLarge and returns 9, which libcurl treats as a
// write error and stops.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  const size_t room = sink->capacity - sink->used;
  const size_t take = std::min(n, room);
  if (take > 0) std::memcpy(sink->buffer + sink->used, data, take);
  sink->used += take;
  if (take < n) {
    // Returning less than given stops the transfer: the rest is never downloaded.
    sink->tooLarge = true;
    return take;
  }
  return n;
}

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The proxy the environment names for a URL's scheme. Only the lower-case http_proxy is
// read for plain HTTP, as curl does, since a CGI environment can set HTTP_PROXY from a header.
std::string EnvironmentProxy(bool https) {
  if (https) {
    std::string p = EnvValue("https_proxy");
    if (p.empty()) p = EnvValue("HTTPS_PROXY");
    return p;
  }
  return EnvValue("http_proxy");
}

std::string EnvironmentNoProxy() {
  // The lower-case name is tried first; an empty value falls back to the upper-case name.
  std::string p = EnvValue("no_proxy");
  if (p.empty()) p = EnvValue("NO_PROXY");
  return p;
}

// A failure before anything was sent that another route (a proxy) could get past.
bool IsConnectFailure(CURLcode code) {
  return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT;
}

// Outcome of one Perform; requestSent is true when libcurl reports a non-zero request size,
// meaning some request bytes were written.
struct Attempt {
  CURLcode result = CURLE_OK;
  bool requestSent = false;
  bool cancelled = false;
};

// Runs the easy handle on a private multi handle: perform, stop once nothing runs, ask the cancel
// check, then wait up to kPollMs. The result comes from this handle's DONE message; a multi
// failure gives CURLE_FAILED_INIT and a cancel gives CURLE_ABORTED_BY_CALLBACK. Removing the
// handle at the end lets the same easy handle be performed again for the proxy retry.
Attempt Perform(CURL* easy, const HttpCancelCheck& cancel) {
  Attempt a;
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
    a.result = CURLE_OUT_OF_MEMORY;
    return a;
  }
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      a.result = CURLE_FAILED_INIT;
      break;
    }
    if (!running) break;
    if (cancel && cancel()) {
      a.cancelled = true;
      a.result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
  }
  if (!a.cancelled && !running) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) a.result = msg->data.result;
    }
  }
  curl_multi_remove_handle(multi.get(), easy);
  long requestSize = 0;
  // Read after the attempt, so a request cancelled after it was sent still counts as sent.
  if (curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize) == CURLE_OK) a.requestSent = requestSize > 0;
  return a;
}

// Example: capacity 5 copies the four characters NO_L and a zero; capacity 1 writes only the zero.
void WriteNoLink(char* response, size_t capacity) {
  if (!response || capacity == 0) return;
  const size_t n = std::min(capacity - 1, sizeof(kNoLinkServer) - 1);
  std::memcpy(response, kNoLinkServer, n);
  response[n] = '\0';
}

}  // namespace

HttpClientSettings& CurrentHttpClientSettings() { return t_settings; }

void ResetHttpClientSettings() { t_settings = HttpClientSettings{}; }

long GetHttpLastError() { return t_settings.lastError; }

int SendHttpRequest(std::string_view method, std::string_view url, const char* body, size_t bodyLength,
                    char* response, size_t responseCapacity, bool useConfiguredProxy, const HttpCancelCheck& cancel) {
  HttpClientSettings& s = t_settings;
  std::string verb(method);
  std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Only these checks and a failed easy handle return -1; no marker is written then.
  if ((verb != "GET" && verb != "POST") || !response || responseCapacity == 0) {
    s.lastError = kHttpErrorInvalidParameter;
    return -1;
  }
  InitCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    s.lastError = kHttpErrorTransportBase + CURLE_FAILED_INIT;
    return -1;
  }
  CURL* c = easy.get();

  // Only http and https URLs with a host are requested; anything else never leaves.
  const std::string urlText(url);
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  char* scheme = nullptr;
  char* host = nullptr;
  bool https = false;
  // libcurl's own URL parser decides scheme and host; a rejected URL counts as never reaching the
  // server, so the marker is written and 0 returned.
  bool urlOk = parsed && curl_url_set(parsed.get(), CURLUPART_URL, urlText.c_str(), 0) == CURLUE_OK &&
               curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
               curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (urlOk) {
    const std::string sc = scheme;
    https = sc == "https";
    urlOk = (https || sc == "http") && host && *host;
  }
  curl_free(scheme);
  curl_free(host);
  if (!urlOk) {
    TraceF("http: the address \"%s\" cannot be requested", urlText.c_str());
    s.lastError = kHttpErrorTransportBase + CURLE_URL_MALFORMAT;
    WriteNoLink(response, responseCapacity);
    return 0;
  }

  // responseCapacity is at least 1 here, so the subtraction cannot wrap.
  Sink sink{response, responseCapacity - 1};
  curl_easy_setopt(c, CURLOPT_URL, urlText.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which is needed when requests run on
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, s.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.c_str());
  if (s.connectTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
  // libcurl has no separate send and receive limits: a stalled transfer (under one byte a
  // second for the receive time-out) ends, and so does one that outlasts all limits together.
  if (s.receiveTimeoutMs > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The low-speed time is in whole seconds: 30000 ms gives 30 s, and anything below 1000 ms
    // still gives 1 s.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, s.receiveTimeoutMs / 1000));
  }
  // With the defaults, 0 + 60000 + 30000 + 30000 gives an overall limit of 120000 ms; if the
  // connect, send or receive limit is 0, no overall limit is set.
  const long total = s.resolveTimeoutMs + s.connectTimeoutMs + s.sendTimeoutMs + s.receiveTimeoutMs;
  if (s.connectTimeoutMs > 0 && s.sendTimeoutMs > 0 && s.receiveTimeoutMs > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total);

  if (verb == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, bodyLength > 0 && body ? body : "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? bodyLength : 0));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // A GET with a body sends it as POST fields, while CUSTOMREQUEST keeps the method on the wire
    // GET.
    if (bodyLength > 0 && body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
    }
  }

  curl_slist* raw = nullptr;
  const std::string length = "Content-Length:" + std::to_string(body ? bodyLength : 0);
  // The empty Expect header stops libcurl from adding Expect: 100-continue to larger POST bodies.
  for (const char* h : {length.c_str(), "Content-Type: application/x-www-form-urlencoded",
                        "Accept:application/prs.Imbra.v1+json", "Expect:"}) {
    curl_slist* next = curl_slist_append(raw, h);
    if (!next) {
      s.lastError = kHttpErrorTransportBase + CURLE_OUT_OF_MEMORY;
      break;
    }
    raw = next;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers(raw);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (useConfiguredProxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, s.proxyServer.c_str());
    if (!s.proxyUserName.empty()) curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, s.proxyUserName.c_str());
    if (!s.proxyPassword.empty()) curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, s.proxyPassword.c_str());
  } else {
    // The first attempt goes direct, whatever the environment says.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }

  // On a connect-type failure with nothing sent and no cancel, the same handle is tried once
  // through the environment's proxy and no-proxy list; used is reset so the second answer
  // overwrites the first.
  Attempt a = Perform(c, cancel);
  if (!a.requestSent && !a.cancelled && IsConnectFailure(a.result)) {
    const std::string proxy = EnvironmentProxy(https);
    if (!proxy.empty()) {
      TraceF("http: %s unreachable directly (%s); trying the proxy %s", urlText.c_str(), curl_easy_strerror(a.result),
             proxy.c_str());
      const std::string noProxy = EnvironmentNoProxy();
      curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
      curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
      sink.used = 0;
      a = Perform(c, cancel);
    }
  }

  // A cut answer reports kHttpErrorResponseTooLarge in place of the write error libcurl returns
  // for it.
  if (sink.tooLarge) {
    s.lastError = kHttpErrorResponseTooLarge;
    TraceF("http: the answer of %s is longer than %zu bytes and was cut", urlText.c_str(), sink.capacity);
  } else if (a.result != CURLE_OK) {
    s.lastError = kHttpErrorTransportBase + a.result;
    TraceF("http: %s %s failed: %s", verb.c_str(), urlText.c_str(), curl_easy_strerror(a.result));
  }
  // Once a request was sent, the bytes received so far are returned even after a transfer error,
  // so a partial answer can come back with a positive count.
  if (!a.requestSent) {
    WriteNoLink(response, responseCapacity);
    return 0;
  }
  response[sink.used] = '\0';
  return static_cast<int>(sink.used);
}

}  // namespace kalven
