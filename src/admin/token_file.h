// The admin token from a file: the endpoint may name a file that holds it
// (start-up then leaves the token variable unread, so the token is empty).
// The file is read when a call needs the token, so a token replaced in the
// file is used from the next call on.
// The file's contents, without one final LF or CR LF, are the token; a file
// that cannot be read, is empty, holds more than one line, a NUL byte or
// text that is not UTF-8 fails the call with a message that names the file
// and the cause, never its contents. Files that others may read are
// accepted, as the common secret stores mount them that way.
#pragma once

#include <string>

#include "admin/endpoint.h"
#include "base/failure.h"

namespace kvar::admin {

// The largest token file read; tokens are a few dozen bytes.
constexpr size_t kMaxTokenFileBytes = 65536;

// The token held in the file at `path`.
Result<std::string> read_token_file(const std::string& path);

// The endpoint for one call: with a token file, the file is read once and
// the outcome holds for every request of the call (and for the check that
// keeps the token out of its result): the token on success, otherwise the
// failure's message in `token_file_failure`. Without a token file, a copy.
AdminEndpoint endpoint_for_call(const AdminEndpoint& endpoint);

// The token a request sends: the endpoint's token, the failure of the call's
// file read, the token file read now, or "TORVASHEN_SERVER_TOKEN is not set".
Result<std::string> request_token(const AdminEndpoint& endpoint);

}  // namespace kvar::admin
