"""The other end of a control socket, written with Python's standard library
only: reads one request frame, answers it, sends a Hello and an empty frame,
then closes. The socket arrives as an inherited file descriptor."""

import json
import socket
import struct
import sys

sock = socket.socket(fileno=int(sys.argv[1]))


def recv_exact(n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise EOFError("stream ended inside a frame")
        buf += chunk
    return bytes(buf)


def read_frame():
    (length,) = struct.unpack(">I", recv_exact(4))
    return recv_exact(length)


def write_frame(body):
    sock.sendall(struct.pack(">I", len(body)) + body)


def compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


request = json.loads(read_frame().decode("utf-8"))
write_frame(compact({"id": request["id"], "envelope": {"ok": True, "tool": request["tool"], "args": request["args"]}}))
write_frame(compact({"client": "python peer ✓", "profile": "desktop", "credential": "0" * 64,
                     "api_major": 1, "ipc_version": 1}))
write_frame(b"")
sock.close()
