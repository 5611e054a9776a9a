/* The host of host.c as Visual Studio builds it, without Visual Studio:
 * compiled for the MSVC ABI (clang --target=x86_64-pc-windows-msvc) and
 * linked by lld-link, which takes what link.exe takes, against tarvel.lib
 * and an import library of kernel32 only. It uses no C run time, so no
 * headers but tarvel.h are needed: the few kernel32 functions it calls are
 * declared here.
 *   msvc_host.exe PORT   (PORT: the last word of the command line) */
#include <tarvel/tarvel.h>

typedef void* HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static void say(const char* text) {
    unsigned long size = 0, written = 0;
    while (text[size]) size++;
    WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0); /* standard output */
}

/* Prints a result and frees it; 1 when the call succeeded. */
static int show(const char* what, char* result) {
    const char ok[] = "{\"ok\":true,";
    int succeeded = 1;
    for (int i = 0; ok[i]; i++) succeeded = succeeded && result[i] == ok[i];
    say(what);
    say(": ");
    say(result);
    say("\n");
    free_string(result);
    return succeeded;
}

void __stdcall start(void) {
    char* port = GetCommandLineA();
    for (char* p = port; *p; p++) {
        if (*p == ' ') port = p + 1;
    }
    if (!show("create_serial_port", create_serial_port(port, 115200))) ExitProcess(1);
    const int read = show("read_statusword", read_statusword(1));
    const int closed = show("close_session", close_session());
    ExitProcess(read && closed ? 0 : 1);
}
