// admin_request against the scripted loopback admin API: the exact request
// bytes, every failure on the way (checks, resolution, connect, send,
// receive), the read time-out, slow answers and one connection per call.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin_request.h"
#include "admin/request_text.h"
#include "admin/response.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/fake_admin_api.h"
#include "support/refusing_port.h"
#include "support/unanswering_port.h"

namespace kvar::admin {
namespace {

using std::chrono::milliseconds;
using test::Answer;
using test::FakeAdminApi;
using test::http_response;
using test::RefusingPort;
using test::UnansweringPort;

// Most tests start a FakeAdminApi on a loopback port, queue the Answers it plays in order, one per
// connection, and compare the Result of admin_request with a literal value or failure message.
// With nothing queued the fake answers {"ok":true}. endpoint() and request_text() put the same
// kToken into the target and into the expected bytes. Tests of one time-out override just that
// field of AdminTimeouts and leave the others at their defaults.
constexpr const char* kToken = "s3cret-token";

// The token defaults to kToken; just the test of the checks made before connecting passes its own,
// to cover the empty one.
AdminEndpoint endpoint(std::string host, uint16_t port, std::string token = kToken) {
  return AdminEndpoint{std::move(host), port, std::move(token)};
}

// Spells out the expected request independently of build_request_text, so a change to the header
// lines or their order there shows up as a mismatch here. The caller passes host with its port
// already joined.
std::string request_text(std::string_view method, std::string_view path, std::string_view host,
                         std::string_view body) {
  // Content-Length is written even for an empty body, as 0; for {"reason":"x"} it is 14.
  return std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nAuthorization: Bearer " + kToken +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Calls build_request_text directly and opens no socket, which is why ports such as 0 and 80 can
// appear among the cases.
TEST(AdminRequestText, HostLineNamesHostAsWrittenAndPort) {
  struct Case {
    std::string host;
    uint16_t port;
    std::string host_line;
  };
  // The host keeps its letter case, port 80 is not dropped as a default, and ::1 stands without
  // brackets.
  const Case cases[] = {
      {"127.0.0.1", 39002, "Host: 127.0.0.1:39002\r\n"},
      {"localhost", 80, "Host: localhost:80\r\n"},
      {"LocalHost", 39002, "Host: LocalHost:39002\r\n"},
      {"::1", 39002, "Host: ::1:39002\r\n"},
      {"127.0.0.2", 0, "Host: 127.0.0.2:0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string text = build_request_text(endpoint(c.host, c.port), "GET", "/v1/health", "");
    EXPECT_EQ(text, "GET /v1/health HTTP/1.1\r\n" + c.host_line +
                        "Authorization: Bearer s3cret-token\r\n"
                        "Content-Type: application/json\r\n"
                        "Content-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
  }
}

TEST(AdminRequest, SendsTheSixLinesAndTheBodyByteForByte) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  const std::string host = "127.0.0.1:" + std::to_string(api.port());
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::optional<json::Value> body;
    std::string expected;
  };
  // No body and an empty object differ on the wire: std::nullopt sends zero bytes, while
  // json::Object{} sends the two bytes {}. Members go out sorted by key, so to, amount, from
  // becomes amount, from, to.
  const Case cases[] = {
      {"GET without body", "GET", "/v1/health", std::nullopt,
       request_text("GET", "/v1/health", host, "")},
      {"POST with reason", "POST", "/v1/players/42/kick",
       json::Object{{"reason", json::Value::string("x")}},
       request_text("POST", "/v1/players/42/kick", host, R"({"reason":"x"})")},
      {"empty object body", "POST", "/v1/server/stop", json::Object{},
       request_text("POST", "/v1/server/stop", host, "{}")},
      {"members sorted, compact", "POST", "/v1/economy/transfer",
       json::Object{{"to", json::Value::unsigned_int(7)},
                    {"amount", json::Value::floating(1.5)},
                    {"from", json::Value::unsigned_int(3)}},
       request_text("POST", "/v1/economy/transfer", host, R"({"amount":1.5,"from":3,"to":7})")},
      {"query and space unchanged", "GET", "/v1/audit?lines=5 x", std::nullopt,
       request_text("GET", "/v1/audit?lines=5 x", host, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps its recorded requests over the whole loop, so the count before the call is
    // what proves that this case sent exactly one more.
    const size_t before = api.requests().size();
    Result<json::Value> r =
        admin_request(endpoint("127.0.0.1", api.port()), c.method, c.path, c.body, kAdminTimeouts);
    ASSERT_TRUE(r.ok()) << r.failure().message();
    EXPECT_EQ(json::to_string(*r), R"({"ok":true})");
    const std::vector<test::RecordedRequest> requests = api.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_TRUE(requests.back().complete);
    EXPECT_EQ(requests.back().raw, c.expected);
  }
}

TEST(AdminRequest, ContentLengthCountsBytes) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // The name is one character of two UTF-8 bytes. A length counted in characters would announce 12
  // and leave the closing brace outside the body.
  Result<json::Value> r =
      admin_request(endpoint("127.0.0.1", api.port()), "POST", "/v1/joins/block",
                    json::Object{{"name", json::Value::string("\xC3\xA9")}}, kAdminTimeouts);
  ASSERT_TRUE(r.ok()) << r.failure().message();
  const std::vector<test::RecordedRequest> requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Length"), "13");  // {"name":"é"}: 12 characters
  EXPECT_EQ(requests[0].body(), "{\"name\":\"\xC3\xA9\"}");
}

TEST(AdminRequest, HostLineForNamesAndIpv6Loopback) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  std::vector<std::string> hosts = {"localhost", "LocalHost"};
  // The IPv6 case depends on the machine: it runs just where the fake could also listen on ::1.
  if (api.ipv6_listening()) hosts.push_back("::1");
  for (const std::string& h : hosts) {
    SCOPED_TRACE(h);
    Result<json::Value> r =
        admin_request(endpoint(h, api.port()), "GET", "/v1/health", {}, kAdminTimeouts);
    ASSERT_TRUE(r.ok()) << r.failure().message();
    const test::RecordedRequest request = api.requests().back();
    EXPECT_EQ(request.raw,
              request_text("GET", "/v1/health", h + ":" + std::to_string(api.port()), ""));
    // The address family is checked for the literal address alone, because localhost may resolve
    // to either family.
    if (h == "::1") {
      EXPECT_TRUE(request.ipv6);
    }
  }
}

TEST(AdminRequest, PathAndTokenAreCheckedBeforeAnyConnection) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  struct Case {
    std::string path;
    std::string token;
    std::string message;
  };
  // A line break in the path would end the request line early and turn the rest into header lines,
  // so CR and LF are refused. The case with both a bad path and an empty token fixes the order:
  // the path is checked first.
  const Case cases[] = {
      {"", kToken, "invalid admin path"},
      {"v1/health", kToken, "invalid admin path"},
      {"/v1/health\n", kToken, "invalid admin path"},
      {"/v1/\rhealth", kToken, "invalid admin path"},
      {"/v1/health\r\nX-Injected: 1", kToken, "invalid admin path"},
      {"v1/health", "", "invalid admin path"},
      {"/v1/health", "", "TORVASHEN_SERVER_TOKEN is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<json::Value> r = admin_request(endpoint("127.0.0.1", api.port(), c.token), "POST",
                                          c.path, json::Object{}, kAdminTimeouts);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().message(), c.message);
    // These failures come from the checks themselves and not from a system call, so there is no
    // underlying error to attach.
    EXPECT_EQ(r.failure().cause(), nullptr);
  }
  // Connections are accepted in order, so once this call is answered any
  // connection made by the calls above would have been counted.
  ASSERT_TRUE(
      admin_request(endpoint("127.0.0.1", api.port()), "GET", "/v1/health", {}, kAdminTimeouts)
          .ok());
  // The one connection belongs to the valid call just above; the seven refused calls have added
  // none.
  EXPECT_EQ(api.connection_count(), 1u);
}

// The .invalid top-level domain is reserved and never resolves, so the test needs no network. The
// text of the cause comes from the resolver and varies between systems, so it is only required not
// to be empty.
TEST(AdminRequest, UnresolvableNameFailsWithCause) {
  Result<json::Value> r = admin_request(endpoint("nonexistent.invalid", 39002), "GET", "/v1/health",
                                        {}, kAdminTimeouts);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().message(), "cannot resolve admin endpoint nonexistent.invalid:39002");
  ASSERT_NE(r.failure().cause(), nullptr);
  EXPECT_FALSE(r.failure().cause()->message().empty());
}

