"""Drives orbel-control-testhost over its socket with Python's standard
library only: handshake, orbel_sessions, then orbel_inspect with every
section. Its one argument names a file holding the socket path and the agent
folder, one a line. Prints {"hello": ..., "sessions": ..., "inspect": ...}
with the envelopes received; never prints the credential."""

import json
import os
import socket
import struct
import sys

def recv_exact(sock, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise EOFError("the stream ended")
        buf += chunk
    return bytes(buf)


def read_frame(sock):
    (length,) = struct.unpack(">I", recv_exact(sock, 4))
    return json.loads(recv_exact(sock, length).decode("utf-8"))


def write_frame(sock, obj):
    body = json.dumps(obj, separators=(",", ":")).encode("utf-8")
    sock.sendall(struct.pack(">I", len(body)) + body)


def connect(path, agent, client):
    """A socket past the handshake, and the handshake's answer."""
    with open(os.path.join(agent, "credentials", "desktop.key")) as f:
        credential = f.read().strip()
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(20)
    sock.connect(path)
    write_frame(sock, {"ipc_version": 1, "api_major": 1, "profile": "desktop", "credential": credential,
                       "client": client})
    return sock, read_frame(sock)


def main():
    with open(sys.argv[1]) as f:
        path, agent = f.read().splitlines()[:2]
    sock, hello = connect(path, agent, "python testhost client")
    out = {"hello": hello}
    write_frame(sock, {"id": 1, "tool": "orbel_sessions", "args": {}})
    out["sessions"] = read_frame(sock)["envelope"]
    session_id = out["sessions"]["data"]["sessions"][0]["session_id"]
    write_frame(sock, {"id": 2, "tool": "orbel_inspect",
                       "args": {"session_id": session_id,
                                "sections": ["schema", "state", "results", "layouts", "history"]}})
    out["inspect"] = read_frame(sock)["envelope"]
    print(json.dumps(out))


if __name__ == "__main__":
    main()
