/* The benchmark driver: starts an MCP server over pipes, as an MCP client
 * would, and times requests with the monotonic clock. Results are JSON
 * lines on standard output, one per measurement.
 *
 *   driver run     [common] --counts P,L,H,Y [--dump DIR] -- SERVER ARGS...
 *       one process: initialize, then ping xP, tools/list xL, kvar_health
 *       call xH, kvar_players call xY one at a time (latency of each
 *       request, server CPU per request), VmHWM after those, then the same
 *       four pipelined (one thread writes every request while this one
 *       reads the replies; time per request).
 *   driver startup [common] --count N -- SERVER ARGS...
 *       N spawns, each timed from just before fork to the initialize reply.
 *   driver scale   [common] --size BYTES --count N -- SERVER ARGS...
 *       one process: kvar_players xN (answers of about BYTES), latency,
 *       CPU and VmHWM before and after.
 *   driver era     [common] --counts P,L,H,Y -- SERVER ARGS...
 *       one process: initialize, then tools/list xL, kvar_health call xH and
 *       kvar_players call xY, each request sent once as the handshake era
 *       and once with the 2026-07-28 per-request _meta, alternately, so
 *       both eras meet the same machine; latency and server CPU per era.
 *   common: --name NAME --round R
 *
 * Every reply is checked: a reply that is not a result, is a tool error, or
 * is far shorter than a good reply of the same scenario counts as an error
 * (reported as "errors"; the first one is shown on standard error). A reply
 * carrying another id than its request, or a server that closes its output,
 * ends the driver with status 1. Every run is bounded by an alarm. */
#include "bench_util.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

static const char* g_name = "server";
static int g_round = 0;
static pid_t g_child = -1;

static const char kInitialize[] =
    "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
    "\"2024-11-05\",\"capabilities\":{},\"clientInfo\":{\"name\":\"kvar-bench\",\"version\":"
    "\"1.0\"}}}\n";
static const char kInitialized[] =
    "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n";

typedef enum { PING, LIST, HEALTH, PLAYERS, KINDS } kind;
static const char* const kKindName[KINDS] = {"ping", "tools_list", "kvar_health", "kvar_players"};

/* The request line of `k` with id `id`, written to `out` (at least 256 bytes). */
static size_t request_line(kind k, long id, char* out) {
  switch (k) {
    case PING:
      return (size_t)sprintf(out, "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"ping\"}\n", id);
    case LIST:
      return (size_t)sprintf(out, "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"tools/list\"}\n",
                             id);
    case HEALTH:
    case PLAYERS:
      return (size_t)sprintf(out,
                             "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"tools/call\",\"params\":"
                             "{\"name\":\"%s\",\"arguments\":{}}}\n",
                             id, kKindName[k]);
    default:
      return 0;
  }
}

static void on_alarm(int sig) {
  (void)sig;
  static const char msg[] = "driver: time limit reached, stopping the server\n";
  if (write(2, msg, sizeof msg - 1) < 0) {
  }
  if (g_child > 0) kill(g_child, SIGKILL);
  _exit(3);
}

typedef struct {
  pid_t pid;
  int to;   /* server's standard input */
  int from; /* server's standard output */
  line_reader reader;
} server;

static void spawn(server* s, char** argv) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) < 0 || pipe2(out, O_CLOEXEC) < 0) die("pipe");
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execvp(argv[0], argv);
    fprintf(stderr, "driver: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  s->pid = g_child = pid;
  s->to = in[1];
  s->from = out[0];
  reader_init(&s->reader, s->from);
}

/* Closes the server's input and waits for it to end (killing it after 20 s);
 * returns its CPU time in ns from wait4. */
