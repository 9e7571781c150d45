#include "mcp/stdio_loop.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/unicode.h"
#include "json/reader.h"
#include "json/writer.h"
#include "mcp/error_codes.h"
#include "mcp/jsonrpc.h"

namespace kvar::mcp {
namespace {

// Splits the input into lines, reading through a buffer.
class LineReader {
 public:
  // The buffer is not filled beforehand: only the bytes read into it count.
  explicit LineReader(InputStream& in) : in_(in), buffer_(new char[kBufferSize]) {}

  // Reads up to and including the next LF, or to the end of input. An empty
  // `line` after a successful call means the input has ended. When `line`
  // cannot grow (std::bad_alloc), the bytes not yet taken stay in the
  // reader, so that skip_rest() can pass over them.
  Status next(std::string& line) {
    line.clear();
    line_size_ = 0;
    return take(&line);
  }

  // Reads and drops the rest of the current line, up to and including its
  // LF or to the end of input.
  Status skip_rest() { return take(nullptr); }

  // The bytes of the current line read so far, taken or skipped.
  size_t line_size() const { return line_size_; }

 private:
  Status take(std::string* line) {
    for (;;) {
      if (begin_ < end_) {
        const char* start = buffer_.get() + begin_;
        const void* lf = std::memchr(start, '\n', end_ - begin_);
        const size_t n = lf != nullptr
                             ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1
                             : end_ - begin_;
        if (line != nullptr) line->append(start, n);
        begin_ += n;
        line_size_ += n;
        if (lf != nullptr) return {};
      }
      if (eof_) return {};
      auto n = in_.read(buffer_.get(), kBufferSize);
      if (!n.ok()) return n.failure();
      begin_ = 0;
      end_ = *n;
      if (*n == 0) eof_ = true;
    }
  }

  static constexpr size_t kBufferSize = 1 << 16;

  InputStream& in_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t line_size_ = 0;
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

// The reply to a message that could not be held or handled in the memory
// available (JSON-RPC's internal error). `id` is null when the message could
// not be read far enough to know it.
std::string out_of_memory_reply(const json::Value& id, size_t size) {
  const std::string message =
      "message of " + std::to_string(size) + " bytes is too large for the memory available";
  try {
    json::Object error{{"code", json::Value::integer(kInternalError)},
                       {"message", json::Value::string(message)}};
    json::Object reply{
        {"error", std::move(error)}, {"id", id}, {"jsonrpc", json::Value::string("2.0")}};
    return json::to_string(reply) + "\n";
  } catch (const std::bad_alloc&) {
    return "{\"error\":{\"code\":" + std::to_string(kInternalError) + ",\"message\":\"" + message +
           "\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";
  }
}

// Answers one line (without its line ending) on `out`: nothing for a blank
// line or a message due no reply, the parse-error line for text that is not
// JSON, otherwise the handler's reply. Memory running out while the message
// is read or handled gets the out-of-memory reply instead, after everything
// held for it is released; while its reply is being written, it ends the run
// (part of the line may be out already).
Status answer_line(const ServerConfig& config, admin::AdminApi& admin, std::string_view line,
                   OutputStream& out, std::string& reply_buffer) {
  if (unicode::is_all_white_space(line)) return {};
  bool parsed_ok = false;
  bool writing = false;
  std::optional<json::Value> id;
  try {
    json::ParseNotes notes;
    auto parsed = json::parse(line, notes);
    if (!parsed.ok()) return out.write_all(parse_error_reply_line());
    parsed_ok = true;
    if (const json::Value* given = parsed->get("id")) id = *given;
    auto reply = handle_message(config, admin, std::move(parsed).value(), notes, line);
    if (!reply) return {};
    writing = true;
    return write_reply(out, *reply, reply_buffer);
  } catch (const std::bad_alloc&) {
    std::string().swap(reply_buffer);
    if (writing) return Failure("not enough memory to write a reply");
    if (parsed_ok && !id) return {};  // a notification: no reply is due
    return out.write_all(out_of_memory_reply(id ? *id : json::Value(), line.size()));
  }
}

}  // namespace

std::string process_line(const ServerConfig& config, admin::AdminApi& admin,
                         std::string_view line) {
  StringOutput out;
  std::string buffer;
  (void)answer_line(config, admin, line, out, buffer);  // memory output cannot fail
  return out.data();
}

std::string process_line(const ServerConfig& config, std::string_view line) {
  admin::SocketAdminApi admin(config.admin, admin::kAdminTimeouts);
  return process_line(config, admin, line);
}

Status serve_stdio(const ServerConfig& config, InputStream& in, OutputStream& out) {
  admin::SocketAdminApi admin(config.admin, admin::kAdminTimeouts);
  return serve_stdio(config, admin, in, out);
}

Status serve_stdio(const ServerConfig& config, admin::AdminApi& admin, InputStream& in,
                   OutputStream& out) {
  LineReader reader(in);
  std::string line;
  std::string reply_buffer;
  for (;;) {
    bool held = true;
    try {
      if (Status s = reader.next(line); !s.ok()) return s;
    } catch (const std::bad_alloc&) {
      held = false;
    }
    if (!held) {
      // A line too long for the memory available: dropped whole, answered
      // with an error, and the loop goes on.
      std::string().swap(line);
      if (Status s = reader.skip_rest(); !s.ok()) return s;
      if (Status s = out.write_all(out_of_memory_reply(json::Value(), reader.line_size()));
          !s.ok()) {
        return s;
      }
      continue;
    }
    if (line.empty()) return {};
    if (!unicode::is_valid_utf8(line)) return Failure("stream did not contain valid UTF-8");
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n') {
      text.remove_suffix(1);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    if (Status s = answer_line(config, admin, text, out, reply_buffer); !s.ok()) return s;
    // A rare huge reply made of many small values must not pin its memory.
    if (reply_buffer.capacity() > 4 * kReplyChunk) std::string().swap(reply_buffer);
  }
}

}  // namespace kvar::mcp
