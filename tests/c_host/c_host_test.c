/* A host written in C: includes the public header and uses the call frame. */
#include <stdio.h>
#include <string.h>

#include "tarvel/tarvel.h"

/* Calls the library's exports from plain C and counts the checks that do not hold; main turns that
   count into the exit code. The order of the calls matters, because they share one stored error
   text: a failing call fills it, while close_session and clear_last_error empty it. */
static int failures = 0;

/* A failed check is printed and counted but does not stop the run. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                              \
    }                                                                          \
  } while (0)

int main(void) {
    char buf[64];
    int n;

    clear_last_error();
    CHECK(get_last_error_msg(NULL, 0) == 0);
    /* The fill shows how far the next call writes: with size 1 only the terminator fits, so buf[1]
       must still be 'x'. */
    memset(buf, 'x', sizeof buf);
    CHECK(get_last_error_msg(buf, 1) == 0);
    CHECK(buf[0] == '\0' && buf[1] == 'x');
    free_string(NULL);

    {
        /* A call that fails stores its text for get_last_error_msg. */
        char* r = read_int(1, 0x604100, "U16");
        CHECK(strcmp(r, "{\"ok\":false,\"data\":null,\"unit\":null,\"error\":\"no session, create port first\"}") == 0);
        free_string(r);
        n = get_last_error_msg(buf, (int)sizeof buf);
        CHECK(n == 29);
        CHECK(strcmp(buf, "no session, create port first") == 0);
        /* Ten bytes hold nine characters and the terminator, and the result counts what was
           copied, 9, not the full 29. */
        n = get_last_error_msg(buf, 10);
        CHECK(n == 9 && strcmp(buf, "no sessio") == 0);
        r = close_session();
        CHECK(strcmp(r, "{\"ok\":true,\"data\":null,\"unit\":null,\"error\":null}") == 0);
        free_string(r);
        CHECK(get_last_error_msg(buf, (int)sizeof buf) == 0);
        /* There is still no session here, yet the null pointer is what gets reported, so it is
           checked first. */
        r = read_int(1, 0x604100, NULL);
        CHECK(strcmp(r, "{\"ok\":false,\"data\":null,\"unit\":null,\"error\":\"dataType pointer is null\"}") == 0);
        free_string(r);
        CHECK(get_last_error_msg(buf, (int)sizeof buf) == 24 && strcmp(buf, "dataType pointer is null") == 0);
    }
    clear_last_error();
    CHECK(get_last_error_msg(buf, (int)sizeof buf) == 0 && buf[0] == '\0');

    if (failures == 0) printf("c host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