static int64_t finish(server* s) {
  close(s->to);
  struct rusage ru;
  int status = 0;
  int64_t deadline = now_ns() + 20 * (int64_t)1000000000;
  for (;;) {
    pid_t r = wait4(s->pid, &status, WNOHANG, &ru);
    if (r == s->pid) break;
    if (r < 0 && errno != EINTR) die("wait4");
    if (now_ns() > deadline) {
      fprintf(stderr, "driver: %s did not end after its input closed; killing it\n", g_name);
      kill(s->pid, SIGKILL);
      deadline = INT64_MAX;
    }
    usleep(2000);
  }
  close(s->from);
  free(s->reader.buf);
  g_child = -1;
  return ((int64_t)ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000000 +
         ((int64_t)ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1000;
}

static void fail(const char* what, const char* line, size_t len) {
  fprintf(stderr, "driver: %s: %s: %.*s\n", g_name, what, (int)(len > 300 ? 300 : len), line);
  if (g_child > 0) kill(g_child, SIGKILL);
  exit(1);
}

static void send_all(server* s, const char* p, size_t len) {
  if (write_all(s->to, p, len) < 0) die("write to server");
}

static char* next_reply(server* s, size_t* len) {
  char* line = reader_next(&s->reader, len);
  if (!line) {
    errno = EPIPE;
    fail("server closed its output", "", 0);
  }
  return line;
}

/* The request line of `k` in the modern era: the same request with the
 * 2026-07-28 per-request _meta (written to `out`, at least 1024 bytes). */
static size_t modern_request_line(kind k, long id, char* out) {
  static const char kMeta[] =
      "\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\","
      "\"io.modelcontextprotocol/clientCapabilities\":{},\"io.modelcontextprotocol/clientInfo\":"
      "{\"name\":\"kvar-bench\",\"version\":\"1.0\"}}";
  if (k == LIST)
    return (size_t)sprintf(out,
                           "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"tools/list\","
                           "\"params\":{%s}}\n",
                           id, kMeta);
  return (size_t)sprintf(out,
                         "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"tools/call\",\"params\":"
                         "{%s,\"name\":\"%s\",\"arguments\":{}}}\n",
                         id, kMeta, kKindName[k]);
}

static int contains(const char* hay, size_t n, const char* needle) {
  return memmem(hay, n, needle, strlen(needle)) != NULL;
}

/* Whether a reply is a failure: not a result, a tool error, or far shorter
 * than a good reply of the same scenario (`good` bytes, 0 when none yet).
 * The first failure of a scenario is shown on standard error. */
static int failed(kind k, const char* line, size_t len, size_t good, long* errors) {
  int bad = good > 0 && len + 8 < good;
  if (!bad && len < 65536) {
    bad = !contains(line, len, "\"result\"") ||
          ((k == HEALTH || k == PLAYERS) && contains(line, len, "\"isError\":true"));
  }
  if (bad && (*errors)++ == 0) {
    fprintf(stderr, "driver: %s: failed reply to %s: %.*s\n", g_name, kKindName[k],
            (int)(len > 300 ? 300 : len), line);
  }
  return bad;
}

/* The reply carries "id":ID near one of its ends. */
static void check_id(long id, const char* line, size_t len) {
  char pat[32];
  int n = snprintf(pat, sizeof pat, "\"id\":%ld", id);
  size_t edge = len < 48 ? len : 48;
  const char* a = memmem(line, edge, pat, (size_t)n);
  const char* b = memmem(line + len - edge, edge, pat, (size_t)n);
  const char* hit = a ? a : b;
  if (!hit || (hit[n] != ',' && hit[n] != '}')) fail("reply carries another id", line, len);
}

static void dump_reply(const char* dir, const char* what, const char* line, size_t len) {
  if (!dir) return;
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.%s.json", dir, g_name, what);
  FILE* f = fopen(path, "wb");
  if (!f) die(path);
  fwrite(line, 1, len, f);
  fputc('\n', f);
  fclose(f);
}

static void initialize(server* s, const char* dump) {
  send_all(s, kInitialize, sizeof kInitialize - 1);
  size_t len;
  char* line = next_reply(s, &len);
  if (!contains(line, len, "\"protocolVersion\"")) fail("bad initialize reply", line, len);
  dump_reply(dump, "initialize", line, len);
  send_all(s, kInitialized, sizeof kInitialized - 1);
}

static void header(FILE* out, const char* kind_text) {
  fprintf(out, "{\"kind\":\"%s\",\"server\":\"%s\",\"round\":%d,", kind_text, g_name, g_round);
}

static long next_id = 1;

/* One request at a time; prints the latency line and returns the reply size. */
static size_t sequential(server* s, kind k, long count, const char* dump) {
  samples lat = {0};
  char req[256];
  size_t good = 0, req_len = 0;
  long errors = 0;
  int64_t cpu0 = process_cpu_ns(s->pid), stat0 = process_stat_cpu_ns(s->pid);
  for (long i = 0; i < count; ++i) {
    long id = next_id++;
    req_len = request_line(k, id, req);
    int64_t t0 = now_ns();
    send_all(s, req, req_len);
    size_t len;
    char* line = next_reply(s, &len);
    int64_t t1 = now_ns();
    samples_add(&lat, t1 - t0);
    check_id(id, line, len);
    if (!failed(k, line, len, good, &errors) && good == 0) {
      good = len;
      dump_reply(dump, kKindName[k], line, len);
    }
  }
  int64_t cpu1 = process_cpu_ns(s->pid), stat1 = process_stat_cpu_ns(s->pid);
  header(stdout, "seq");
  fprintf(stdout, "\"scenario\":\"%s\",", kKindName[k]);
  print_latency_fields(stdout, &lat);
  fprintf(stdout,
          ",\"cpu_us_per_req\":%.3f,\"stat_cpu_us_per_req\":%.3f,\"reply_bytes\":%zu,"
          "\"request_bytes\":%zu,\"errors\":%ld}\n",
          (double)(cpu1 - cpu0) / 1e3 / (double)count,
          (double)(stat1 - stat0) / 1e3 / (double)count, good + 1, req_len, errors);
  fflush(stdout);
  free(lat.v);
  return good;
}

typedef struct {
  int fd;
  const char* buf;
  size_t len;
} writer_job;

static void* writer_main(void* arg) {
  writer_job* job = (writer_job*)arg;
  if (write_all(job->fd, job->buf, job->len) < 0) die("write to server");
  return NULL;
}

/* All requests written by one thread while this one reads the replies. */
static void pipelined(server* s, kind k, long count) {
  char* buf = (char*)xmalloc((size_t)count * 256);
  size_t len = 0;
  for (long i = 0; i < count; ++i) len += request_line(k, next_id++, buf + len);
  writer_job job = {s->to, buf, len};
  pthread_t writer;
  int64_t cpu0 = process_cpu_ns(s->pid), stat0 = process_stat_cpu_ns(s->pid);
  int64_t t0 = now_ns();
  if (pthread_create(&writer, NULL, writer_main, &job) != 0) die("pthread_create");
  size_t good = 0;
  long errors = 0;
  for (long i = 0; i < count; ++i) {
    size_t n;
    char* line = next_reply(s, &n);
    if (!failed(k, line, n, good, &errors) && good == 0) good = n;
  }
  int64_t t1 = now_ns();
  pthread_join(writer, NULL);
  int64_t cpu1 = process_cpu_ns(s->pid), stat1 = process_stat_cpu_ns(s->pid);
  header(stdout, "pipe");
  fprintf(stdout,
          "\"scenario\":\"%s\",\"n\":%ld,\"per_req_us\":%.3f,\"total_ms\":%.3f,"
          "\"cpu_us_per_req\":%.3f,\"stat_cpu_us_per_req\":%.3f,\"errors\":%ld}\n",
          kKindName[k], count, (double)(t1 - t0) / 1e3 / (double)count, (double)(t1 - t0) / 1e6,
          (double)(cpu1 - cpu0) / 1e3 / (double)count,
          (double)(stat1 - stat0) / 1e3 / (double)count, errors);
  fflush(stdout);
  free(buf);
}

static void print_rss(server* s, const char* after) {
  header(stdout, "rss");
  fprintf(stdout, "\"after\":\"%s\",\"hwm_kb\":%ld,\"rss_kb\":%ld}\n", after,
          process_status_kb(s->pid, "VmHWM"), process_status_kb(s->pid, "VmRSS"));
  fflush(stdout);
}

static void run_mode(char** argv, long counts[KINDS], const char* dump) {
  server s;
  spawn(&s, argv);
  initialize(&s, dump);
  for (int k = 0; k < KINDS; ++k) sequential(&s, (kind)k, counts[k], dump);
  print_rss(&s, "sequential");
  for (int k = 0; k < KINDS; ++k) pipelined(&s, (kind)k, counts[k]);
  print_rss(&s, "pipelined");
  int64_t cpu = finish(&s);
  header(stdout, "exit");
  fprintf(stdout, "\"cpu_total_ms\":%.3f}\n", (double)cpu / 1e6);
}

static void startup_mode(char** argv, long count) {
  samples lat = {0};
  samples cpu = {0};
  for (long i = 0; i < count; ++i) {
    server s;
    int64_t t0 = now_ns();
    spawn(&s, argv);
    send_all(&s, kInitialize, sizeof kInitialize - 1);
    size_t len;
    char* line = next_reply(&s, &len);
    int64_t t1 = now_ns();
    if (!contains(line, len, "\"protocolVersion\"")) fail("bad initialize reply", line, len);
    samples_add(&lat, t1 - t0);
    samples_add(&cpu, finish(&s));
  }
  header(stdout, "startup");
  fprintf(stdout, "\"scenario\":\"startup\",");
  print_latency_fields(stdout, &lat);
  fprintf(stdout, ",\"cpu_median_us\":%.3f}\n", samples_quantile(&cpu, 0.5) / 1e3);
  free(lat.v);
  free(cpu.v);
}

static void scale_mode(char** argv, long size, long count) {
  server s;
  spawn(&s, argv);
  initialize(&s, NULL);
  long hwm0 = process_status_kb(s.pid, "VmHWM");
  samples lat = {0};
  char req[256];
  size_t good = 0;
  long errors = 0;
  int64_t cpu0 = process_cpu_ns(s.pid);
  for (long i = 0; i < count; ++i) {
    long id = next_id++;
    size_t req_len = request_line(PLAYERS, id, req);
    int64_t t0 = now_ns();
    send_all(&s, req, req_len);
    size_t len;
    char* line = next_reply(&s, &len);
    samples_add(&lat, now_ns() - t0);
    if (!failed(PLAYERS, line, len, good, &errors) && good == 0) good = len;
  }
  int64_t cpu1 = process_cpu_ns(s.pid);
  long hwm = process_status_kb(s.pid, "VmHWM");
  finish(&s);
  header(stdout, "scale");
  fprintf(stdout, "\"size\":%ld,\"reply_bytes\":%zu,\"errors\":%ld,", size, good + 1, errors);
  print_latency_fields(stdout, &lat);
  fprintf(stdout, ",\"hwm0_kb\":%ld,\"hwm_kb\":%ld,\"cpu_us_per_req\":%.3f}\n", hwm0, hwm,
          (double)(cpu1 - cpu0) / 1e3 / (double)count);
  free(lat.v);
}

/* Handshake-era and modern requests of each kind, alternately, on one
 * process; one latency line per kind and era. */
static void era_mode(char** argv, long counts[KINDS]) {
  static const char* const kEra[2] = {"legacy", "modern"};
  server s;
  spawn(&s, argv);
  initialize(&s, NULL);
  for (int k = LIST; k < KINDS; ++k) {
    if (counts[k] <= 0) continue;
    samples lat[2] = {{0}, {0}};
    int64_t cpu[2] = {0, 0};
    size_t good[2] = {0, 0};
    long errors[2] = {0, 0};
    char req[1024];
    for (long i = 0; i < counts[k]; ++i) {
      for (int e = 0; e < 2; ++e) {
        long id = next_id++;
        size_t req_len = e ? modern_request_line((kind)k, id, req) : request_line((kind)k, id, req);
        int64_t stat0 = process_stat_cpu_ns(s.pid);
        int64_t t0 = now_ns();
        send_all(&s, req, req_len);
        size_t len;
        char* line = next_reply(&s, &len);
        int64_t t1 = now_ns();
        cpu[e] += process_stat_cpu_ns(s.pid) - stat0;
        samples_add(&lat[e], t1 - t0);
        check_id(id, line, len);
        int bad = failed((kind)k, line, len, good[e], &errors[e]);
        if (e && !bad && len < 65536 && !contains(line, len, "\"resultType\":\"complete\"")) {
          if (errors[e]++ == 0) fprintf(stderr, "driver: %s: modern reply without resultType\n", g_name);
          bad = 1;
        }
        if (!bad && good[e] == 0) good[e] = len;
      }
    }
    for (int e = 0; e < 2; ++e) {
      header(stdout, "era");
      fprintf(stdout, "\"scenario\":\"%s\",\"era\":\"%s\",", kKindName[k], kEra[e]);
      print_latency_fields(stdout, &lat[e]);
      fprintf(stdout, ",\"stat_cpu_us_per_req\":%.3f,\"reply_bytes\":%zu,\"errors\":%ld}\n",
              (double)cpu[e] / 1e3 / (double)counts[k], good[e] + 1, errors[e]);
      free(lat[e].v);
    }
    fflush(stdout);
  }
  finish(&s);
}

static void usage(void) {
  fprintf(stderr,
          "usage: driver run|era|startup|scale --name NAME --round R [--counts P,L,H,Y] [--count N]\n"
          "              [--size BYTES] [--dump DIR] [--time-limit SECONDS] -- SERVER ARGS...\n");
  exit(2);
}

int main(int argc, char** argv) {
  if (argc < 2) usage();
  const char* mode = argv[1];
  long counts[KINDS] = {20000, 2000, 2000, 50};
  long count = 30, size = 0, limit = 1800;
  const char* dump = NULL;
  int i = 2;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "--") == 0) {
      ++i;
      break;
    }
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    if (strcmp(a, "--name") == 0)
      g_name = v;
    else if (strcmp(a, "--round") == 0)
      g_round = atoi(v);
    else if (strcmp(a, "--count") == 0)
      count = atol(v);
    else if (strcmp(a, "--size") == 0)
      size = atol(v);
    else if (strcmp(a, "--dump") == 0)
      dump = v;
    else if (strcmp(a, "--time-limit") == 0)
      limit = atol(v);
    else if (strcmp(a, "--counts") == 0) {
      if (sscanf(v, "%ld,%ld,%ld,%ld", &counts[0], &counts[1], &counts[2], &counts[3]) != 4)
        usage();
    } else
      usage();
  }
  if (i >= argc) usage();
  char** server_argv = argv + i;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGALRM, on_alarm);
  alarm((unsigned)limit);
  if (strcmp(mode, "run") == 0)
    run_mode(server_argv, counts, dump);
  else if (strcmp(mode, "era") == 0)
    era_mode(server_argv, counts);
  else if (strcmp(mode, "startup") == 0)
    startup_mode(server_argv, count);
  else if (strcmp(mode, "scale") == 0)
    scale_mode(server_argv, size, count);
  else
    usage();
  return 0;
}
