#pragma once
// A small blocking HTTP client for the update check: one request per call on the calling
// thread, the whole answer copied into the caller's buffer. Certificates are always
// verified; a failed first attempt is retried once through the environment's proxy.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kalven {

// Error codes kept in HttpClientSettings::lastError besides the transport's own.
inline constexpr long kHttpErrorInvalidParameter = 87;
inline constexpr long kHttpErrorResponseTooLarge = 111;
// A transport failure is stored as this base plus libcurl's error code.
inline constexpr long kHttpErrorTransportBase = 12000;

struct HttpClientSettings {
  // Used only when the caller asks for the configured proxy.
  std::string proxyServer;
  std::string userAgent = "WinHTTP Client/1.0";
  std::string proxyUserName;
  std::string proxyPassword;
  // Kept for the record's shape only: certificates are verified whatever it says.
  bool keepCertificateChecks = false;
  long lastError = 0;
  // Milliseconds; 0 means no limit of its own (the connect time-out then covers the lookup).
  long resolveTimeoutMs = 0;
  long connectTimeoutMs = 60000;
  long sendTimeoutMs = 30000;
  long receiveTimeoutMs = 30000;
  // Certificate authorities to trust instead of the system's store (empty: the system's).
  std::string caFile;
};

// The settings of the calling thread's requests. Each thread has its own record, so a
// request on a worker thread never sees a half-changed one.
HttpClientSettings& CurrentHttpClientSettings();
void ResetHttpClientSettings();
long GetHttpLastError();

// Polled while a request runs; true aborts it (the result is then that of a failed send).
using HttpCancelCheck = std::function<bool()>;

// Sends one GET or POST request (method compared without regard to case) with the body as
// given and copies the answer's body into response. Returns the number of bytes copied, or
// -1 when the request could not be started (a method other than GET or POST). When the
// request never reached the server, "NO_LINK_SERVER" and a zero byte are written at the
// start of response and 0 is returned. An answer longer than responseCapacity - 1 bytes is
// cut there (the transfer is stopped, lastError is kHttpErrorResponseTooLarge), so response
// always stays terminated. HTTP status codes are not evaluated.
int SendHttpRequest(std::string_view method, std::string_view url, const char* body, size_t bodyLength,
                    char* response, size_t responseCapacity, bool useConfiguredProxy,
                    const HttpCancelCheck& cancel = {});

}  // namespace kalven
