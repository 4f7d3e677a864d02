#include "web/MetricsServer.h"

#include <unistd.h>

#include <chrono>

#include "support/LoopbackServer.h"
#include "web/ServerFixture.h"

namespace duz {
namespace {

using namespace std::chrono_literals;

class MetricsServerTest : public test::TServerFixture {};

TEST_F(MetricsServerTest, ServesItsThreePathsAndRefusesEverythingElse) {
  Make("<CONDITION><max value=\"30\"/></CONDITION>");
  Feed("+031.0C");
  Serve();
  struct TRequest {
    const char* Method;
    const char* Target;
    int Status;
    const char* Type;
    const char* Body;  // a part of the body
  } requests[] = {
      {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8",
       "duzezevovivo_temperature_celsius{caption=\"Room\",comport=\"1\"} 31\n"},
      {"GET", "/metrics?debug=1", 200, "text/plain; version=0.0.4; charset=utf-8",
       "duzezevovivo_condition_state{caption=\"Room\",comport=\"1\",condition=\"1\",state=\"max\"} 1\n"},
      {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8",
       "\nprocess_resident_memory_bytes "},
      {"GET", "/", 200, "text/html; charset=utf-8", "<h2 class=\"caption\">Room</h2>"},
      {"GET", "/api/status", 200, "application/json",
       "\"caption\":\"Room\",\"comport\":1,\"connected\":true"},
      {"GET", "/index.html", 404, "text/plain", "Not Found"},
      {"GET", "/metrics/", 404, "text/plain", "Not Found"},
      {"GET", "/api/status/1", 404, "text/plain", "Not Found"},
      {"POST", "/metrics", 405, "text/plain", "Method Not Allowed"},
  };
  for (const TRequest& request : requests) {
    const test::THttpResponse response = Get(request.Target, request.Method);
    EXPECT_EQ(response.Status, request.Status) << request.Method << " " << request.Target;
    EXPECT_NE(response.Headers.find(std::string("Content-Type: ") + request.Type + "\r\n"), std::string::npos)
        << request.Target << "\n"
        << response.Headers;
    EXPECT_NE(response.Body.find(request.Body), std::string::npos) << request.Target << "\n" << response.Body;
  }
  const test::THttpResponse head = Get("/metrics", "HEAD");
  EXPECT_EQ(head.Status, 200);
  EXPECT_TRUE(head.Body.empty());
}

// The list of the TCP data servers: an unlisted address is closed before its request is read (no
// answer); with a name in the list the client's name is looked up, and a 403 refuses it.
TEST_F(MetricsServerTest, AllowListClosesUnlistedAddressesAtOnceAndChecksNames) {
  Make("");
  const struct {
    const char* Label;
    std::vector<std::string> Hosts;
    int Status;  // 0: closed without an answer
  } rows[] = {
      {"another address and an IPv6 one", {"10.9.9.9", "::1"}, 0},
      {"the client's address as IPv4-mapped", {"10.9.9.9", "::ffff:127.0.0.1"}, 200},
      {"a name that is not the client's", {"nobody.invalid"}, 403},
  };
  for (const auto& row : rows) {
    Serve(row.Hosts);
    const test::THttpResponse response = Get("/metrics");
    EXPECT_EQ(response.Status, row.Status) << row.Label;
    EXPECT_EQ(response.Body.find("duzezevovivo") != std::string::npos, row.Status == 200) << row.Label;
  }
}

// Every path asks for the login, a HEAD too; the allow list comes first, so a refused client
// learns nothing of it.
TEST_F(MetricsServerTest, EveryPathAsksForTheLoginAfterTheAllowList) {
  Make("");
  TMetricsSettings settings;
  settings.Username = "prometheus";
  settings.PasswordHash = "$2y$05$abcdefghijklmnopqrstuuHYAqSTZaD2G3ZsfHYCUGgOo5vA33Sre";  // "pa:ss wörd"
  Serve({"127.0.0.1"}, settings);
  const std::string right = "Authorization: Basic cHJvbWV0aGV1czpwYTpzcyB3w7ZyZA==\r\n";
  const std::string wrong = "Authorization: Basic cHJvbWV0aGV1czpwYTpzcw==\r\n";  // "pa:ss"
  for (const char* target : {"/metrics", "/", "/api/status", "/nothing"}) {
    for (const std::string& headers : {std::string(), wrong}) {
      const test::THttpResponse refused = Get(target, "GET", headers);
      EXPECT_EQ(refused.Status, 401) << target << " " << headers;
      EXPECT_NE(refused.Headers.find("\r\nWWW-Authenticate: Basic realm=\"duzezevovivo\""), std::string::npos)
          << refused.Headers;
      EXPECT_EQ(refused.Body, "Unauthorized\n");
    }
    EXPECT_EQ(Get(target, "GET", right).Status, std::string_view(target) == "/nothing" ? 404 : 200) << target;
  }
  const test::THttpResponse head = Get("/metrics", "HEAD");
  EXPECT_EQ(head.Status, 401);
  EXPECT_TRUE(head.Body.empty());

  Serve({"10.9.9.9"}, settings);
  EXPECT_EQ(Get("/metrics", "GET", right).Status, 0) << "closed at accept, before any login is read";
}

// Clients that hold all workers but one, by never finishing their request, and one that asks for
// the page and never reads: readings go on, and so do other requests, without waiting for the
// request time-out.
TEST_F(MetricsServerTest, StalledClientsDelayNeitherReadingsNorOtherRequests) {
  Make("");
  const int port = Serve().Port();
  std::vector<int> stalled;
  for (int i = 0; i < TMetricsServer::MaxWorkers - 1; ++i) {
    stalled.push_back(test::ConnectLoopback(port));
    test::WriteAll(stalled.back(), "GET /metrics HTTP/1.1\r\nHost: 127");
  }
  stalled.push_back(test::ConnectLoopback(port));
  test::WriteAll(stalled.back(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

  const auto start = std::chrono::steady_clock::now();
  Feed("+024.5C");
  const test::THttpResponse response = Get("/metrics");
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(TMetricsServer::RequestTimeoutMs / 2));
  EXPECT_EQ(response.Status, 200);
  EXPECT_NE(response.Body.find("duzezevovivo_temperature_celsius{caption=\"Room\",comport=\"1\"} 24.5\n"),
            std::string::npos);
  for (int fd : stalled) close(fd);
}

}  // namespace
}  // namespace duz
