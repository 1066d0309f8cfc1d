#!/usr/bin/env python3
"""The real irdesk.exe under Wine serving the remote-control protocol on a TCP port of 127.0.0.1,
seen from the Linux side as the users' clients see it (Wine's sockets are the host's): a client
of this test's own gets the lines of a press and its repeats, and Debian's irsend lists the
buttons. irsim.exe plays the receiver. Exit code 0 passed, 1 failed, 77 skipped.

Usage: irdesk_win32_server.py WINE_RUN IRDESK_EXE IRSIM_EXE"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

MUTE = "0001011101101011000110111"
UP = "000101110110101100011011110"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def connect(port, limit):
    deadline = time.monotonic() + limit
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            if time.monotonic() > deadline:
                return None
            time.sleep(0.2)


def receive_lines(client, count, limit):
    data = b""
    deadline = time.monotonic() + limit
    while data.count(b"\n") < count and time.monotonic() < deadline:
        client.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            chunk = client.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
    return data.decode("utf-8", "replace")


def main():
    wine_run, irdesk_exe, irsim_exe = sys.argv[1:4]
    irsend = shutil.which("irsend")
    if irsend is None:
        print("SKIPPED: irsend (Debian's lirc package) is not installed")
        return 77
    folder = tempfile.mkdtemp(prefix="irdesk-wine-server-")
    name = "wserver%d" % os.getpid()
    # The copy of the program lies outside the build: it runs in the build's own Wine prefix.
    build = os.path.dirname(os.path.abspath(irdesk_exe))
    while not os.path.exists(os.path.join(build, "CMakeCache.txt")) and build != "/":
        build = os.path.dirname(build)
    env = dict(os.environ, IRDESK_SIMULATOR=name)
    env.setdefault("IRDESK_WINEPREFIX", os.path.join(build, "wineprefix"))
    program = os.path.join(folder, "irdesk.exe")
    shutil.copy(irdesk_exe, program)
    port = free_port()
    with open(os.path.join(folder, "Settings.ini"), "wb") as settings:
        settings.write(("[Codes]\r\nMax=1\r\n0=%s;Up\r\n1=%s;Mute\r\n[Server]\r\nTcp=%d\r\n" % (UP, MUTE, port)).encode())
    with open(os.path.join(folder, "press.irsim"), "w") as script:
        script.write("wait 3000\npress %s\nwait 50\nrepeat\nwait 100\nrepeat\nwait 300\n" % MUTE)

    # irsim first: the program opens its receiver when it starts, and irsim plays its script from
    # then on; the script's first wait leaves the client the time to connect.
    irsim = subprocess.Popen([wine_run, irsim_exe, "--name", name, "--timeout", "90",
                              os.path.join(folder, "press.irsim")], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(5)
    irdesk = subprocess.Popen([wine_run, program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        client = connect(port, 60)
        check(client is not None, "irdesk.exe listens on 127.0.0.1:%d" % port)
        if client is None:
            return 1
        lines = receive_lines(client, 3, 60)
        check(lines == "00000000002ed637 00 Mute irdesk\n00000000002ed637 01 Mute irdesk\n"
                       "00000000002ed637 02 Mute irdesk\n", "the press and its repeats reach the client: %r" % lines)
        client.close()

        listed = subprocess.run([irsend, "--address=127.0.0.1:%d" % port, "LIST", "irdesk", ""],
                                capture_output=True, text=True, timeout=30)
        check(listed.returncode == 0, "irsend LIST succeeds: %s" % listed.stderr)
        check(listed.stdout == "0000000000bb58de Up\n00000000002ed637 Mute\n\n",
              "irsend lists the buttons: %r" % listed.stdout)
        remotes = subprocess.run([irsend, "--address=127.0.0.1:%d" % port, "LIST", "", ""],
                                 capture_output=True, text=True, timeout=30)
        check(remotes.stdout == "irdesk\n\n", "irsend lists the remote: %r" % remotes.stdout)

        # Only 127.0.0.1: another address of this machine is not served.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as other:
            other.settimeout(2)
            refused = other.connect_ex(("127.0.0.2", port)) != 0
        check(refused, "no connection on 127.0.0.2")
    finally:
        if irsim is not None:
            try:
                code = irsim.wait(timeout=60)
                check(code == 0, "irsim played its script (exit code %d): %s" % (code, irsim.stderr.read().decode()))
            except subprocess.TimeoutExpired:
                irsim.terminate()
        irdesk.terminate()
        irdesk.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