TEST(AdminRequest, RefusedConnectionFailsWithCause) {
  RefusingPort v4(AF_INET);
  // IPv4 loopback is required here, while IPv6 is optional: a port of 0 from v6 just leaves ::1
  // out of the targets.
  ASSERT_NE(v4.port(), 0);
  std::vector<std::pair<std::string, uint16_t>> targets = {{"127.0.0.1", v4.port()}};
  RefusingPort v6(AF_INET6);
  if (v6.port() != 0) targets.push_back({"::1", v6.port()});
  for (const auto& [host, port] : targets) {
    SCOPED_TRACE(host);
    Result<json::Value> r =
        admin_request(endpoint(host, port), "GET", "/v1/health", {}, kAdminTimeouts);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().message(),
              "cannot connect to admin endpoint " + host + ":" + std::to_string(port));
    // The outer message is fixed text with the endpoint; the system's reason sits in the cause,
    // whose wording the test leaves open.
    ASSERT_NE(r.failure().cause(), nullptr);
    EXPECT_FALSE(r.failure().cause()->message().empty());
  }
}

TEST(AdminRequest, ConnectGivesUpOnAnAddressThatNeverAnswers) {
  UnansweringPort silent;
  if (!silent.ready()) GTEST_SKIP() << "this system completes connections beyond the backlog";
  // Only the connect limit is shortened, to 200 ms, so the failure can be expected quickly and
  // must come from the connect step.
  Result<json::Value> r = admin_request(endpoint("127.0.0.1", silent.port()), "GET", "/v1/health",
                                        {}, AdminTimeouts{.connect = milliseconds(200)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().message(),
            "cannot connect to admin endpoint 127.0.0.1:" + std::to_string(silent.port()));
  ASSERT_NE(r.failure().cause(), nullptr);
  // A connect that runs out of time has its own wording; the send and receive time-outs below
  // report "operation timed out" instead.
  EXPECT_EQ(r.failure().cause()->message(), "connection timed out");
}

TEST(AdminRequest, AnswersAreDecoded) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // 1 << 20 is 1048576 bytes, which forces the reading loop to gather the answer from many
  // receives.
  std::string big(1 << 20, 'z');  // larger than any single receive
  struct Case {
    const char* name;
    Answer answer;
    std::string value;    // compact JSON of the success value, or
    std::string message;  // the failure message
  };
  // The cases with a false Content-Length fix that the number is neither trusted as a buffer size
  // nor used to cut the body: 1099511627776 is 2^40 bytes for a body of five, and a claim of 2
  // still yields the whole large string. Exactly one of value and message is filled in each case.
  const Case cases[] = {
      {"array", Answer::bytes(http_response(200, "[1,2]")), "[1,2]", ""},
      {"chunked",
       Answer::bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n"),
       R"({"a":1})", ""},
      {"large", Answer::bytes(http_response(200, "\"" + big + "\"")), "\"" + big + "\"", ""},
      // The length only sizes the buffer: the body ends where the peer closes.
      {"length claimed far beyond the body",
       Answer::bytes("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n[1,2]"), "[1,2]", ""},
      {"length claimed beyond the sizing hint",
       Answer::bytes("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n\"" + big + "\""),
       "\"" + big + "\"", ""},
      {"length claimed short of the body",
       Answer::bytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\"" + big + "\""),
       "\"" + big + "\"", ""},
      {"error status", Answer::bytes(http_response(404, R"({"error":"no such player"})")), "",
       "admin request /v1/players/9 failed with HTTP 404: no such player"},
      {"not JSON", Answer::bytes(http_response(503, "busy")), "",
       "invalid JSON from /v1/players/9 (HTTP 503): expected value at line 1 column 1"},
      {"bad status", Answer::bytes("HTTP/1.1 OK\r\n\r\n{}"), "",
       "malformed HTTP status from /v1/players/9"},
      {"closed without answer", Answer::close_silently(), "",
       "malformed HTTP response from /v1/players/9"},
      {"head cut off", Answer::bytes("HTTP/1.1 200 OK\r\nContent-"), "",
       "malformed HTTP response from /v1/players/9"},
  };
  // All answers are queued first and used up in order, so both loops must walk the same cases in
  // the same sequence.
  for (const Case& c : cases) api.enqueue(c.answer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<json::Value> r = admin_request(endpoint("127.0.0.1", api.port()), "GET", "/v1/players/9",
                                          {}, kAdminTimeouts);
    // An empty value marks a case that must fail, so a new success case needs a value that is not
    // empty.
    if (c.value.empty()) {
      ASSERT_FALSE(r.ok()) << json::to_string(*r);
      EXPECT_EQ(r.failure().message(), c.message);
      // The answer did arrive and was judged by its content, so unlike a socket error the failure
      // has no cause.
      EXPECT_EQ(r.failure().cause(), nullptr);
    } else {
      ASSERT_TRUE(r.ok()) << r.failure().message();
      EXPECT_EQ(json::to_string(*r), c.value);
    }
  }
}

