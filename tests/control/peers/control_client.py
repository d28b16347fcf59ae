"""A second client of the control socket, written with Python's standard
library only. Its one argument names a file holding the socket path and the
agent folder, one a line (the credential is read from the folder, never
passed on a command line). Prints one JSON object with what it observed;
never prints the credential."""

import json
import os
import socket
import struct
import sys

with open(sys.argv[1]) as f:
    path, agent = f.read().splitlines()[:2]
with open(os.path.join(agent, "credentials", "desktop.key")) as f:
    credential = f.read().strip()


def recv_exact(sock, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            return None
        buf += chunk
    return bytes(buf)


def read_frame(sock):
    header = recv_exact(sock, 4)
    if header is None:
        return None
    (length,) = struct.unpack(">I", header)
    return recv_exact(sock, length)


def write_frame(sock, body):
    sock.sendall(struct.pack(">I", len(body)) + body)


def compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def connect():
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(20)
    sock.connect(path)
    hello = {"ipc_version": 1, "api_major": 1, "profile": "desktop", "credential": credential,
             "client": "python client"}
    write_frame(sock, compact(hello))
    return sock, json.loads(read_frame(sock).decode("utf-8"))


out = {}
sock, reply = connect()
out["hello_keys"] = list(reply.keys())
out["hello_ok"] = reply["ok"]
write_frame(sock, compact({"id": 42, "tool": "echo", "args": {"z": "ü/\u2028", "a": [1.5, None]}}))
response_body = read_frame(sock)
response = json.loads(response_body.decode("utf-8"))
out["response_id"] = response["id"]
out["response_text_starts"] = response_body.decode("utf-8")[:10]
out["envelope"] = response["envelope"]
sock.close()

sock, reply = connect()
# Announce one byte more than the request limit and send no body.
sock.sendall(struct.pack(">I", 4194305))
out["after_oversized_header"] = "closed" if read_frame(sock) is None else "answered"
sock.close()
print(json.dumps(out, ensure_ascii=False))
