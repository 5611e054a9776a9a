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
    return ok ? 0 : 1;
}