// A chunked answer is decoded where it was received; the outcome, success
// or failure, is the one the decoding of the same bytes gives, for chunks
// of every size and for the layouts that stop the decoding early.
TEST(AdminRequest, ChunkedAnswersDecodeAsTheirBytesDo) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  auto chunk = [](std::string_view data) {
    char size[20];
    // Chunk sizes are hexadecimal without a prefix: 4 bytes of data give the size line "4", and 26
    // bytes give "1a".
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
  };
  // A large array cut into chunks of many sizes, one of them empty-looking.
  std::string array = "[";
  // Builds [0,7,14,...,279993] without spaces, which is already the canonical text, so the decoded
  // result can be compared with this string directly.
  for (int i = 0; i < 40000; ++i) array += std::to_string(i * 7) + (i + 1 < 40000 ? "," : "]");
  std::string many = head;
  // The sizes run 1, 4, 13, 40, 121 and so on, kept between 1 and 70001 by the remainder plus one.
  // None is 0, which would end the body early. The position moves on by the old n before n
  // changes, and substr shortens the last piece.
  for (size_t at = 0, n = 1; at < array.size(); at += n, n = n * 3 % 70001 + 1) {
    many += chunk(std::string_view(array).substr(at, n));
  }
  many += "0\r\n\r\n";
  // In the malformed layouts the sizes and the data disagree: size 2 takes "[1" and finds another
  // 1 where CR LF should stand, and size 10 means 16 bytes although four follow. In the layout
  // with CR LF inside the data, size 4 covers "[", CR, LF and "1", which is valid.
  const std::string answers[] = {
      many,
      head + chunk("{\"a\"") + chunk(":1}") + "0\r\n\r\n",
      head + "2\r\n42\r\n1;name=value\r\n7\r\n0\r\n\r\n",  // an extension stops
      head + "2\r\n[11\r\n]\r\n0\r\n\r\n",                 // data without CR LF
      head + "4\r\n[\r\n1\r\n1\r\n]\r\n",                  // CR LF inside data
      head + "2\r\n42\r\n10\r\n1234",                      // a short chunk
      head + chunk("[1,") + chunk("2"),                    // invalid JSON
      head,                                                // no chunk at all
      "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n" +
          chunk(R"({"error":"gone"})") + "0\r\n\r\n",
  };
  for (const std::string& bytes : answers) api.enqueue(Answer::bytes(bytes));
  for (const std::string& bytes : answers) {
    // The trace is cut to 120 bytes because the first answer holds the whole large array.
    SCOPED_TRACE(bytes.substr(0, 120));
    // The expected outcome is computed from the same bytes by the plain decoder, so this loop
    // checks that the two agree and not what the outcome is.
    const Result<TextBlock> expected = decode_admin_response_text("/v1/players", bytes);
    const Result<TextBlock> got = admin_request_text(endpoint("127.0.0.1", api.port()), "GET",
                                                     "/v1/players", {}, kAdminTimeouts);
    ASSERT_EQ(got.ok(), expected.ok()) << (got.ok() ? got->view() : got.failure().message());
    if (got.ok()) {
      EXPECT_EQ(got->view(), expected->view());
    } else {
      EXPECT_EQ(got.failure().message(), expected.failure().message());
    }
  }
  // Agreement alone would also hold if both ways were wrong alike, so the plain decoder is tied
  // here to the known text of the array.
  EXPECT_EQ(decode_admin_response_text("/v1/players", many)->view(), array);
}

