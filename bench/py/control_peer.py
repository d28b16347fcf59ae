"""The peer of the control server's benchmark: the same handshake and frames
served with Python's standard library only, one thread per connection, each
call answered at once with a success envelope. A tool named size_<n> answers
with <n> bytes of data. Arguments: the socket path and the credential file.
Serves until standard input ends."""

import hmac
import json
import os
import socket
import socketserver
import struct
import sys
import threading

path, credential_file = sys.argv[1], sys.argv[2]
INSTANCE = "feedfacecafebeef"
REQUEST_LIMIT = 4194304
HELLO_LIMIT = 65536
RESPONSE_LIMIT = 16777216
HELLO_KEYS = {"ipc_version", "api_major", "profile", "credential", "client"}


def compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False, sort_keys=True).encode("utf-8")


def recv_exact(sock, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(min(n - len(buf), 1 << 20))
        if not chunk:
            return None
        buf += chunk
    return bytes(buf)


def read_frame(sock, limit):
    header = recv_exact(sock, 4)
    if header is None:
        return None
    (length,) = struct.unpack(">I", header)
    if length > limit:
        return None
    return recv_exact(sock, length)


def write_frame(sock, lock, body):
    with lock:
        sock.sendall(struct.pack(">I", len(body)) + body)


def hello_reply(error):
    reply = {"ok": error is None, "instance_id": INSTANCE, "process_start_unix": 1700000000,
             "build_version": "1.4.0", "api_version": "1.0", "ipc_version": 1, "error": error}
    return json.dumps(reply, separators=(",", ":")).encode("utf-8")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        lock = threading.Lock()
        creds = struct.unpack("3i", sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))
        if creds[1] != os.getuid():
            write_frame(sock, lock, hello_reply({"code": "ACCESS_DENIED", "message": "peer belongs to another user",
                                                 "retryable": False}))
            return
        sock.settimeout(10)
        body = read_frame(sock, HELLO_LIMIT)
        if body is None:
            return
        hello = json.loads(body)
        if set(hello.keys()) != HELLO_KEYS:
            return
        if hello["ipc_version"] != 1 or hello["api_major"] != 1:
            write_frame(sock, lock, hello_reply({"code": "UNSUPPORTED_CAPABILITY", "message": "incompatible adapter",
                                                 "retryable": False}))
            return
        with open(credential_file) as f:
            stored = f.read().strip()
        if hello["profile"] != "desktop" or not hmac.compare_digest(stored.encode(), hello["credential"].encode()):
            write_frame(sock, lock, hello_reply({"code": "ACCESS_DENIED", "message": "profile refused",
                                                 "retryable": False}))
            return
        write_frame(sock, lock, hello_reply(None))
        sock.settimeout(None)
        counter = 0
        while True:
            body = read_frame(sock, REQUEST_LIMIT)
            if body is None:
                return
            counter += 1
            request_id = "req_%s_%d" % (INSTANCE[:8], counter)
            request = json.loads(body)
            tool = request["tool"]
            data = {"tool": tool, "args": request.get("args")}
            if tool.startswith("size_"):
                data = "x" * int(tool[5:])
            envelope = {"api_version": "1.0", "ok": True, "request_id": request_id, "data": data}
            out = b'{"id":%d,"envelope":' % request["id"] + compact(envelope) + b"}"
            if len(out) > RESPONSE_LIMIT:
                out = b'{"id":%d,"envelope":' % request["id"] + compact(
                    {"api_version": "1.0", "ok": False, "request_id": "",
                     "error": {"code": "RESOURCE_LIMIT", "message": "response exceeds the IPC frame limit",
                               "retryable": True}}) + b"}"
            write_frame(sock, lock, out)


class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True
    request_queue_size = 1024


if os.path.exists(path):
    os.unlink(path)
server = Server(path, Handler)
os.chmod(path, 0o600)
threading.Thread(target=server.serve_forever, daemon=True).start()
print("ready", flush=True)
sys.stdin.read()
server.shutdown()
os.unlink(path)
