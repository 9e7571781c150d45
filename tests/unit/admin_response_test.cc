// Decoding of admin API answers: header end, status line, chunked coding,
// JSON body and the success rule, each case as raw answer bytes and the
// value or message they must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "admin/response.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::admin {
namespace {

// The message texts below spell this path out again, so a change here must be made there too.
constexpr std::string_view kPath = "/v1/players/42";

// One answer and what both decoders must make of it. check() tells success from failure by whether
// `value` is empty, which works because the JSON text of a value has at least one character.
struct Case {
  const char* name;
  std::string bytes;
  // Exactly one of these: the compact JSON text of the value, or the message
  // (a prefix when `prefix` is set, for reader texts whose column is the
  // reader's own business).
  std::string value;
  // The whole message, with path, status and reader text, so that a change of wording shows up as
  // a failure.
  std::string message;
  bool prefix = false;
};

// Expects success. `value` is compact JSON, without the white space the answer may contain.
Case ok(const char* name, std::string bytes, std::string value) {
  return Case{name, std::move(bytes), std::move(value), "", false};
}
// Expects failure with exactly this message.
Case fails(const char* name, std::string bytes, std::string message) {
  return Case{name, std::move(bytes), "", std::move(message), false};
}
// Expects failure with a message that starts with this text; used where the text stops just before
// the column number.
Case fails_with_prefix(const char* name, std::string bytes, std::string message) {
  return Case{name, std::move(bytes), "", std::move(message), true};
}

// Characters that are awkward to read inside string literals.
const std::string kNoBreakSpace = "\xC2\xA0";
// U+3000, three bytes in UTF-8. It counts as white space between the fields of the status line and
// around a chunk size.
const std::string kIdeographicSpace = "\xE3\x80\x80";
// U+200B has a space in its name but lacks the Unicode white space property, so it must not
// separate fields.
const std::string kZeroWidthSpace = "\xE2\x80\x8B";
// The byte 0xFF occurs nowhere in valid UTF-8.
const std::string kInvalidByte = "\xFF";

// Ends with the blank line, so a case appends its chunks directly.
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kMalformedResponse = "malformed HTTP response from /v1/players/42";
const std::string kMalformedStatus = "malformed HTTP status from /v1/players/42";

// The status line goes in unchanged, odd spacing and bytes included. No Content-Length is sent, so
// the body is simply whatever follows the blank line.
std::string answer(std::string status_line, std::string body) {
  return status_line + "\r\nContent-Type: application/json\r\n\r\n" + body;
}
// The status is part of this message even when it is an error status, as in the case of a 503 with
// plain text.
std::string invalid_json(int status, std::string reader_text) {
  return "invalid JSON from /v1/players/42 (HTTP " + std::to_string(status) + "): " + reader_text;
}
// `detail` is the answer's own error text, or the fixed text "admin request failed" when it has
// none that is usable.
std::string failed(int status, std::string detail) {
  return "admin request /v1/players/42 failed with HTTP " + std::to_string(status) + ": " + detail;
}
// A depth of 2 gives [[]]. The tables use 127, which must be accepted, and 128, which must be
// refused, to pin the depth limit from both sides.
std::string nested_arrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Pins two steps in order. First the header must end in CR LF CR LF, or the response is malformed.
// Then the second field of the first line must be a number from 0 to 65535, or the status is
// malformed. The fields may be separated by any Unicode white space, and neither the first field
// nor the reason is examined.
std::vector<Case> header_and_status_cases() {
  // The number may have one plus sign and leading zeros, and messages print it without them:
  // "+0404" gives 404. 65535 and 0 are therefore statuses that fail the success rule, with a
  // message naming them, while 65536 is not a status at all. A Content-Length of 2 does not
  // shorten the body [1,2], because the decoder takes all bytes after the header.
  return {
      ok("object body", answer("HTTP/1.1 200 OK", R"({"ok":true})"), R"({"ok":true})"),
      ok("array body", answer("HTTP/1.1 200 OK", "[1,2]"), "[1,2]"),
      ok("number body", answer("HTTP/1.1 200 OK", "42"), "42"),
      ok("value then newline", answer("HTTP/1.1 200 OK", "{\"a\":1}\n"), R"({"a":1})"),
      ok("ok false is still success", answer("HTTP/1.1 201 Created", R"({"error":"x","ok":false})"),
         R"({"error":"x","ok":false})"),
      ok("299 is success", answer("HTTP/1.1 299 Whatever", "null"), "null"),
      ok("no header lines at all", "HTTP/1.1 200 OK\r\n\r\n[]", "[]"),
      ok("status line ended by LF alone", "HTTP/1.1 200 OK\nX-A: b\r\n\r\n1", "1"),
      ok("leading zeros", answer("HTTP/1.1 0200 OK", "{}"), "{}"),
      ok("plus sign", answer("HTTP/1.1 +200 OK", "{}"), "{}"),
      ok("two spaces", answer("HTTP/1.1  200 OK", "{}"), "{}"),
      ok("tabs", answer("HTTP/1.1\t200\tOK", "{}"), "{}"),
      ok("vertical tab and form feed", answer("HTTP/1.1\v\f200 OK", "{}"), "{}"),
      ok("no-break space", answer("HTTP/1.1" + kNoBreakSpace + "200 OK", "{}"), "{}"),
      ok("ideographic space", answer("HTTP/1.1" + kIdeographicSpace + "200 OK", "{}"), "{}"),
      ok("no reason phrase", answer("HTTP/1.1 200", "{}"), "{}"),
      ok("invalid UTF-8 in the reason", answer("HTTP/1.1 200 \xFF\xFE", "{}"), "{}"),
      ok("the version is not examined", answer("garbage 200", "{}"), "{}"),
      ok("content length ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[1,2]", "[1,2]"),
      ok("127 nested arrays", answer("HTTP/1.1 200 OK", nested_arrays(127)), nested_arrays(127)),
      fails("empty answer", "", kMalformedResponse),
      fails("three bytes", "\r\n\r", kMalformedResponse),
      fails("no blank line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n{}",
            kMalformedResponse),
      fails("LF LF is no header end", "HTTP/1.1 200 OK\n\n{}", kMalformedResponse),
      fails("exactly CR LF CR LF", "\r\n\r\n", kMalformedStatus),
      fails("empty header block", "\r\n\r\n{}", kMalformedStatus),
      fails("one field only", answer("HTTP/1.1", "{}"), kMalformedStatus),
      fails("one field and trailing space", answer("HTTP/1.1 ", "{}"), kMalformedStatus),
      fails("letter O for zeros", answer("HTTP/1.1 2OO OK", "{}"), kMalformedStatus),
      fails("lone plus", answer("HTTP/1.1 + OK", "{}"), kMalformedStatus),
      fails("lone minus", answer("HTTP/1.1 - OK", "{}"), kMalformedStatus),
      fails("minus sign", answer("HTTP/1.1 -200 OK", "{}"), kMalformedStatus),
      fails("two plus signs", answer("HTTP/1.1 ++200 OK", "{}"), kMalformedStatus),
      fails("above 65535", answer("HTTP/1.1 65536 OK", "{}"), kMalformedStatus),
      fails("far above 64 bits", answer("HTTP/1.1 99999999999999999999999 OK", "{}"),
            kMalformedStatus),
      fails("fraction", answer("HTTP/1.1 200.0 OK", "{}"), kMalformedStatus),
      fails("zero-width space is not white space",
            answer("HTTP/1.1" + kZeroWidthSpace + "200", "{}"), kMalformedStatus),
      fails("invalid UTF-8 in the status", answer("HTTP/1.1 " + kInvalidByte + "200", "{}"),
            kMalformedStatus),
      fails("full-width digits", answer("HTTP/1.1 \xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x90", "{}"),
            kMalformedStatus),
      fails("status only on the second line", "HTTP/1.1\r\n200 OK\r\n\r\n{}", kMalformedStatus),
      fails("65535 is a status", answer("HTTP/1.1 65535 X", "{}"),
            failed(65535, "admin request failed")),
      fails("0 is a status", answer("HTTP/1.1 0 X", "{}"), failed(0, "admin request failed")),
      fails("printed without zeros or sign", answer("HTTP/1.1 +0404 X", R"({"error":"gone"})"),
            failed(404, "gone")),
  };
}

// The body is parsed before the status is judged. A 503 with the text "busy" is therefore reported
// as invalid JSON, and a 204 without a body fails although its status means success.
std::vector<Case> body_cases() {
  // For a parsed body, 200 to 299 is success, with 199 and 300 testing the edges. Outside that
  // range the message takes the "error" member if the body is an object and the member a string.
  // An object such as {"code":7} in its place, or an array as the body, gives the fixed text.
  return {
      fails("204 without a body", "HTTP/1.1 204 No Content\r\n\r\n",
            invalid_json(204, "EOF while parsing a value at line 1 column 0")),
      fails("200 without a body", answer("HTTP/1.1 200 OK", ""),
            invalid_json(200, "EOF while parsing a value at line 1 column 0")),
      fails("HTML page", answer("HTTP/1.1 200 OK", "<!DOCTYPE html><html></html>"),
            invalid_json(200, "expected value at line 1 column 1")),
      fails_with_prefix("two values", answer("HTTP/1.1 200 OK", "{} {}"),
                        invalid_json(200, "trailing characters at line 1 column ")),
      fails("plain text error status", answer("HTTP/1.1 503 Service Unavailable", "busy"),
            invalid_json(503, "expected value at line 1 column 1")),
      fails_with_prefix("128 nested arrays", answer("HTTP/1.1 200 OK", nested_arrays(128)),
                        invalid_json(200, "recursion limit exceeded at line 1 column ")),
      fails("error member", answer("HTTP/1.1 404 Not Found", R"({"error":"no such player"})"),
            failed(404, "no such player")),
      fails("error member not a string", answer("HTTP/1.1 500 X", R"({"error":{"code":7}})"),
            failed(500, "admin request failed")),
      fails("no error member", answer("HTTP/1.1 500 X", R"({"message":"m"})"),
            failed(500, "admin request failed")),
      fails("array body", answer("HTTP/1.1 500 X", "[]"), failed(500, "admin request failed")),
      fails("string body", answer("HTTP/1.1 500 X", R"("error")"),
            failed(500, "admin request failed")),
      fails("302", answer("HTTP/1.1 302 Found", "{}"), failed(302, "admin request failed")),
      fails("100", answer("HTTP/1.1 100 Continue", "{}"), failed(100, "admin request failed")),
      fails("199", answer("HTTP/1.1 199 X", "{}"), failed(199, "admin request failed")),
      fails("300", answer("HTTP/1.1 300 X", R"({"error":"moved"})"), failed(300, "moved")),
  };
}

// The body counts as chunked when the header block contains "transfer-encoding: chunked" in any
// case and at any place, even in the status line or within another field. The match is literal:
// without the space after the colon, or with "gzip, " before the word, the body is parsed as it
// stands.
std::vector<Case> chunked_cases() {
  // A size line is trimmed and read as hexadecimal with an optional plus. Decoding stops, keeping
  // the chunks so far, at a zero size, at a line that is not a number as a whole, or at a size
  // larger than the rest. After "42", a size line of "10" announces 16 bytes; with four left, the
  // chunk is dropped whole and the body is 42. The CR LF after the data may be absent: in
  // "2\r\n[11\r\n]", the data is "[1" and the next size line "1". If the very first line stops
  // decoding, the body is empty and the reader reports an end of file at column 0.
  return {
      ok("two chunks", kChunked + "4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n", R"({"a":1})"),
      ok("upper-case header",
         "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: CHUNKED\r\n\r\n2\r\n42\r\n0\r\n\r\n", "42"),
      ok("marker in the status line", "HTTP/1.1 200 transfer-encoding: chunked\r\n\r\n2\r\n42\r\n",
         "42"),
      ok("marker inside another field",
         "HTTP/1.1 200 OK\r\nX-Note: Transfer-Encoding: chunked!\r\n\r\n"
         "2\r\n42\r\n",
         "42"),
      ok("no space after the colon is not chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n{\"a\":1}", R"({"a":1})"),
      ok("gzip, chunked is not chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n{\"a\":1}", R"({"a":1})"),
      ok("chunk extension stops", kChunked + "2\r\n42\r\n1;name=value\r\n7\r\n0\r\n\r\n", "42"),
      ok("1a;name=value stops",
         kChunked + "2\r\n42\r\n1a;name=value\r\n0123456789abcdefghijklmnop\r\n", "42"),
      ok("short chunk dropped whole", kChunked + "2\r\n42\r\n10\r\n1234", "42"),
      ok("data without CR LF", kChunked + "2\r\n[11\r\n]\r\n0\r\n\r\n", "[1]"),
      ok("hex in either case with plus", kChunked + "+A\r\n[1,2,3,45,\r\na\r\n6,7,8,9,0]\r\n",
         "[1,2,3,45,6,7,8,9,0]"),
      ok("size line trimmed", kChunked + " \t2 \r\n42\r\n", "42"),
      ok("size line trimmed of unicode space",
         kChunked + kNoBreakSpace + "2" + kIdeographicSpace + "\r\n42\r\n", "42"),
      ok("leading zeros in size", kChunked + "0002\r\n42\r\n", "42"),
      ok("trailer ignored", kChunked + "2\r\n42\r\n0\r\nX-Trailer: 1\r\n\r\n", "42"),
      ok("zero size stops even with data after", kChunked + "2\r\n42\r\n0\r\n1\r\n7\r\n", "42"),
      ok("largest size stops", kChunked + "2\r\n42\r\nFFFFFFFFFFFFFFFF\r\n7\r\n", "42"),
      ok("size beyond 64 bits stops", kChunked + "2\r\n42\r\n10000000000000001\r\n7\r\n", "42"),
      ok("one byte left stops", kChunked + "2\r\n42\r\n7", "42"),
      ok("size line without CR LF stops", kChunked + "2\r\n42\r\n10", "42"),
      ok("chunk exactly filling the rest", kChunked + "2\r\n42", "42"),
      ok("CR LF inside chunk data", kChunked + "4\r\n[\r\n1\r\n1\r\n]\r\n", "[1]"),
      fails("minus size stops at once", kChunked + "-2\r\n42\r\n",
            invalid_json(200, "EOF while parsing a value at line 1 column 0")),
      fails("lone plus stops at once", kChunked + "+\r\n42\r\n",
            invalid_json(200, "EOF while parsing a value at line 1 column 0")),
      fails("empty size line stops at once", kChunked + "\r\n42\r\n",
            invalid_json(200, "EOF while parsing a value at line 1 column 0")),
      fails("invalid UTF-8 size stops", kChunked + kInvalidByte + "2\r\n42\r\n",
            invalid_json(200, "EOF while parsing a value at line 1 column 0")),
      fails("empty chunked body", kChunked,
            invalid_json(200, "EOF while parsing a value at line 1 column 0")),
      fails("chunked error answer",
            std::string("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n") +
                "10\r\n{\"error\":\"gone\"}\r\n0\r\n\r\n",
            failed(404, "gone")),
  };
}

// Both decoders are checked: the value one, and the text one of the answers
// passed on, which must give the same text or exactly the same message.
void check(const Case& c) {
  // Adds the case name to every failure reported below, since all cases of a table share these
  // lines.
  SCOPED_TRACE(c.name);
  // Both decoders get the same bytes, so each table row tests two functions.
  Result<json::Value> result = decode_admin_response(kPath, c.bytes);
  Result<TextBlock> text = decode_admin_response_text(kPath, c.bytes);
  if (!c.value.empty()) {
    // Must be fatal, because the next line reads the value, which a failed result does not have.
    ASSERT_TRUE(result.ok()) << result.failure().message();
    EXPECT_EQ(json::to_string(*result), c.value);
    ASSERT_TRUE(text.ok()) << text.failure().message();
    // The text decoder is held to the same compact form, not to the body as received: for a body
    // of {"a":1} followed by a newline, its text must come without the newline.
    EXPECT_EQ(text->view(), c.value);
    return;
  }
  ASSERT_FALSE(result.ok()) << json::to_string(*result);
  // The reader's text is part of the message itself, so no separate cause may be attached.
  EXPECT_EQ(result.failure().cause(), nullptr);
  if (c.prefix) {
    // Compares just the leading part. A message shorter than the expected prefix is not padded and
    // so fails the comparison.
    EXPECT_EQ(result.failure().message().substr(0, c.message.size()), c.message);
  } else {
    EXPECT_EQ(result.failure().message(), c.message);
  }
  ASSERT_FALSE(text.ok()) << text->view();
  // Compares the full messages even for a prefix case, so the two decoders must agree on the
  // column that the table leaves open.
  EXPECT_EQ(text.failure().message(), result.failure().message());
  EXPECT_EQ(text.failure().cause(), nullptr);
}

// Answers passed on that are not JSON, refused at every kind of place: the
// message, with its line and column, is the reader's own.
std::vector<Case> invalid_pass_through_cases() {
  // A list of players over five lines that stops after the second player. The last line has four
  // spaces and 22 characters, which is where column 26 in the first case comes from.
  const std::string players =
      "{\n  \"ok\": true,\n  \"players\": [\n    {\"id\":1,\"name\":\"Zo\xC3\xAB\"},\n"
      "    {\"id\":2,\"name\":\"a\\tb\"}";
  return {
      fails("list missing its ]}", answer("HTTP/1.1 200 OK", players),
            invalid_json(200, "EOF while parsing a list at line 5 column 26")),
      fails("list missing its }", answer("HTTP/1.1 200 OK", players + "\n  ]"),
            invalid_json(200, "EOF while parsing an object at line 6 column 3")),
      fails("members out of order, then a bad value",
            answer("HTTP/1.1 200 OK", R"({"b":1,"a":[1,2,tru]})"),
            invalid_json(200, "expected ident at line 1 column 20")),
      fails("invalid UTF-8 in a key", answer("HTTP/1.1 200 OK", "{\"a\xC3\x28\":1}"),
            invalid_json(200, "invalid unicode code point at line 1 column 4")),
      fails("control byte in a long string",
            answer("HTTP/1.1 200 OK", "[\"" + std::string(40, 'x') + "\x01\"]"),
            invalid_json(200,
                         "control character (\\u0000-\\u001F) found while parsing a string at "
                         "line 1 column 43")),
      fails("lone surrogate", answer("HTTP/1.1 200 OK", R"({"a":"\udc00"})"),
            invalid_json(200, "invalid unicode code point at line 1 column 12")),
      fails("number out of range", answer("HTTP/1.1 200 OK", "[1e400]"),
            invalid_json(200, "number out of range at line 1 column 6")),
      fails("trailing comma in an object", answer("HTTP/1.1 200 OK", "{\"a\":1,}"),
            invalid_json(200, "trailing comma at line 1 column 8")),
      fails("second value after white space", answer("HTTP/1.1 200 OK", "{}\n\n  []"),
            invalid_json(200, "trailing characters at line 3 column 3")),
      fails("cut inside a chunked string", kChunked + "6\r\n[\"abcd\r\n0\r\n\r\n",
            invalid_json(200, "EOF while parsing a string at line 1 column 6")),
  };
}

TEST(AdminResponse, HeaderEndAndStatus) {
  // A fatal assertion inside check() returns from check() alone, so the remaining cases still run
  // and one run shows every failing row.
  for (const Case& c : header_and_status_cases()) check(c);
}

TEST(AdminResponse, BodyAndSuccessRule) {
  for (const Case& c : body_cases()) check(c);
}

TEST(AdminResponse, ChunkedCoding) {
  for (const Case& c : chunked_cases()) check(c);
}

// These cases matter most for the text decoder, which must refuse bad JSON with the reader's own
// message instead of passing it on.
TEST(AdminResponse, InvalidPassThroughAnswers) {
  for (const Case& c : invalid_pass_through_cases()) check(c);
}

TEST(AdminResponse, PathOnlyNamedInMessages) {
  // The status "x" is not a number, which is the quickest way to a message with the path in it.
  // The query must appear there unchanged.
  Result<json::Value> r = decode_admin_response("/v1/audit?lines=5", "HTTP/1.1 x\r\n\r\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().message(), "malformed HTTP status from /v1/audit?lines=5");
}

// The header end found while the answer arrives in every split of it into
// two and three receives, CR LF CR LF straddling the splits included, gives
// the position a search of the whole answer gives.
TEST(AdminResponse, HeaderEndFoundAcrossReceives) {
  // Besides an ordinary answer there are near misses such as CR CR LF before the first match at
  // position 7, with a second match overlapping it at 9; the bare marker, found at 0; and an
  // answer cut one byte short, where nothing may be found.
  const std::string answers[] = {
      "HTTP/1.1 200 OK\r\nA: b\r\n\r\n{}",
      "\r\r\n\r\r\n\n\r\n\r\n\r\n",
      "\r\n\r\n",
      "HTTP/1.1 200 OK\r\n\r",
  };
  for (const std::string& bytes : answers) {
    SCOPED_TRACE(bytes);
    const size_t expected = bytes.find("\r\n\r\n");
    for (size_t a = 0; a <= bytes.size(); ++a) {
      // b starts at a, so a receive that brings nothing new is covered, as is an empty first one.
      for (size_t b = a; b <= bytes.size(); ++b) {
        // A new finder for each split, so that nothing remembered from one sequence of receives
        // reaches the next.
        HeaderEndFinder finder;
        // Each call passes everything received so far, not just the new bytes. The results of the
        // first two calls are overwritten, as only the position after the last receive is
        // compared.
        size_t found = finder.find(std::string_view(bytes).substr(0, a));
        found = finder.find(std::string_view(bytes).substr(0, b));
        found = finder.find(bytes);
        // For the incomplete answer both sides are npos.
        EXPECT_EQ(found, expected) << a << " " << b;
      }
    }
  }
}

// What one scan of the header block takes from it.
TEST(AdminResponse, HeaderBlockScan) {
  struct HeadCase {
    const char* name;
    std::string block;  // without the CR LF CR LF
    // Empty when the first line has no valid number as its second field.
    std::optional<uint16_t> status;
    bool chunked;
    // Empty when no line after the first gives a usable length.
    std::optional<uint64_t> content_length;
  };
  // The facts are found independently. "transfer-encoding: chunked 200" has "chunked" as its
  // second field and so no status, yet it still marks the body as chunked. "Content-Length: 5" as
  // the first line gives status 5 and no length. Of two lengths the first counts. Unlike the
  // chunked marker, a length needs no space after its colon.
  const HeadCase cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 12", 200, false, 12},
      {"any case, no space", "HTTP/1.1 404 x\r\nCONTENT-length:7", 404, false, 7},
      {"a length in the first line is its status", "Content-Length: 5\r\nX: y", 5, false,
       std::nullopt},
      {"no digits", "HTTP/1.1 200 OK\r\nContent-Length: x", 200, false, std::nullopt},
      {"first of two", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 9", 200, false, 3},
      {"chunked in any case", "HTTP/1.1 201 OK\r\nTRANSFER-Encoding: Chunked", 201, true,
       std::nullopt},
      {"chunked in the status line", "transfer-encoding: chunked 200", std::nullopt, true,
       std::nullopt},
      {"chunked after invalid UTF-8", "HTTP/1.1 200 \xFF\r\n\xE2\x80transfer-encoding: chunked",
       200, true, std::nullopt},
      {"no space after the colon", "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked", 200, false,
       std::nullopt},
      {"status after invalid UTF-8", "\xC3 0200\r", 200, false, std::nullopt},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The text after the blank line gives the scan something beyond the header block, as in an
    // answer with a body.
    const std::string bytes = c.block + "\r\n\r\nbody";
    const ResponseHead head = scan_response_head(bytes, c.block.size());
    EXPECT_EQ(head.header_end, c.block.size());
    // The body starts after the four bytes of CR LF CR LF.
    EXPECT_EQ(head.body_begin(), c.block.size() + 4);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.chunked, c.chunked);
    EXPECT_EQ(head.content_length, c.content_length);
  }
}

// When the answer received so far is whole by what its head announces.
TEST(AdminResponse, WholeAnswerByItsHead) {
  const std::string sized = "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string plain = "HTTP/1.1 200\r\n\r\n";
  // Hides the outer Case within this test; these rows hold a state of receiving instead of a
  // decoded result.
  struct Case {
    const char* name;
    std::string received;
    // Has three states: whole, not yet whole, and empty when the head announces neither a length
    // nor chunks, so the bytes alone cannot settle it.
    std::optional<bool> whole;
  };
  // A length is met once at least that many body bytes are in, so three bytes for a length of 2
  // are whole. The chunked case with a zero inside its data ends in the same bytes as a last
  // chunk, but that zero is the third byte of a chunk of 3. The answer is therefore unfinished,
  // and looking at its tail alone would get this wrong.
  const Case cases[] = {
      {"length short", sized + "{", false},
      {"length met", sized + "{}", true},
      {"length passed", sized + "{} ", true},
      {"chunks, last one in", chunked + "2\r\n{}\r\n0\r\n\r\n", true},
      {"chunks, no data", chunked + "0\r\n\r\n", true},
      {"chunks, last one to come", chunked + "2\r\n{}\r\n", false},
      {"chunks, a zero inside data", chunked + "3\r\n{}0\r\n\r\n", false},
      {"nothing announced", plain + "{", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position is searched for here rather than worked out by hand, so the test runs finder,
    // scan and is_whole together.
    const ResponseHead head = scan_response_head(c.received, HeaderEndFinder().find(c.received));
    EXPECT_EQ(head.is_whole(c.received), c.whole);
  }
}

// A 50 MB answer in chunks of many sizes, split across JSON tokens and
// multi-byte characters, decodes to exactly the array that was sent.
TEST(AdminResponse, LargeChunkedAnswer) {
  constexpr size_t kElements = 50'000;
  // Multi-byte characters, so that chunk ends fall inside some of them.
  const std::string element = "\xC3\xA9\xE2\x82\xAC" + std::string(995, 'x');
  std::string json = "[";
  for (size_t i = 0; i < kElements; ++i) {
    if (i > 0) json += ',';
    json += '"';
    // The index makes every element different, so a lost, repeated or swapped piece shows up in
    // the comparison at the end.
    json += std::to_string(i);
    json += element;
    json += '"';
  }
  json += ']';
  // Keeps the test at its intended size if the element or the count is changed.
  ASSERT_GT(json.size(), 50'000'000u);

  // Used in turn until the text is used up. The tiny sizes cut through characters and numbers, and
  // the large ones span hundreds of elements.
  const size_t sizes[] = {1, 2, 3, 7, 4093, 65536, 1'000'003, 13};
  std::string bytes = kChunked;
  // Room for the data plus about one percent for size lines and line ends, to avoid copying the
  // large string as it grows.
  bytes.reserve(json.size() + json.size() / 100 + 64);
  size_t pos = 0;
  for (size_t k = 0; pos < json.size(); ++k) {
    // The last chunk is shortened to what is left, so the sizes add up to exactly the length of
    // the text.
    const size_t n = std::min(sizes[k % std::size(sizes)], json.size() - pos);
    char size_line[32];
    // Switches between lower-case and upper-case hexadecimal digits: 4093 is written as ffd and 13
    // as D. The buffer has room for 16 digits, CR LF and the terminating NUL.
    std::snprintf(size_line, sizeof size_line, k % 2 == 0 ? "%zx\r\n" : "%zX\r\n", n);
    bytes += size_line;
    bytes.append(json, pos, n);
    bytes += "\r\n";
    pos += n;
  }
  // The zero-size chunk and the empty line that end the coding.
  bytes += "0\r\n\r\n";

  Result<json::Value> result = decode_admin_response(kPath, bytes);
  ASSERT_TRUE(result.ok()) << result.failure().message();
  // Checked first because the next line treats the value as an array.
  ASSERT_TRUE(result->is_array());
  const json::Array& array = result->as_array();
  ASSERT_EQ(array.size(), kElements);
  for (size_t i = 0; i < kElements; ++i) {
    ASSERT_TRUE(array[i].is_string());
    // Fatal, so that a shift in the data stops the test at the first wrong element instead of
    // printing thousands of long strings.
    ASSERT_EQ(array[i].as_string(), std::to_string(i) + element) << "element " << i;
  }
}

}  // namespace
}  // namespace kvar::admin
