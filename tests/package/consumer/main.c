/*
 * Calls the library from plain C, prints two results and the version, and exits 0 only if the
 * first result matches exactly.
 */
#include <stdio.h>
#include <string.h>

#include <tarvel/tarvel.h>

int main(void) {
    char* r = close_session();
    const int ok = strcmp(r, "{\"ok\":true,\"data\":null,\"unit\":null,\"error\":null}") == 0;
    printf("%s\n", r);
    free_string(r);
    r = read_pos_actual(1);
    printf("%s\n", r);
    free_string(r);
    printf("version %s %d.%d.%d\n", TARVEL_VERSION_STRING, TARVEL_VERSION_MAJOR, TARVEL_VERSION_MINOR,
           TARVEL_VERSION_PATCH);
    return ok ? 0 : 1;
}
