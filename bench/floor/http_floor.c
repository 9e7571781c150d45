/* The HTTP floor: sequential GETs of one admin path, each over a fresh
 * loopback connection with the six request lines kvar-mcp sends, reading
 * until the admin API closes. It shows what the admin exchange alone costs.
 * Usage: http_floor --port P --path PATH --count N [--label L] [--round R]
 *                   [--size BYTES]
 * The bearer token comes from TORVASHEN_SERVER_TOKEN. Prints one JSON line. */
#include "bench_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

int main(int argc, char** argv) {
  const char *path = "/v1/health", *label = NULL;
  long count = 1000, round = 0, size = 0;
  int port = 39002;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char *a = argv[i], *v = argv[i + 1];
    if (strcmp(a, "--port") == 0)
      port = atoi(v);
    else if (strcmp(a, "--path") == 0)
      path = v;
    else if (strcmp(a, "--count") == 0)
      count = atol(v);
    else if (strcmp(a, "--label") == 0)
      label = v;
    else if (strcmp(a, "--round") == 0)
      round = atol(v);
    else if (strcmp(a, "--size") == 0)
      size = atol(v);
  }
  const char* token = getenv("TORVASHEN_SERVER_TOKEN");
  char request[1024];
  int request_len = snprintf(request, sizeof request,
                             "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n"
                             "Content-Type: application/json\r\nContent-Length: 0\r\n"
                             "Connection: close\r\n\r\n",
                             path, port, token ? token : "");
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  size_t cap = 1 << 16, got = 0;
  char* buf = (char*)xmalloc(cap);
  samples lat = {0};
  for (long i = 0; i < count; ++i) {
    int64_t t0 = now_ns();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    if (connect(fd, (struct sockaddr*)&addr, sizeof addr) < 0) die("connect");
    if (write_all(fd, request, (size_t)request_len) < 0) die("send");
    got = 0;
    for (;;) {
      if (cap - got < (1 << 16)) {
        cap *= 2;
        buf = (char*)xrealloc(buf, cap);
      }
      ssize_t n = read(fd, buf + got, cap - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) die("recv");
      if (n == 0) break;
      got += (size_t)n;
    }
    close(fd);
    samples_add(&lat, now_ns() - t0);
    if (got < 12 || memcmp(buf + 9, "200", 3) != 0) {
      fprintf(stderr, "http_floor: %s answered: %.80s\n", path, buf);
      return 1;
    }
  }
  printf("{\"kind\":\"%s\",\"server\":\"http_floor\",\"round\":%ld,\"scenario\":\"%s\",",
         size ? "scale" : "seq", round, label ? label : path);
  if (size) printf("\"size\":%ld,", size);
  print_latency_fields(stdout, &lat);
  printf(",\"response_bytes\":%zu}\n", got);
  return 0;
}
