# tarvel_csharp_declarations(HEADER OUT): writes OUT, the P/Invoke
# declarations of every function HEADER declares (one per line that begins
# with TARVEL_API), for a .NET or Mono host. The header's C types map to:
#   char* result                 IntPtr (a text of the library: Native.Take reads and frees it)
#   char* argument               string, passed as NUL-terminated UTF-8
#   free_string's argument       IntPtr (the result to release)
#   get_last_error_msg's buffer  byte[] (the host's buffer the text is copied into)
#   int, void                    int, void
# Any other type stops the configure, so a new one is mapped here first.
function(tarvel_csharp_declarations header out)
  file(STRINGS ${header} lines REGEX "^TARVEL_API ")
  set(decls "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^TARVEL_API (char\\*|int|void) ([a-z_0-9]+)\\(([^)]*)\\);")
      message(FATAL_ERROR "${header}: no C# mapping for the declaration\n  ${line}")
    endif()
    set(ret ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(params "${CMAKE_MATCH_3}")
    if(ret STREQUAL "char*")
      set(ret IntPtr)
    endif()
    set(cs_params "")
    if(NOT params STREQUAL "void")
      string(REPLACE ", " ";" params "${params}")
      foreach(p IN LISTS params)
        if(NOT p MATCHES "^(char\\*|int) ([A-Za-z_0-9]+)$")
          message(FATAL_ERROR "${header}: no C# mapping for the parameter '${p}' of ${name}")
        endif()
        set(type ${CMAKE_MATCH_1})
        set(pname ${CMAKE_MATCH_2})
        if(type STREQUAL "int")
          set(cs "int ${pname}")
        elseif(name STREQUAL "free_string")
          set(cs "IntPtr ${pname}")
        elseif(name STREQUAL "get_last_error_msg")
          set(cs "byte[] ${pname}")
        else()
          set(cs "[MarshalAs(UnmanagedType.LPUTF8Str)] string ${pname}")
        endif()
        list(APPEND cs_params "${cs}")
      endforeach()
    endif()
    list(JOIN cs_params ", " cs_params)
    string(APPEND decls
      "        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]\n"
      "        public static extern ${ret} ${name}(${cs_params});\n\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${header}: no declarations found")
  endif()
  file(CONFIGURE OUTPUT ${out} @ONLY CONTENT [=[// The P/Invoke declarations of tarvel.dll (libtarvel.so on Linux), written
// by the build from tarvel.h; that header says what each function does.
// Every IntPtr a function returns is a JSON text that belongs to the caller
// until it is handed back to free_string: Native.Take reads it and frees it.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Tarvel
{
    public static class Native
    {
        // .NET and Mono find tarvel.dll on Windows and libtarvel.so on Linux.
        public const string Library = "tarvel";

@decls@        // The text of a result, as a string; the result is freed.
        public static string Take(IntPtr result)
        {
            if (result == IntPtr.Zero)
                throw new ArgumentNullException(nameof(result));
            try
            {
                int length = 0;
                while (Marshal.ReadByte(result, length) != 0)
                    length++;
                byte[] bytes = new byte[length];
                Marshal.Copy(result, bytes, 0, length);
                return Encoding.UTF8.GetString(bytes);
            }
            finally
            {
                free_string(result);
            }
        }

        // The last failure's text (get_last_error_msg), cut at 4095 bytes.
        public static string LastError()
        {
            byte[] buffer = new byte[4096];
            int length = get_last_error_msg(buffer, buffer.Length);
            return Encoding.UTF8.GetString(buffer, 0, length);
        }
    }
}
]=])
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
