/* The floors of the two commands a user runs most, as whole processes: C programs that do what
 * `pelgrin list` and `pelgrin add TITLE COMMAND` do to a list file that holds only the list's
 * group, with the C library alone: no component, no runtime, nothing loaded at run time.
 *
 *   pelgrin-floor list               prints the entries, newest first
 *   pelgrin-floor add TITLE COMMAND  records the document: the title goes last, the oldest go
 *                                    while more than nine are left, and the file is replaced
 *                                    durably (bench/floor.c)
 *
 * The list's directory comes from $PELGRIN_DIR, as for pelgrin. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/floor.h"

enum { listLimit = 9, maxEntries = 4096 };

struct Entry {
  const char* key;
  size_t keyLength;
  const char* value;
  size_t valueLength;
};

static char* readList(const char* path, size_t* size) {
  *size = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return calloc(1, 1);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    close(fd);
    return NULL;
  }
  char* text = malloc((size_t)status.st_size + 1);
  ssize_t got = 0;
  while (text != NULL && (size_t)got < (size_t)status.st_size) {
    ssize_t more = read(fd, text + got, (size_t)status.st_size - (size_t)got);
    if (more <= 0) break;
    got += more;
  }
  close(fd);
  if (text != NULL) *size = (size_t)got;
  return text;
}

/* The keys and values of the list's group, oldest first. */
static size_t entriesOf(char* text, size_t size, struct Entry* entries) {
  size_t count = 0;
  int inGroup = 0;
  for (char* line = text; line < text + size && count < maxEntries;) {
    char* end = memchr(line, '\n', (size_t)(text + size - line));
    size_t length = end != NULL ? (size_t)(end - line) : (size_t)(text + size - line);
    if (length > 0 && line[0] == '[') {
      inGroup = length == 17 && memcmp(line, "[RecentDocuments]", 17) == 0;
    } else if (inGroup) {
      char* equals = memchr(line, '=', length);
      if (equals != NULL) {
        entries[count].key = line;
        entries[count].keyLength = (size_t)(equals - line);
        entries[count].value = equals + 1;
        entries[count].valueLength = length - entries[count].keyLength - 1;
        ++count;
      }
    }
    line += length + 1;
  }
  return count;
}

static int list(char* text, size_t size) {
  static struct Entry entries[maxEntries];
  size_t count = entriesOf(text, size, entries);
  if (count == 0) puts("no recent documents");
  for (size_t i = count; i-- > 0;) {
    printf("%zu  %.*s  %.*s\n", count - 1 - i, (int)entries[i].keyLength, entries[i].key,
           (int)entries[i].valueLength, entries[i].value);
  }
  return 0;
}

static int add(const char* directory, const char* path, char* text, size_t size, const char* title,
               const char* command) {
  static struct Entry entries[maxEntries + 1];
  size_t count = entriesOf(text, size, entries);
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].keyLength != strlen(title) ||
        memcmp(entries[i].key, title, strlen(title)) != 0) {
      entries[kept++] = entries[i];
    }
  }
  entries[kept++] = (struct Entry){title, strlen(title), command, strlen(command)};
  size_t first = kept > listLimit ? kept - listLimit : 0;

  char* out = malloc(size + strlen(title) + strlen(command) + 32);
  size_t length = (size_t)sprintf(out, "[RecentDocuments]\n");
  for (size_t i = first; i < kept; ++i) {
    length += (size_t)sprintf(out + length, "%.*s=%.*s\n", (int)entries[i].keyLength,
                              entries[i].key, (int)entries[i].valueLength, entries[i].value);
  }
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s/.pelgrn.ini.tmp", directory);
  int error = floorReplace(directory, temporary, path, out, length, 1);
  free(out);
  if (error != 0) return 1;
  printf("recorded \"%s\"\n", title);
  return 0;
}

int main(int argc, char** argv) {
  const char* directory = getenv("PELGRIN_DIR");
  if (directory == NULL || argc < 2) return 2;
  char path[4096];
  snprintf(path, sizeof path, "%s/pelgrn.ini", directory);
  size_t size = 0;
  char* text = readList(path, &size);
  if (text == NULL) return 1;
  int status = 2;
  if (strcmp(argv[1], "list") == 0) status = list(text, size);
  if (strcmp(argv[1], "add") == 0 && argc == 4) {
    status = add(directory, path, text, size, argv[2], argv[3]);
  }
  free(text);
  return status;
}