TEST(AdminRequest, ResetAfterAnAnswerWholeByItsHeadEndsItAndAnyOtherIsAReadFailure) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  const std::string full = http_response(200, R"({"ok":true})");
  // An error answer that is whole must still be decoded after a reset, so that the caller sees the
  // server's reason and not a read failure.
  const std::string refused = http_response(401, R"({"error":"token rejected"})");
  const std::string unsized = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[1,2]";
  struct Case {
    const char* name;
    std::string sent;     // then the connection is reset
    std::string value;    // the decoded answer, or empty
    std::string message;  // else the failure
  };
  // What counts is whether the head lets the reader know that the answer is complete: by its
  // announced length, or by the last chunk of size 0. Cutting four bytes from the 11-byte body
  // leaves {"ok":t, short of the announced length, so the reset is then a read failure.
  const Case cases[] = {
      {"whole answer", full, R"({"ok":true})", ""},
      {"whole error answer keeps its text", refused, "",
       "admin request /v1/status failed with HTTP 401: token rejected"},
      // Only the close ends such an answer: a reset may have cut it anywhere.
      {"answer without a length", unsized, "", "cannot read admin response /v1/status"},
      {"chunked answer up to its last chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[1,2]\r\n0\r\n\r\n", "[1,2]", ""},
      {"chunked answer before its last chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[1,2]\r\n", "",
       "cannot read admin response /v1/status"},
      {"more than announced", full + " ", R"({"ok":true})", ""},
      {"cut off in the body", full.substr(0, full.size() - 4), "",
       "cannot read admin response /v1/status"},
      {"cut off in the head", full.substr(0, 20), "", "cannot read admin response /v1/status"},
      {"nothing at all", "", "", "cannot read admin response /v1/status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api.enqueue(Answer::reset_after(c.sent));
    Result<json::Value> r =
        admin_request(endpoint("127.0.0.1", api.port()), "GET", "/v1/status", {}, kAdminTimeouts);
    // Both sorts of failure pass through this branch: the decoded HTTP 401 and the reset that cut
    // an answer short.
    if (c.value.empty()) {
      ASSERT_FALSE(r.ok()) << json::to_string(*r);
      EXPECT_EQ(r.failure().message(), c.message);
    } else {
      ASSERT_TRUE(r.ok()) << r.failure().message();
      EXPECT_EQ(json::to_string(*r), c.value);
    }
  }
}

