#include "mcp/stdio_loop.h"

#include <cstring>
#include <vector>

#include "base/unicode.h"
#include "json/reader.h"
#include "json/writer.h"
#include "mcp/jsonrpc.h"

namespace kvar::mcp {
namespace {

// Splits the input into lines, reading through a buffer.
class LineReader {
 public:
  explicit LineReader(InputStream& in) : in_(in), buffer_(1 << 16) {}

  // Reads up to and including the next LF, or to the end of input. An empty
  // `line` after a successful call means the input has ended.
  Status next(std::string& line) {
    line.clear();
    for (;;) {
      if (begin_ < end_) {
        const char* start = buffer_.data() + begin_;
        const void* lf = std::memchr(start, '\n', end_ - begin_);
        if (lf != nullptr) {
          const size_t n = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
          line.append(start, n);
          begin_ += n;
          return {};
        }
        line.append(start, end_ - begin_);
        begin_ = end_;
      }
      if (eof_) return {};
      auto n = in_.read(buffer_.data(), buffer_.size());
      if (!n.ok()) return n.failure();
      begin_ = 0;
      end_ = *n;
      if (*n == 0) eof_ = true;
    }
  }

 private:
  InputStream& in_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

// Replies up to this size go out in one write; larger ones in pieces of it,
// so that a huge admin answer is never copied into one reply text.
constexpr size_t kReplyChunk = 1 << 20;

// `buffer` is the caller's, kept across replies so that its memory is reused.
Status write_reply(OutputStream& out, const json::Value& reply, std::string& buffer) {
  return json::write_streamed(reply, "\n", buffer, kReplyChunk,
                              [&](std::string_view piece) { return out.write_all(piece); });
}

}  // namespace

Status write_reply(OutputStream& out, const json::Value& reply) {
  std::string buffer;
  return write_reply(out, reply, buffer);
}

namespace {

// Answers one line (without its line ending) on `out`: nothing for a blank
// line or a message due no reply, the parse-error line for text that is not
// JSON, otherwise the handler's reply.
Status answer_line(const ServerConfig& config, std::string_view line, OutputStream& out,
                   std::string& reply_buffer) {
  if (unicode::is_all_white_space(line)) return {};
  json::ParseNotes notes;
  auto parsed = json::parse(line, notes);
  if (!parsed.ok()) return out.write_all(parse_error_reply_line());
  auto reply = handle_message(config, std::move(parsed).value(), notes);
  if (!reply) return {};
  return write_reply(out, *reply, reply_buffer);
}

}  // namespace

std::string process_line(const ServerConfig& config, std::string_view line) {
  StringOutput out;
  std::string buffer;
  (void)answer_line(config, line, out, buffer);  // memory output cannot fail
  return out.data();
}

Status serve_stdio(const ServerConfig& config, InputStream& in, OutputStream& out) {
  LineReader reader(in);
  std::string line;
  std::string reply_buffer;
  for (;;) {
    if (Status s = reader.next(line); !s.ok()) return s;
    if (line.empty()) return {};
    if (!unicode::is_valid_utf8(line)) return Failure("stream did not contain valid UTF-8");
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n') {
      text.remove_suffix(1);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    if (Status s = answer_line(config, text, out, reply_buffer); !s.ok()) return s;
    // A rare huge reply made of many small values must not pin its memory.
    if (reply_buffer.capacity() > 4 * kReplyChunk) std::string().swap(reply_buffer);
  }
}

}  // namespace kvar::mcp
