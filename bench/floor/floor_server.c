/* The floor server: answers the benchmark's stdio MCP messages with no JSON
 * work at all, to show what a reply costs when nothing but the bytes are
 * moved. The id is copied from the request text, the method and tool name
 * are found by substring search, and:
 *   initialize, ping, shutdown, tools/list: a canned reply (the tools/list
 *     result is read from a file, so it has the same bytes as kvar-mcp's);
 *   tools/call kvar_health, kvar_players, kvar_vehicles: one GET of the admin
 *     API over a fresh connection with the same six request lines as kvar-mcp,
 *     read until the admin API closes, and the body wrapped verbatim into a
 *     fixed reply template (escaped once as the text content, and copied as
 *     structuredContent when it is an object), written with one write.
 * Usage: floor_server --admin-url http://127.0.0.1:PORT [--list-result FILE]
 * The bearer token comes from TORVASHEN_SERVER_TOKEN. */
#include "bench_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

typedef struct {
  char* p;
  size_t len, cap;
} buffer;

static void reserve(buffer* b, size_t extra) {
  if (b->len + extra <= b->cap) return;
  size_t cap = b->cap ? b->cap : 4096;
  while (cap < b->len + extra) cap *= 2;
  b->p = (char*)xrealloc(b->p, cap);
  b->cap = cap;
}

static void append(buffer* b, const char* s, size_t n) {
  reserve(b, n);
  memcpy(b->p + b->len, s, n);
  b->len += n;
}

static void append_str(buffer* b, const char* s) {
  append(b, s, strlen(s));
}

/* Appends `s`, JSON text, with every LF (and a CR before it) turned into a
 * space: white space to JSON either way (strings hold no raw line breaks),
 * and the reply stays one line. Text without line breaks is copied as it
 * is. */
static void append_one_line(buffer* b, const char* s, size_t n) {
  reserve(b, n);
  char* o = b->p + b->len;
  memcpy(o, s, n);
  for (char* q = o; (q = memchr(q, '\n', (size_t)(o + n - q))) != NULL; ++q) {
    *q = ' ';
    if (q > o && q[-1] == '\r') q[-1] = ' ';
  }
  b->len += n;
}

/* Appends `s` escaped for the inside of a JSON string. */
static void append_escaped(buffer* b, const char* s, size_t n) {
  static const char hex[] = "0123456789abcdef";
  reserve(b, 6 * n);
  char* o = b->p + b->len;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    if (c >= 0x20 && c != '"' && c != '\\') {
      *o++ = (char)c;
      continue;
    }
    *o++ = '\\';
    switch (c) {
      case '"':
        *o++ = '"';
        break;
      case '\\':
        *o++ = '\\';
        break;
      case '\n':
        *o++ = 'n';
        break;
      case '\r':
        *o++ = 'r';
        break;
      case '\t':
        *o++ = 't';
        break;
      case '\b':
        *o++ = 'b';
        break;
      case '\f':
        *o++ = 'f';
        break;
      default:
        *o++ = 'u';
        *o++ = '0';
        *o++ = '0';
        *o++ = hex[c >> 4];
        *o++ = hex[c & 15];
    }
  }
  b->len = (size_t)(o - b->p);
}

static struct sockaddr_in g_admin;
static char g_host_line[128];
static const char* g_token = "";

/* The request text of a GET of `path`, the six lines kvar-mcp sends. */
static void request_text(buffer* b, const char* path) {
  b->len = 0;
  append_str(b, "GET ");
  append_str(b, path);
  append_str(b, " HTTP/1.1\r\n");
  append_str(b, g_host_line);
  append_str(b, "Authorization: Bearer ");
  append_str(b, g_token);
  append_str(
      b, "\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

/* One exchange: connect, send, read until close. Returns 0 on success. */
static int fetch(const buffer* request, buffer* response) {
  response->len = 0;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&g_admin, sizeof g_admin) < 0 ||
      write_all(fd, request->p, request->len) < 0) {
    close(fd);
    return -1;
  }
  for (;;) {
    reserve(response, 1 << 16);
    ssize_t n = read(fd, response->p + response->len, response->cap - response->len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    response->len += (size_t)n;
  }
  close(fd);
  return 0;
}

static const char kInitializeResult[] =
    "{\"capabilities\":{\"tools\":{}},\"instructions\":\"floor server of the kvar-mcp benchmark\","
    "\"protocolVersion\":\"2024-11-05\",\"serverInfo\":{\"name\":\"kvar-bench-floor\",\"version\":"
    "\"1.0\"}}";

static const char* g_list_result = "{\"tools\":[]}";

static char* read_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) die(path);
  buffer b = {0};
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) append(&b, chunk, n);
  fclose(f);
  while (b.len > 0 && (b.p[b.len - 1] == '\n' || b.p[b.len - 1] == '\r')) --b.len;
  append(&b, "", 1);
  return b.p;
}

