/* The qsort the quantizing library sorts with: a stable merge sort, so that
 * elements that compare equal keep their order. The library sorts colours
 * with ties; a C library's qsort that is not stable would order them
 * otherwise and pick other palette colours, so every build brings this one:
 * the WebAssembly libimagequant calls it by name (web/libraries.sh), and
 * the native programs that link the shared libimagequant define qsort with
 * it (MOXLAR_INTERPOSE_QSORT), which the library's calls then reach. */
#include <stdlib.h>
#include <string.h>

static void merge_sort(char *base, char *scratch, size_t count, size_t size,
                       int (*compare)(const void *, const void *)) {
    if (count < 2) return;
    size_t left = count / 2;
    size_t right = count - left;
    char *middle = base + left * size;
    merge_sort(base, scratch, left, size, compare);
    merge_sort(middle, scratch, right, size, compare);
    char *a = base, *b = middle, *out = scratch;
    char *a_end = middle, *b_end = base + count * size;
    while (a < a_end && b < b_end) {
        /* The left element first while not greater: the sort is stable. */
        if (compare(a, b) <= 0) {
            memcpy(out, a, size);
            a += size;
        } else {
            memcpy(out, b, size);
            b += size;
        }
        out += size;
    }
    memcpy(out, a, (size_t)(a_end - a));
    out += a_end - a;
    memcpy(out, b, (size_t)(b_end - b));
    memcpy(base, scratch, count * size);
}

void moxlar_stable_qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *)) {
    if (count < 2 || size == 0) return;
    char *scratch = malloc(count * size);
    if (!scratch) abort();
    merge_sort(base, scratch, count, size, compare);
    free(scratch);
}

#ifdef MOXLAR_INTERPOSE_QSORT
void qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *)) {
    moxlar_stable_qsort(base, count, size, compare);
}
#endif
