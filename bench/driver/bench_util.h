/* Helpers shared by the benchmark driver and the floor programs: the
 * monotonic clock, whole writes, a buffered line reader that hands out each
 * line in place (lines of any length), latency statistics, and a few
 * /proc readings of another process (CPU time, peak resident set).
 * Header-only, C11 with POSIX; every program is one translation unit. */
#ifndef KVAR_BENCH_UTIL_H
#define KVAR_BENCH_UTIL_H

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Nanoseconds of the monotonic clock. */
static inline int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static inline void die(const char* what) {
  fprintf(stderr, "bench: %s: %s\n", what, strerror(errno));
  exit(1);
}

static inline void* xmalloc(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) die("malloc");
  return p;
}

static inline void* xrealloc(void* p, size_t n) {
  p = realloc(p, n ? n : 1);
  if (!p) die("realloc");
  return p;
}

/* Writes all `len` bytes; returns 0, or -1 on an error. */
static inline int write_all(int fd, const char* p, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += n;
    len -= (size_t)n;
  }
  return 0;
}

/* Buffered line reader over a file descriptor. */
typedef struct {
  int fd;
  char* buf;
  size_t cap, start, end, scanned;
} line_reader;

static inline void reader_init(line_reader* r, int fd) {
  r->fd = fd;
  r->cap = 1 << 16;
  r->buf = (char*)xmalloc(r->cap);
  r->start = r->end = r->scanned = 0;
}

/* The next line without its LF, valid until the next call; NULL at the end
 * of input or on a read error. */
static inline char* reader_next(line_reader* r, size_t* len) {
  for (;;) {
    if (r->scanned < r->end) {
      char* lf = (char*)memchr(r->buf + r->scanned, '\n', r->end - r->scanned);
      if (lf) {
        char* line = r->buf + r->start;
        *len = (size_t)(lf - line);
        r->start = r->scanned = (size_t)(lf - r->buf) + 1;
        return line;
      }
      r->scanned = r->end;
    }
    if (r->start == r->end) {
      r->start = r->end = r->scanned = 0;
    } else if (r->start > 0 && r->end == r->cap) {
      memmove(r->buf, r->buf + r->start, r->end - r->start);
      r->end -= r->start;
      r->scanned -= r->start;
      r->start = 0;
    }
    if (r->end == r->cap) {
      r->cap *= 2;
      r->buf = (char*)xrealloc(r->buf, r->cap);
    }
    ssize_t n = read(r->fd, r->buf + r->end, r->cap - r->end);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return NULL;
    r->end += (size_t)n;
  }
}

/* Latency samples in nanoseconds. */
typedef struct {
  int64_t* v;
  size_t n, cap;
} samples;

static inline void samples_add(samples* s, int64_t x) {
  if (s->n == s->cap) {
    s->cap = s->cap ? s->cap * 2 : 1024;
    s->v = (int64_t*)xrealloc(s->v, s->cap * sizeof *s->v);
  }
  s->v[s->n++] = x;
}

static int cmp_i64(const void* a, const void* b) {
  int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
  return x < y ? -1 : x > y;
}

/* Sorts the samples and returns the q-quantile (0..1), nearest rank. */
static inline double samples_quantile(samples* s, double q) {
  if (s->n == 0) return 0;
  qsort(s->v, s->n, sizeof *s->v, cmp_i64);
  size_t i = (size_t)(q * (double)(s->n - 1) + 0.5);
  return (double)s->v[i];
}

static inline double samples_mean(const samples* s) {
  double sum = 0;
  for (size_t i = 0; i < s->n; ++i) sum += (double)s->v[i];
  return s->n ? sum / (double)s->n : 0;
}

/* Prints `"median_us":...,"p10_us":...` and friends (microseconds). */
static inline void print_latency_fields(FILE* out, samples* s) {
  fprintf(out,
          "\"n\":%zu,\"median_us\":%.3f,\"p10_us\":%.3f,\"p90_us\":%.3f,\"min_us\":%.3f,"
          "\"max_us\":%.3f,\"mean_us\":%.3f",
          s->n, samples_quantile(s, 0.5) / 1e3, samples_quantile(s, 0.1) / 1e3,
          samples_quantile(s, 0.9) / 1e3, samples_quantile(s, 0.0) / 1e3,
          samples_quantile(s, 1.0) / 1e3, samples_mean(s) / 1e3);
}

/* CPU time of all live threads of `pid` in nanoseconds, from the scheduler's
 * own accounting (/proc/PID/task/TID/schedstat); -1 when unavailable. */
static inline int64_t process_cpu_ns(int pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", pid);
  DIR* d = opendir(path);
  if (!d) return -1;
  int64_t total = 0;
  int found = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (e->d_name[0] == '.') continue;
    char file[320];
    snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", pid, e->d_name);
    FILE* f = fopen(file, "r");
    if (!f) continue;
    long long ns;
    if (fscanf(f, "%lld", &ns) == 1) {
      total += ns;
      found = 1;
    }
    fclose(f);
  }
  closedir(d);
  return found ? total : -1;
}

/* utime+stime of `pid` (all threads, also those that ended) in nanoseconds,
 * from /proc/PID/stat; clock-tick resolution. -1 when unavailable. */
static inline int64_t process_stat_cpu_ns(int pid) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char* p = strrchr(buf, ')');
  if (!p) return -1;
  unsigned long long ut = 0, st = 0;
  /* Fields after the command: state(3) ... utime(14) stime(15). */
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2)
    return -1;
  long hz = sysconf(_SC_CLK_TCK);
  return (int64_t)((ut + st) * (1000000000ULL / (unsigned long long)hz));
}

/* A "VmXXX:" line of /proc/PID/status in kB (for example "VmHWM"); -1
 * when unavailable. */
static inline long process_status_kb(int pid, const char* field) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  size_t flen = strlen(field);
  long kb = -1;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, field, flen) == 0 && line[flen] == ':') {
      kb = strtol(line + flen + 1, NULL, 10);
      break;
    }
  }
  fclose(f);
  return kb;
}

#endif
