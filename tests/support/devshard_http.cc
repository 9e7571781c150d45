#include "support/devshard_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kvar::test {
namespace {

using Clock = std::chrono::steady_clock;

bool send_all(int fd, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

HttpAnswer broken(HttpAnswer answer, std::string problem) {
  answer.well_formed = false;
  answer.problem = std::move(problem);
  return answer;
}

}  // namespace

Exchange raw_exchange(uint16_t port, std::string_view bytes, const ExchangeOptions& options) {
  Exchange result;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return result;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return result;
  }
  result.connected = true;
  // A server that refuses early may reset the connection while we send;
  // what it answered is still read below.
  send_all(fd, bytes);
  if (options.abandon) {
    ::close(fd);
    return result;
  }
  if (options.half_close) ::shutdown(fd, SHUT_WR);
  const auto deadline = Clock::now() + options.timeout;
  char buf[65536];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      result.closed_by_server = true;
      break;
    }
    result.raw.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return result;
}

std::string admin_request_text(std::string_view method, std::string_view target,
                               std::string_view token, std::string_view body, uint16_t port) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!token.empty()) text += "Authorization: Bearer " + std::string(token) + "\r\n";
  text += "Content-Type: application/json\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += body;
  return text;
}

std::optional<std::string> HttpAnswer::field(std::string_view lower_name) const {
  for (const auto& [name, value] : fields) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

HttpAnswer parse_http_answer(std::string_view raw) {
  HttpAnswer answer;
  const size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return broken(answer, "no end of head");
  std::string_view head = raw.substr(0, head_end);
  std::string_view rest = raw.substr(head_end + 4);

  size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  if (status_line.substr(0, 9) != "HTTP/1.1 " || status_line.size() < 12) {
    return broken(answer, "bad status line: " + std::string(status_line));
  }
  for (char c : status_line.substr(9, 3)) {
    if (c < '0' || c > '9') return broken(answer, "bad status code");
    answer.status = answer.status * 10 + (c - '0');
  }
  while (line_end != std::string_view::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line =
        head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return broken(answer, "header line without colon");
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    answer.fields.emplace_back(lower(line.substr(0, colon)), std::string(value));
  }

  const std::optional<std::string> coding = answer.field("transfer-encoding");
  const std::optional<std::string> length = answer.field("content-length");
  if (coding) {
    if (lower(*coding) != "chunked") return broken(answer, "unknown transfer coding");
    if (length) return broken(answer, "both Content-Length and chunked");
    answer.chunked = true;
    while (true) {
      const size_t crlf = rest.find("\r\n");
      if (crlf == std::string_view::npos) return broken(answer, "chunk size line not ended");
      size_t size = 0;
      std::string_view size_text = rest.substr(0, crlf);
      if (size_text.empty()) return broken(answer, "empty chunk size");
      for (char c : size_text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return broken(answer, "bad chunk size " + std::string(size_text));
        size = size * 16 + static_cast<size_t>(digit);
      }
      rest.remove_prefix(crlf + 2);
      if (size == 0) {
        if (rest != "\r\n") return broken(answer, "bytes after the last chunk");
        break;
      }
      if (rest.size() < size + 2 || rest.substr(size, 2) != "\r\n") {
        return broken(answer, "chunk cut short");
      }
      answer.body.append(rest.substr(0, size));
      ++answer.chunks;
      rest.remove_prefix(size + 2);
    }
  } else {
    if (!length) return broken(answer, "neither Content-Length nor chunked");
    if (std::to_string(rest.size()) != *length) {
      return broken(answer, "Content-Length " + *length + " but " + std::to_string(rest.size()) +
                                " body bytes");
    }
    answer.body = std::string(rest);
  }
  answer.well_formed = true;
  return answer;
}

}  // namespace kvar::test
