#!/usr/bin/python3
"""Start-up benchmark of a web-view program: time from process start to the
"page loaded" line on its standard error, then the peak resident memory
(VmHWM) of the program and of every process below it (WebKit's web and network
processes), read one second after the load. Programs run alternately on one
private Xvfb; medians are reported, and the ratio of the first to the second.

usage: window_startup.py PROGRAM PEER [ROUNDS]
"""
import os
import select
import signal
import statistics
import subprocess
import sys
import time

ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 7


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def children():
    """Maps each process id to the ids of its children."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        tree.setdefault(ppid, []).append(int(entry))
    return tree


def status(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
    except OSError:
        pass
    return fields


def peak_memory(root):
    """Peak RSS in MiB by role: ui (the program), web, network, other."""
    tree = children()
    roles = {"ui": 0.0, "web": 0.0, "network": 0.0}
    pending = [root]
    while pending:
        pid = pending.pop()
        pending.extend(tree.get(pid, []))
        fields = status(pid)
        if "VmHWM" not in fields:
            continue  # a kernel thread, or bubblewrap's own small wrapper
        mib = int(fields["VmHWM"].split()[0]) / 1024
        name = fields.get("Name", "")
        if pid == root:
            roles["ui"] += mib
        # /proc's Name is cut to 15 characters: "WebKitWebProces", "WebKitNetworkPr".
        elif name.startswith("WebKitWebProc"):
            roles["web"] += mib
        elif name.startswith("WebKitNetwork"):
            roles["network"] += mib
    return roles


def run_once(program, env):
    start = time.monotonic()
    child = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    buffer = b""
    deadline = start + 60
    while b"page loaded" not in buffer:
        ready, _, _ = select.select([child.stderr], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(child.stderr.fileno(), 4096) if ready else b""
        if not chunk:
            child.kill()
            raise SystemExit(f"{program} did not report a loaded page:\n{buffer.decode(errors='replace')}")
        buffer += chunk
    loaded = time.monotonic() - start
    time.sleep(1)  # let the processes settle before reading their peaks
    memory = peak_memory(child.pid)
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    return loaded, memory


def main():
    program, peer = sys.argv[1], sys.argv[2]
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    results = {program: [], peer: []}
    try:
        run_once(peer, env)  # warm the file cache for both
        run_once(program, env)
        for _ in range(ROUNDS):
            for name in (program, peer):
                results[name].append(run_once(name, env))
    finally:
        xvfb.terminate()
        xvfb.wait()

    def summary(name):
        times = [t for t, _ in results[name]]
        mem = {role: statistics.median(m[role] for _, m in results[name]) for role in ("ui", "web", "network")}
        return statistics.median(times), mem

    print(f"window start-up: process start to page loaded, median of {ROUNDS}; peak RSS (VmHWM) medians")
    rows = {}
    for label, name in (("orveth", program), ("bare webview", peer)):
        seconds, mem = summary(name)
        rows[label] = seconds
        total = sum(mem.values())
        print(f"  {label:13s} {seconds * 1000:7.0f} ms   ui {mem['ui']:6.1f} MiB  web {mem['web']:6.1f} MiB"
              f"  network {mem['network']:6.1f} MiB  total {total:6.1f} MiB")
    ratio = rows["orveth"] / rows["bare webview"]
    print(f"  ratio orveth / bare: {ratio:.2f}x (target <= 1.5x): {'met' if ratio <= 1.5 else 'NOT met'}")


if __name__ == "__main__":
    main()