TEST(AdminRequest, ExchangeOutlastingItsLimitFailsNamingPathAndLimit) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  const std::string full = http_response(200, R"({"ok":true})");
  // Every pause is far below the receive time-out; together they pass the
  // limit.
  std::vector<std::string> drips;
  // One piece per byte: at 100 ms apart, 1500 ms are used up after about 15 bytes, which is no
  // more than "HTTP/1.1 200 OK".
  for (char c : full) drips.emplace_back(1, c);
  api.enqueue(Answer::in_pieces(drips, milliseconds(100)));
  const AdminEndpoint target = endpoint("127.0.0.1", api.port());
  Result<json::Value> r =
      admin_request(target, "GET", "/v1/health", {}, AdminTimeouts{.exchange = milliseconds(1500)});
  ASSERT_FALSE(r.ok()) << json::to_string(*r);
  // The exchange limit is named in the message, in milliseconds, which tells it apart from the
  // receive time-out, whose message has no limit.
  EXPECT_EQ(r.failure().message(), "cannot read admin response /v1/health within 1500 ms");
  // The same trickle, quicker, stays within a limit in whole seconds.
  api.enqueue(Answer::in_pieces({full.substr(0, 9), full.substr(9)}, milliseconds(200)));
  // One pause of 200 ms between two pieces stays far within 2000 ms, so a slow answer as such is
  // not a failure.
  Result<json::Value> quick =
      admin_request(target, "GET", "/v1/health", {}, AdminTimeouts{.exchange = milliseconds(2000)});
  ASSERT_TRUE(quick.ok()) << quick.failure().message();
  EXPECT_EQ(json::to_string(*quick), R"({"ok":true})");
}

