// The missing-line table of a level-0 decoder: per bucket of 1024 output
// lines, the echo-window code changes and the lines reported missing, so that
// a decoder can tell which window code a line should carry and how many
// lines were dropped between two lines.

#include "level0.h"

#include "caplib.h"

#include <cstdint>

namespace {

// Keeps window-code changes and missing-line reports in linked lists, one pair of lists a bucket,
// on the bin_state. createMissing comes first, once the frame size, file size and window code are
// set; without a table, or for a line outside it, additions are dropped and look-ups return their
// fallback. freeMissing, which delete_bin_state also calls, releases it all.
constexpr int kLinesPerBucketShift = 10; // 1024 lines a bucket

// The bucket of a line, or null when the line lies outside the table.
missing_bucket *bucket_of(const bin_state *s, int line) {
  const missing_table *t = s ? s->missingTable : nullptr;
  if (!t || line < 0)
    return nullptr;
  const int b = line >> kLinesPerBucketShift;
  return b < t->count ? &t->buckets[b] : nullptr;
}

} // namespace

link_node *link_addToEnd(link_node **list, int key, int value1, int value2) {
  link_node *n = static_cast<link_node *>(CALLOC(1, sizeof(link_node)));
  n->key = key;
  n->value1 = value1;
  n->value2 = value2;
  // Following the address of the link lets an empty list and a filled one be handled alike.
  link_node **at = list;
  while (*at)
    at = &(*at)->next;
  *at = n;
  return n;
}

link_node *link_find(link_node *list, int key) {
  for (; list; list = list->next)
    if (list->key == key)
      return list;
  return nullptr;
}

// Gives the last node in list order whose key is not above `key`, which is the nearest one only if
// keys were added in rising order. With keys 5, 20 and 40, asking for 30 finds 20.
link_node *link_findBefore(link_node *list, int key) {
  link_node *found = nullptr;
  for (; list; list = list->next)
    if (list->key <= key)
      found = list;
  return found;
}

void list_free(link_node *list) {
  while (list) {
    link_node *next = list->next;
    FREE(list);
    list = next;
  }
}

missing_table *createMissing(bin_state *s) {
  // A second call replaces the table instead of leaking the first.
  freeMissing(s);
  missing_table *t = static_cast<missing_table *>(CALLOC(1, sizeof(missing_table)));
  int64_t lines = s->frameSize > 0 && s->inFileSize > 0 ? s->inFileSize / s->frameSize : 0;
  // ceil(frames / 10) buckets
  const int64_t count = (lines + 9) / 10;
  t->count = count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
  if (t->count > 0) {
    t->buckets = static_cast<missing_bucket *>(CALLOC(t->count, sizeof(missing_bucket)));
    for (int i = 0; i < t->count; ++i)
      t->buckets[i].defaultCode = s->dwpCode;
  }
  s->missingTable = t;
  return t;
}

void addDWP_code(bin_state *s, int line, int code) {
  missing_bucket *b = bucket_of(s, line);
  if (!b)
    return;
  link_addToEnd(&b->dwpChanges, line, code, 0);
  missing_table *t = s->missingTable;
  for (int i = (line >> kLinesPerBucketShift) + 1; i < t->count; ++i)
    t->buckets[i].defaultCode = code;
}

// Returns -100 when there is no table or the line is outside it.
int expectedDWP_code(bin_state *s, int line) {
  if (!s || !s->missingTable)
    return -100;
  missing_bucket *b = bucket_of(s, line);
  if (!b)
    return -100;
  const link_node *n = link_findBefore(b->dwpChanges, line);
  return n ? n->value1 : b->defaultCode;
}

void addMissing(bin_state *s, int line, int value1, int value2) {
  missing_bucket *b = bucket_of(s, line);
  if (b)
    link_addToEnd(&b->missing, line, value1, value2);
}

void find1Missing(bin_state *s, int line, int *value1, int *value2) {
  *value1 = *value2 = 0;
  missing_bucket *b = bucket_of(s, line);
  if (!b)
    return;
  // If a line was reported twice, the first report counts.
  if (const link_node *n = link_find(b->missing, line)) {
    *value1 = n->value1;
    *value2 = n->value2;
  }
}

void findMissing(bin_state *s, int firstLine, int lastLine, int *sum1, int *sum2) {
  *sum1 = *sum2 = 0;
  for (int line = firstLine + 1; line <= lastLine; ++line) {
    int a = 0, b = 0;
    find1Missing(s, line, &a, &b);
    *sum1 += a;
    *sum2 += b;
  }
}

void freeMissing(bin_state *s) {
  if (!s || !s->missingTable)
    return;
  missing_table *t = s->missingTable;
  for (int i = 0; i < t->count; ++i) {
    list_free(t->buckets[i].dwpChanges);
    list_free(t->buckets[i].missing);
  }
  FREE(t->buckets);
  FREE(t);
  s->missingTable = nullptr;
}
