/* The pipe round-trip floor: a parent and a child process exchanging
 * one-line messages over a pair of pipes, with the request and reply sizes
 * of an MCP exchange, and nothing else. It shows what the transport alone
 * costs: no parsing, no admin request.
 * Usage: pipe_floor --label L --request-bytes R --reply-bytes S --count N
 *                   [--pipelined 1] [--round R]
 * Sequential: one request at a time, latency of each round trip. Pipelined:
 * one thread writes every request while the parent reads the replies; time
 * per request. Prints one JSON line. */
#include "bench_util.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

static void child(int in, int out, size_t reply_bytes) {
  char* reply = (char*)xmalloc(reply_bytes);
  memset(reply, 'x', reply_bytes - 1);
  reply[reply_bytes - 1] = '\n';
  line_reader r;
  reader_init(&r, in);
  size_t len;
  while (reader_next(&r, &len) != NULL) {
    if (write_all(out, reply, reply_bytes) < 0) _exit(1);
  }
  _exit(0);
}

typedef struct {
  int fd;
  const char* buf;
  size_t len;
} job;

static void* writer(void* arg) {
  job* j = (job*)arg;
  if (write_all(j->fd, j->buf, j->len) < 0) die("write");
  return NULL;
}

int main(int argc, char** argv) {
  const char* label = "pipe";
  size_t request_bytes = 64, reply_bytes = 64;
  long count = 1000, round = 0;
  int pipelined = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char *a = argv[i], *v = argv[i + 1];
    if (strcmp(a, "--label") == 0)
      label = v;
    else if (strcmp(a, "--request-bytes") == 0)
      request_bytes = (size_t)atol(v);
    else if (strcmp(a, "--reply-bytes") == 0)
      reply_bytes = (size_t)atol(v);
    else if (strcmp(a, "--count") == 0)
      count = atol(v);
    else if (strcmp(a, "--pipelined") == 0)
      pipelined = atoi(v);
    else if (strcmp(a, "--round") == 0)
      round = atol(v);
  }
  if (request_bytes < 2) request_bytes = 2;
  if (reply_bytes < 2) reply_bytes = 2;
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) < 0 || pipe2(from_child, O_CLOEXEC) < 0) die("pipe");
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    close(to_child[1]);
    close(from_child[0]);
    child(to_child[0], from_child[1], reply_bytes);
  }
  close(to_child[0]);
  close(from_child[1]);

  char* request = (char*)xmalloc(request_bytes);
  memset(request, 'r', request_bytes - 1);
  request[request_bytes - 1] = '\n';
  line_reader r;
  reader_init(&r, from_child[0]);
  size_t len;
  printf("{\"kind\":\"%s\",\"server\":\"pipe_floor\",\"round\":%ld,\"scenario\":\"%s\",",
         pipelined ? "pipe" : "seq", round, label);
  if (!pipelined) {
    samples lat = {0};
    for (long i = 0; i < count; ++i) {
      int64_t t0 = now_ns();
      if (write_all(to_child[1], request, request_bytes) < 0) die("write");
      if (!reader_next(&r, &len)) die("read");
      samples_add(&lat, now_ns() - t0);
    }
    print_latency_fields(stdout, &lat);
  } else {
    size_t total = request_bytes * (size_t)count;
    char* all = (char*)xmalloc(total);
    for (long i = 0; i < count; ++i)
      memcpy(all + (size_t)i * request_bytes, request, request_bytes);
    job j = {to_child[1], all, total};
    pthread_t t;
    int64_t t0 = now_ns();
    if (pthread_create(&t, NULL, writer, &j) != 0) die("pthread_create");
    for (long i = 0; i < count; ++i)
      if (!reader_next(&r, &len)) die("read");
    int64_t t1 = now_ns();
    pthread_join(t, NULL);
    printf("\"n\":%ld,\"per_req_us\":%.3f,\"total_ms\":%.3f", count,
           (double)(t1 - t0) / 1e3 / (double)count, (double)(t1 - t0) / 1e6);
  }
  printf(",\"request_bytes\":%zu,\"reply_bytes\":%zu}\n", request_bytes, reply_bytes);
  close(to_child[1]);
  waitpid(pid, NULL, 0);
  return 0;
}