TEST(AdminRequest, PeerThatResetsBeforeReadingIsAWriteFailure) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  api.enqueue(Answer::reset_at_once());
  // Far more than the socket buffers hold, so the send is still going on
  // when the reset arrives.
  json::Value body = json::Object{{"blob", json::Value::string(std::string(32 << 20, 'a'))}};
  Result<json::Value> r = admin_request(endpoint("127.0.0.1", api.port()), "POST",
                                        "/v1/world/weather", std::move(body), kAdminTimeouts);
  ASSERT_FALSE(r.ok()) << json::to_string(*r);
  EXPECT_EQ(r.failure().message(), "cannot write admin request /v1/world/weather");
  // Only the presence of a cause is checked, since a send on a reset connection can report
  // different errors depending on when the reset is noticed.
  ASSERT_NE(r.failure().cause(), nullptr);
}

TEST(AdminRequest, SendTimesOutOnAPeerThatNeverReads) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  api.enqueue(Answer::never_read());
  // More than the send and receive buffers of a loopback connection hold
  // together, so a send blocks until its time-out.
  json::Value body = json::Object{{"blob", json::Value::string(std::string(64 << 20, 'a'))}};
  // The 64 MiB body cannot drain while the peer does not read, so the shortened send limit is the
  // one that ends the call.
  Result<json::Value> r =
      admin_request(endpoint("127.0.0.1", api.port()), "POST", "/v1/vehicles/spawn",
                    std::move(body), AdminTimeouts{.send = milliseconds(200)});
  ASSERT_FALSE(r.ok()) << json::to_string(*r);
  EXPECT_EQ(r.failure().message(), "cannot write admin request /v1/vehicles/spawn");
  ASSERT_NE(r.failure().cause(), nullptr);
  EXPECT_EQ(r.failure().cause()->message(), "operation timed out");
}

TEST(AdminRequest, AnswerLeftOpenFailsAfterReceiveTimeOut) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // The whole answer is delivered but the connection stays open. Even with a complete body the
  // call waits for the close, so the receive time-out turns it into a failure; a reset at the same
  // point would have ended the answer successfully.
  api.enqueue(Answer::hold_open(http_response(200, R"({"ok":true})")));
  Result<json::Value> r = admin_request(endpoint("127.0.0.1", api.port()), "GET", "/v1/health", {},
                                        AdminTimeouts{.receive = milliseconds(200)});
  ASSERT_FALSE(r.ok()) << json::to_string(*r);
  EXPECT_EQ(r.failure().message(), "cannot read admin response /v1/health");
  ASSERT_NE(r.failure().cause(), nullptr);
  EXPECT_EQ(r.failure().cause()->message(), "operation timed out");
}

