"""A control-socket client of Python's standard library that only says hello.
Its one argument names a file holding the socket path and a credential, one
a line (the credential never appears on a command line). Prints "accepted"
when the window answers the handshake with ok, else "refused"; never prints
the credential."""

import json
import socket
import struct
import sys

with open(sys.argv[1]) as f:
    path, credential = f.read().splitlines()[:2]


def recv_exact(sock, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            return None
        buf += chunk
    return bytes(buf)


sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.settimeout(20)
sock.connect(path)
hello = {"ipc_version": 1, "api_major": 1, "profile": "desktop", "credential": credential,
         "client": "hello test client"}
body = json.dumps(hello, separators=(",", ":")).encode("utf-8")
sock.sendall(struct.pack(">I", len(body)) + body)
header = recv_exact(sock, 4)
reply = None
if header is not None:
    (length,) = struct.unpack(">I", header)
    data = recv_exact(sock, length)
    if data is not None:
        reply = json.loads(data.decode("utf-8"))
sock.close()
print("accepted" if reply is not None and reply.get("ok") is True else "refused")