/* The id's text in `line` (up to the next , or } after "id":), or NULL. */
static const char* find_id(const char* line, size_t len, size_t* id_len) {
  const char* p = memmem(line, len, "\"id\":", 5);
  if (!p) return NULL;
  p += 5;
  const char *end = line + len, *q = p;
  while (q < end && *q != ',' && *q != '}') ++q;
  *id_len = (size_t)(q - p);
  return p;
}

static int has(const char* line, size_t len, const char* needle) {
  return memmem(line, len, needle, strlen(needle)) != NULL;
}

static const char* tool_path(const char* line, size_t len) {
  if (has(line, len, "\"name\":\"kvar_health\"")) return "/v1/health";
  if (has(line, len, "\"name\":\"kvar_players\"")) return "/v1/players";
  if (has(line, len, "\"name\":\"kvar_vehicles\"")) return "/v1/vehicles";
  return NULL;
}

static void result_text(buffer* out, const char* text) {
  append_str(out, "{\"content\":[{\"text\":\"");
  append_escaped(out, text, strlen(text));
  append_str(out, "\",\"type\":\"text\"}],\"isError\":true}");
}

/* The result of a tool call: the admin body wrapped verbatim. */
static void tool_result(buffer* out, const char* line, size_t len) {
  static buffer request, response;
  const char* path = tool_path(line, len);
  if (!path) {
    result_text(out, "unknown tool");
    return;
  }
  request_text(&request, path);
  if (fetch(&request, &response) < 0) {
    result_text(out, "cannot reach the admin API");
    return;
  }
  const char* end = memmem(response.p, response.len, "\r\n\r\n", 4);
  if (!end || response.len < 12 || memcmp(response.p + 9, "200", 3) != 0) {
    result_text(out, "admin request failed");
    return;
  }
  const char* body = end + 4;
  size_t body_len = response.len - (size_t)(body - response.p);
  append_str(out, "{\"content\":[{\"text\":\"");
  append_escaped(out, body, body_len);
  append_str(out, "\",\"type\":\"text\"}],\"isError\":false");
  if (body_len > 0 && body[0] == '{') {
    append_str(out, ",\"structuredContent\":");
    append_one_line(out, body, body_len);
  }
  append_str(out, "}");
}

static int parse_admin_url(const char* url) {
  const char* p = url;
  if (strncmp(p, "http://", 7) != 0) return -1;
  p += 7;
  const char* colon = strrchr(p, ':');
  if (!colon) return -1;
  char host[64];
  size_t n = (size_t)(colon - p);
  if (n >= sizeof host) return -1;
  memcpy(host, p, n);
  host[n] = 0;
  int port = atoi(colon + 1);
  memset(&g_admin, 0, sizeof g_admin);
  g_admin.sin_family = AF_INET;
  g_admin.sin_port = htons((uint16_t)port);
  if (inet_pton(AF_INET, host, &g_admin.sin_addr) != 1) return -1;
  snprintf(g_host_line, sizeof g_host_line, "Host: %s:%d\r\n", host, port);
  return 0;
}

int main(int argc, char** argv) {
  const char* url = "http://127.0.0.1:39002";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--admin-url") == 0)
      url = argv[i + 1];
    else if (strcmp(argv[i], "--list-result") == 0)
      g_list_result = read_file(argv[i + 1]);
  }
  if (parse_admin_url(url) < 0) {
    fprintf(stderr, "floor_server: bad admin url %s\n", url);
    return 2;
  }
  const char* token = getenv("TORVASHEN_SERVER_TOKEN");
  if (token) g_token = token;
  signal(SIGPIPE, SIG_IGN);

  line_reader in;
  reader_init(&in, 0);
  buffer out = {0};
  size_t len;
  char* line;
  while ((line = reader_next(&in, &len)) != NULL) {
    size_t id_len;
    const char* id = find_id(line, len, &id_len);
    if (!id) continue; /* a notification */
    out.len = 0;
    append_str(&out, "{\"id\":");
    append(&out, id, id_len);
    append_str(&out, ",\"jsonrpc\":\"2.0\",\"result\":");
    if (has(line, len, "\"method\":\"tools/call\""))
      tool_result(&out, line, len);
    else if (has(line, len, "\"method\":\"tools/list\""))
      append_str(&out, g_list_result);
    else if (has(line, len, "\"method\":\"initialize\""))
      append_str(&out, kInitializeResult);
    else
      append_str(&out, "{}");
    append_str(&out, "}\n");
    if (write_all(1, out.p, out.len) < 0) return 1;
  }
  return 0;
}
