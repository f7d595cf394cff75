#!/usr/bin/env python3
"""Records the netlink fixtures of the socket-diagnostics parser tests.

Run as root: makes two network namespaces joined by a veth pair, opens TCP
connections between them (IPv4 and IPv6), and writes what the kernel sends:
a dump of each family (every buffer of it, in order) and the destroy notices
of the closed connections. The files are raw netlink bytes.
"""
import os, socket, struct, subprocess, sys, time

NETLINK_SOCK_DIAG = 4
SOCK_DIAG_BY_FAMILY = 20
NLM_F_REQUEST, NLM_F_DUMP = 1, 0x300
INET_DIAG_INFO = 2
SKNLGRP_INET_TCP_DESTROY, SKNLGRP_INET6_TCP_DESTROY = 1, 3
SOL_NETLINK, NETLINK_ADD_MEMBERSHIP = 270, 1
A, B = "qrec-a-%d" % os.getpid(), "qrec-b-%d" % os.getpid()

def sh(*args):
    subprocess.run(args, check=True)

def setns(name):
    import ctypes
    fd = os.open("/run/netns/" + name, os.O_RDONLY)
    if ctypes.CDLL(None, use_errno=True).setns(fd, 0x40000000) != 0:
        raise OSError(ctypes.get_errno(), "setns")
    os.close(fd)

def request(family, seq):
    states = 0xFFFFFFFF & ~((1 << 10) | (1 << 6) | (1 << 12) | (1 << 7))
    req = struct.pack("=BBBBI", family, socket.IPPROTO_TCP, 1 << (INET_DIAG_INFO - 1), 0, states) + \
        struct.pack("=HH16s16sI8s", 0, 0, b"\0" * 16, b"\0" * 16, 0, b"\xff" * 8)
    return struct.pack("=IHHII", 16 + len(req), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, seq, 0) + req

def dump(family, path):
    s = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_SOCK_DIAG)
    s.sendto(request(family, 1), (0, 0))
    parts = []
    while True:
        data = s.recv(4096)  # small buffers: the dump comes in several parts
        parts.append(data)
        # NLMSG_DONE is the last message of the last part
        off, done = 0, False
        while off < len(data):
            length, kind = struct.unpack_from("=IH", data, off)
            done = done or kind == 3
            off += (length + 3) & ~3
        if done:
            break
    with open(path, "wb") as f:
        for p in parts:
            f.write(struct.pack("=I", len(p)) + p)  # length-prefixed parts
    s.close()

def main():
    sh("ip", "netns", "add", A); sh("ip", "netns", "add", B)
    try:
        sh("ip", "link", "add", "qra", "netns", A, "type", "veth", "peer", "name", "qrb", "netns", B)
        for ns, dev, v4, v6 in ((A, "qra", "10.77.0.1/24", "fd77::1/64"), (B, "qrb", "10.77.0.2/24", "fd77::2/64")):
            sh("ip", "-n", ns, "addr", "add", v4, "dev", dev)
            sh("ip", "-n", ns, "addr", "add", v6, "dev", dev, "nodad")
            sh("ip", "-n", ns, "link", "set", dev, "up")
            sh("ip", "-n", ns, "link", "set", "lo", "up")
        pid = os.fork()
        if pid == 0:
            setns(A)
            servers = []
            for fam, addr in ((socket.AF_INET, "10.77.0.1"), (socket.AF_INET6, "fd77::1")):
                l = socket.socket(fam, socket.SOCK_STREAM); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                l.bind((addr, 7777)); l.listen(16); servers.append(l)
            conns = []
            for l in servers:
                for _ in range(3):
                    c, _ = l.accept(); conns.append(c)
            for c in conns:
                c.sendall(b"y" * 5000)
            time.sleep(3)
            os._exit(0)
        setns(B)
        time.sleep(0.5)
        clients = []
        for fam, addr in ((socket.AF_INET, "10.77.0.1"), (socket.AF_INET6, "fd77::1")):
            for _ in range(3):
                c = socket.socket(fam, socket.SOCK_STREAM); c.connect((addr, 7777))
                c.sendall(b"x" * 20000); clients.append(c)
        loop = socket.socket(); loop.bind(("127.0.0.1", 0)); loop.listen(1)
        lc = socket.create_connection(loop.getsockname()); la, _ = loop.accept(); lc.sendall(b"z" * 100)
        for c in clients:
            got = 0
            while got < 5000: got += len(c.recv(65536))
        time.sleep(0.3)
        here = os.path.dirname(os.path.abspath(__file__))
        dump(socket.AF_INET, os.path.join(here, "dump4.bin"))
        dump(socket.AF_INET6, os.path.join(here, "dump6.bin"))
        d = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_SOCK_DIAG)
        d.bind((0, 0))
        for g in (SKNLGRP_INET_TCP_DESTROY, SKNLGRP_INET6_TCP_DESTROY):
            d.setsockopt(SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, g)
        clients[0].close(); clients[3].close()
        os.waitpid(pid, 0)
        time.sleep(0.5)
        d.setblocking(False)
        with open(os.path.join(here, "destroy.bin"), "wb") as f:
            while True:
                try: data = d.recv(65536)
                except BlockingIOError: break
                f.write(struct.pack("=I", len(data)) + data)
    finally:
        subprocess.run(["ip", "netns", "del", A]); subprocess.run(["ip", "netns", "del", B])

main()
