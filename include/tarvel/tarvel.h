/*
 * tarvel: talk to a servo drive over RS-232, PCAN-USB, a cxcan USB CAN
 * adapter or Bluetooth LE, with CANopen SDO transfers.
 *
 * Every call except free_string, get_last_error_msg and clear_last_error
 * returns a newly allocated, NUL-terminated UTF-8 JSON text, the envelope
 *
 *     {"ok":true|false,"data":...,"unit":...,"error":...}
 *
 * "data" is null, an integer, a string or an array of strings; "unit" is null
 * or a text such as "deg"; "error" is null on success and the failure text
 * otherwise. A result is never NULL. Hand every result back to free_string
 * (never to your own free: the library's C heap need not be yours).
 *
 * After a failed call the last-error store holds the same text as the
 * envelope's "error"; get_last_error_msg copies it out. The store is one for
 * the whole process, shared by all threads.
 *
 * All calls may be made from any thread, several at once. Text arguments are
 * read and copied before use; the library keeps no pointer to them.
 */
#ifndef TARVEL_TARVEL_H
#define TARVEL_TARVEL_H

#if defined(_WIN32)
#  if defined(TARVEL_BUILDING_LIBRARY)
#    define TARVEL_API __declspec(dllexport)
#  else
#    define TARVEL_API __declspec(dllimport)
#  endif
#else
#  define TARVEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Call frame ------------------------------------------------------- */

/* Releases a result text of this library. NULL does nothing. */
TARVEL_API void free_string(char* str);

/* Copies the last failure text into buffer (at most bufferLen - 1 bytes and a
 * NUL) and returns the number of text bytes copied. The text may be cut in the
 * middle of a UTF-8 sequence; a result of bufferLen - 1 may mean it was cut.
 * With no error stored, writes a single NUL and returns 0. With a NULL buffer,
 * or bufferLen outside 1 .. 2^30, writes nothing and returns 0.
 * Does not change the store. */
TARVEL_API int get_last_error_msg(char* buffer, int bufferLen);

/* Empties the last-error store. */
TARVEL_API void clear_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVEL_TARVEL_H */