TEST(AdminRequest, AnswerInPiecesWithPausesIsReadToTheEndSlow) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // Pieces split inside the status line, the header end and a UTF-8
  // character; together the pauses outlast the connect time-out.
  api.enqueue(Answer::in_pieces({"HTTP/1.1 2", "00 OK\r\nContent-Type: application/json\r\n\r",
                                 "\n{\"name\":\"\xC3", "\xA9\"}"},
                                milliseconds(1100)));
  // Four pieces have three gaps of 1100 ms, at least 3300 ms in all. The default limits must leave
  // room for this, as the receive limit applies to each wait and not to their sum.
  Result<json::Value> r =
      admin_request(endpoint("127.0.0.1", api.port()), "GET", "/v1/health", {}, kAdminTimeouts);
  ASSERT_TRUE(r.ok()) << r.failure().message();
  EXPECT_EQ(json::to_string(*r), "{\"name\":\"\xC3\xA9\"}");
}

TEST(AdminRequest, SendingSideEndsOnceTheAnnouncedAnswerIsInAndTheAnswerEndsAtTheClose) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  struct Case {
    const char* name;
    std::string sent;  // before the request stream ends
    std::string last;  // after it, then the close
    std::string expected;
  };
  const std::string chunked_head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // More after a short announced answer than one receive takes.
  std::string more;
  // Appends ",2" up to ",19999", 108886 bytes in all, so that joined to "[1" and "]" it forms one
  // valid array.
  for (int i = 2; i < 20000; ++i) {
    more += ',';
    more += std::to_string(i);
  }
  // http_response(200, "[1") announces two bytes, and the rest comes only after the client has
  // ended its sending side. Stopping at the announced length would leave the invalid text "[1", so
  // the expected values prove that reading went on to the close.
  const Case cases[] = {
      // The bytes after the announced length still belong to the answer.
      {"Content-Length reached", http_response(200, "[1"), ",2]", "[1,2]"},
      {"far more after it", http_response(200, "[1"), more + "]", "[1" + more + "]"},
      {"empty body announced", http_response(200, ""), "{}", "{}"},
      {"last chunk", chunked_head + "3\r\n[1]\r\n0\r\n\r\n", "", "[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake holds back the last part until the request stream ends. A client that kept its
    // sending side open would wait for the fake while the fake waits for it, and the call would
    // fail by time-out.
    api.enqueue(Answer::after_peer_end(c.sent, c.last));
    Result<json::Value> r =
        admin_request(endpoint("127.0.0.1", api.port()), "GET", "/v1/players", {}, kAdminTimeouts);
    ASSERT_TRUE(r.ok()) << r.failure().message();
    EXPECT_EQ(json::to_string(*r), c.expected);
  }
}

TEST(AdminRequest, EachCallUsesItsOwnConnection) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // The two answers differ so that each result can be matched to its call: the first must get n 1
  // and the second n 2.
  api.enqueue(Answer::bytes(http_response(200, R"({"n":1})")));
  api.enqueue(Answer::bytes(http_response(200, R"({"n":2})")));
  const AdminEndpoint target = endpoint("127.0.0.1", api.port());
  Result<json::Value> first = admin_request(target, "GET", "/v1/players", {}, kAdminTimeouts);
  Result<json::Value> second = admin_request(target, "GET", "/v1/vehicles", {}, kAdminTimeouts);
  ASSERT_TRUE(first.ok()) << first.failure().message();
  ASSERT_TRUE(second.ok()) << second.failure().message();
  EXPECT_EQ(json::to_string(*first), R"({"n":1})");
  EXPECT_EQ(json::to_string(*second), R"({"n":2})");
  // Two calls to the same endpoint must count as two connections; reusing the first one would
  // leave the count at 1.
  EXPECT_EQ(api.connection_count(), 2u);
  const std::vector<test::RecordedRequest> requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request_line(), "GET /v1/players HTTP/1.1");
  EXPECT_EQ(requests[1].request_line(), "GET /v1/vehicles HTTP/1.1");
}

}  // namespace
}  // namespace kvar::admin
