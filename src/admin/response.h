// Decoding of one complete admin API answer, and the byte rules of its
// header block. A pure function of the path (used only in messages) and the
// received bytes.
//
// The header block is every byte before the first CR LF CR LF; fewer than 4
// bytes, or no such sequence, is a malformed answer. The block is scanned
// once, for three things only:
//  - the status code: the second field of the first line (up to the first
//    LF, one CR before it dropped), fields split at runs of Unicode
//    White_Space after invalid UTF-8 became U+FFFD; decimal digits with an
//    optional single "+", leading zeros allowed, 0 to 65535;
//  - chunked coding: "transfer-encoding: chunked" anywhere in the block with
//    ASCII letters compared without case, exactly one space after the colon;
//  - the Content-Length: a line beginning with "content-length:" (any case),
//    spaces, then decimal digits.
// Neither the length nor the chunks ever cut the body, whose end is where the
// admin API closes the connection; they size the receive buffer and tell
// whether an answer ended by a reset had arrived whole.
// Every other header field is ignored. The body is every byte after the
// CR LF CR LF, chunk-decoded when the block says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/text_block.h"
#include "json/selection.h"
#include "json/value.h"

namespace kvar::admin {

// Finds the end of the header block while the answer arrives. Each call
// looks only at the bytes added since the previous one, plus the three
// before them (a CR LF CR LF may straddle two receives), so finding it costs
// time linear in the answer however it is split.
class HeaderEndFinder {
 public:
  static constexpr size_t kNotFound = std::string_view::npos;

  // `received` is everything received so far; each call's text begins with
  // the previous call's. Returns the position of the first CR LF CR LF, or
  // kNotFound; once found, the same position on every later call.
  size_t find(std::string_view received);

 private:
  size_t scanned_ = 0;  // positions before this hold no match start
  size_t found_ = kNotFound;
};

// What the header block of an answer says.
struct ResponseHead {
  size_t header_end = 0;                   // position of the CR LF CR LF
  std::optional<uint16_t> status;          // nullopt: a malformed status line
  bool chunked = false;                    // the body is chunk-coded
  std::optional<uint64_t> content_length;  // the announced body size, if any

  // The position of the first body byte.
  size_t body_begin() const { return header_end + 4; }

  // Whether `received` (the answer so far, head included) holds the whole
  // answer as the head announces it: with chunked coding, once the body ends
  // with the last chunk (a size line of 0) and no trailer; otherwise once the
  // Content-Length bytes are in. nullopt when the head announces neither.
  std::optional<bool> is_whole(std::string_view received) const;
};

// Undoes the chunked coding of the `size` bytes of a body at `data` where
// they lie: the decoded data ends up at `data`, and its size is returned.
// The decoding is the one every decode below applies to a chunked body.
size_t decode_chunks_in_place(char* data, size_t size);

// Scans the header block of `bytes` that ends at `header_end` (from
// HeaderEndFinder).
ResponseHead scan_response_head(std::string_view bytes, size_t header_end);

Result<json::Value> decode_admin_response(std::string_view path, std::string_view bytes);

// The same decision, but a successful answer's JSON comes back as its
// canonical compact text (members sorted, as the JSON writer writes it)
// without building a value: the fast path for answers passed on unchanged.
Result<TextBlock> decode_admin_response_text(std::string_view path, std::string_view bytes);

// The same decision, but of a successful answer only what `selection` asks
// for is built (see json/selection.h); the answer is still checked whole.
Result<json::Value> decode_admin_response_selected(std::string_view path, std::string_view bytes,
                                                   const json::Selection& selection);

// All three again, for a caller that has already scanned the head of `bytes`.
Result<json::Value> decode_admin_response(std::string_view path, std::string_view bytes,
                                          const ResponseHead& head);
Result<TextBlock> decode_admin_response_text(std::string_view path, std::string_view bytes,
                                             const ResponseHead& head);
Result<json::Value> decode_admin_response_selected(std::string_view path, std::string_view bytes,
                                                   const ResponseHead& head,
                                                   const json::Selection& selection);

}  // namespace kvar::admin
