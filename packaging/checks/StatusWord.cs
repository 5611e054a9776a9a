// A .NET host through the P/Invoke declarations of Tarvel.cs: opens the
// serial port named on the command line, reads the statusword of node 1,
// checks a text round trip in UTF-8 and closes the session.
//   mono StatusWord.exe PORT
using System;
using Tarvel;

static class StatusWord
{
    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: StatusWord.exe PORT");
            return 2;
        }
        Console.WriteLine("create_serial_port: " + Native.Take(Native.create_serial_port(args[0], 115200)));
        string status = Native.Take(Native.read_statusword(1));
        Console.WriteLine("read_statusword: " + status);
        // A failure's text arrives both in the envelope and through get_last_error_msg.
        string refused = Native.Take(Native.list_ports("Ärger"));
        Console.WriteLine("list_ports: " + refused);
        Console.WriteLine("get_last_error_msg: " + Native.LastError());
        Console.WriteLine("close_session: " + Native.Take(Native.close_session()));
        return status.StartsWith("{\"ok\":true,") ? 0 : 1;
    }
}
