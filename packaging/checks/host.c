/* A host as a user writes it against an installed package: the header's
 * declarations, linked against the library (-ltarvel through pkg-config or
 * CMake, or tarvel.lib on Windows), no look-up of functions at run time.
 * Opens the serial port named on the command line, reads the statusword of
 * node 1 and closes the session; prints every envelope.
 *   host PORT */
#include <stdio.h>
#include <string.h>

#include <tarvel/tarvel.h>

/* Prints a result and frees it; 1 when the call succeeded. */
static int show(const char* what, char* result) {
    const int ok = strncmp(result, "{\"ok\":true,", 11) == 0;
    printf("%s: %s\n", what, result);
    free_string(result);
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: host PORT\n");
        return 2;
    }
    printf("tarvel.h %s\n", TARVEL_VERSION_STRING);
    if (!show("create_serial_port", create_serial_port(argv[1], 115200))) return 1;
    const int read = show("read_statusword", read_statusword(1));
    const int closed = show("close_session", close_session());
    return read && closed ? 0 : 1;
}
